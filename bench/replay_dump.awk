# Writes a dump shaped like the online library's book table: the header and
# footer mariadb-dump writes, the table definition, and extended INSERTs of
# about 1 MB each. Usage: awk -v rows=700000 -f bench/replay_dump.awk > dump.sql
BEGIN {
    if (rows == "") rows = 700000
    srand(12345)
    split("Война мир Преступление наказание Мастер Маргарита Тихий Дон Отцы дети Белая гвардия " \
          "Гарри Поттер философский камень Властелин колец Хроники Нарнии Пикник обочине " \
          "Трудно быть богом Понедельник начинается субботу Солярис Дюна Основание Академия " \
          "O'Brien \"Quoted\" back\\slash Semi;colon Hash#tag Dash--dash /*star*/ The of and a",
          words, " ")
    nwords = length(words)
    split("fb2 fb2 fb2 fb2 epub pdf djvu doc txt rtf", types, " ")
    split("ru ru ru ru en uk be de fr", langs, " ")
    print "/*M!999999\\- enable the sandbox mode */ "
    print "-- MariaDB dump 10.19  Distrib 10.11.6-MariaDB, for debian-linux-gnu (x86_64)"
    print "--"
    print "-- Host: localhost    Database: library"
    print "-- ------------------------------------------------------"
    print "-- Server version\t10.11.6-MariaDB"
    print ""
    print "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;"
    print "/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;"
    print "/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;"
    print "/*!40101 SET NAMES utf8mb4 */;"
    print "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;"
    print "/*!40103 SET TIME_ZONE='+00:00' */;"
    print "/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;"
    print "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;"
    print "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;"
    print "/*!40111 SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0 */;"
    print ""
    print "--"
    print "-- Table structure for table `libbook`"
    print "--"
    print ""
    print "DROP TABLE IF EXISTS `libbook`;"
    print "/*!40101 SET @saved_cs_client     = @@character_set_client */;"
    print "/*!40101 SET character_set_client = utf8mb4 */;"
    print "CREATE TABLE `libbook` ("
    print "  `BookId` int(10) unsigned NOT NULL AUTO_INCREMENT,"
    print "  `FileSize` int(10) unsigned NOT NULL DEFAULT 0,"
    print "  `Time` datetime NOT NULL DEFAULT '2000-01-01 00:00:00',"
    print "  `Title` varchar(254) NOT NULL DEFAULT '',"
    print "  `Title1` varchar(254) NOT NULL DEFAULT '',"
    print "  `Lang` char(2) NOT NULL DEFAULT 'ru',"
    print "  `LangEx` smallint(5) unsigned NOT NULL DEFAULT 0,"
    print "  `SrcLang` char(2) NOT NULL DEFAULT '',"
    print "  `FileType` char(4) NOT NULL,"
    print "  `Encoding` varchar(32) NOT NULL DEFAULT '',"
    print "  `Year` smallint(6) NOT NULL DEFAULT 0,"
    print "  `Deleted` varchar(1) NOT NULL DEFAULT '',"
    print "  `Ver` varchar(8) NOT NULL DEFAULT '',"
    print "  `FileAuthor` varchar(64) NOT NULL DEFAULT '',"
    print "  `N` int(10) unsigned NOT NULL DEFAULT 0,"
    print "  `keywords` varchar(255) NOT NULL DEFAULT '',"
    print "  `md5` binary(32) NOT NULL,"
    print "  `Modified` datetime NOT NULL DEFAULT '2009-11-29 05:00:00',"
    print "  `pmd5` char(32) NOT NULL DEFAULT '',"
    print "  `InfoCRC` int(11) NOT NULL DEFAULT 0,"
    print "  PRIMARY KEY (`BookId`),"
    print "  UNIQUE KEY `md5` (`md5`),"
    print "  KEY `Title` (`Title`),"
    print "  KEY `Year` (`Year`),"
    print "  KEY `FileAuthor` (`FileAuthor`)"
    print ") ENGINE=MyISAM AUTO_INCREMENT=" rows + 1 " DEFAULT CHARSET=utf8mb3 COLLATE=utf8mb3_general_ci;"
    print "/*!40101 SET character_set_client = @saved_cs_client */;"
    print ""
    print "--"
    print "-- Dumping data for table `libbook`"
    print "--"
    print ""
    print "LOCK TABLES `libbook` WRITE;"
    print "/*!40000 ALTER TABLE `libbook` DISABLE KEYS */;"
    len = 0
    for (id = 1; id <= rows; id++) {
        n = 2 + int(rand() * 6)
        title = ""
        for (i = 0; i < n; i++) title = title (i ? " " : "") words[1 + int(rand() * nwords)]
        gsub(/\\/, "\\\\", title)
        gsub(/'/, "\\'", title)
        gsub(/"/, "\\\"", title)
        md5 = sprintf("%08x%08x%08x%08x", id * 2654435761 % 4294967296, int(rand() * 4294967295),
                      int(rand() * 4294967295), int(rand() * 4294967295))
        kw = words[1 + int(rand() * nwords)] ", " words[1 + int(rand() * nwords)] ", " \
             words[1 + int(rand() * nwords)] ", " \
             words[1 + int(rand() * nwords)]
        gsub(/\\/, "\\\\", kw); gsub(/'/, "\\'", kw); gsub(/"/, "\\\"", kw)
        row = sprintf("(%d,%d,'20%02d-%02d-%02d %02d:%02d:%02d','%s','',\x27%s\x27,0,'','%s','',%d,'%s','','%s',0,'%s','%s','2024-01-01 00:00:00','',%d)",
                      id, 10000 + int(rand() * 3000000), 5 + int(rand() * 19), 1 + int(rand() * 12),
                      1 + int(rand() * 28), int(rand() * 24), int(rand() * 60), int(rand() * 60),
                      title, langs[1 + int(rand() * 9)], types[1 + int(rand() * 10)],
                      1900 + int(rand() * 125), (rand() < 0.05 ? "1" : ""),
                      "user" int(rand() * 5000), kw, md5, int(rand() * 2000000000))
        if (len == 0) { printf "INSERT INTO `libbook` VALUES %s", row; len = 30 }
        else printf ",%s", row
        len += length(row) + 1
        if (len > 1000000 || id == rows) { print ";"; len = 0 }
    }
    print "/*!40000 ALTER TABLE `libbook` ENABLE KEYS */;"
    print "UNLOCK TABLES;"
    print "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;"
    print ""
    print "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;"
    print "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;"
    print "/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;"
    print "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;"
    print "/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;"
    print "/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;"
    print "/*!40111 SET SQL_NOTES=@OLD_SQL_NOTES */;"
    print ""
    print "-- Dump completed on 2024-01-01  0:00:00"
}
