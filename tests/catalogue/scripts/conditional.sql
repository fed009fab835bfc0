/*M!999999\- enable the sandbox mode */ 
/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;
/*!40101 SET @a = 1 */;
/*!99999 SET @a = 2 */;
/*M!100000 SET @b = 'maria; only' */;
/*M!999999 SET @b = 'future' */;
CREATE TABLE t (id INT /*!40101 , s VARCHAR(20) */) /*!40101 ENGINE=InnoDB */;
INSERT INTO t VALUES (@a, @b);
/*!50003 SET @c = 'one;two' */;
INSERT INTO t VALUES (3, @c);
/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;
