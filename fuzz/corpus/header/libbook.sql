-- MySQL dump 10.13  Distrib 5.1.49, for debian-linux-gnu (i486)
--
-- Host: localhost    Database: librusec
-- ------------------------------------------------------
-- Server version	5.1.49-1ubuntu8.1-log

/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;
/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;
/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;
/*!40101 SET NAMES utf8 */;
/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;
/*!40103 SET TIME_ZONE='+00:00' */;
/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;
/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;
/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;
/*!40111 SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0 */;

--
-- Table structure for table `libbook`
--

DROP TABLE IF EXISTS `libbook`;
/*!40101 SET @saved_cs_client     = @@character_set_client */;
/*!40101 SET character_set_client = utf8 */;
CREATE TABLE `libbook` (
  `BookId` int(10) unsigned NOT NULL AUTO_INCREMENT,
  `FileSize` int(10) unsigned NOT NULL DEFAULT '0',
  `Time` datetime NOT NULL DEFAULT '0000-00-00 00:00:00',
  `Title` varchar(254) CHARACTER SET utf8 NOT NULL DEFAULT '',
  `Title1` varchar(254) CHARACTER SET utf8 NOT NULL,
  `Lang` char(2) CHARACTER SET utf8 NOT NULL DEFAULT 'ru',
  `FileType` char(4) CHARACTER SET utf8 NOT NULL,
  `Year` smallint(6) NOT NULL DEFAULT '0',
  `Deleted` char(1) CHARACTER SET utf8 NOT NULL DEFAULT '',
  `Ver` varchar(8) CHARACTER SET utf8 NOT NULL DEFAULT '',
  `FileAuthor` varchar(64) CHARACTER SET utf8 NOT NULL,
  `N` int(10) unsigned NOT NULL DEFAULT '0',
  `keywords` varchar(255) CHARACTER SET utf8 NOT NULL,
  `md5` binary(32) NOT NULL,
  `Modified` timestamp NULL DEFAULT NULL ON UPDATE CURRENT_TIMESTAMP,
  `pmd5` char(32) CHARACTER SET utf8 NOT NULL DEFAULT '',
  `InfoCode` tinyint(4) NOT NULL DEFAULT '0',
  PRIMARY KEY (`BookId`),
  UNIQUE KEY `md5` (`md5`),
  KEY `Title` (`Title`) USING BTREE,
  KEY `Year` (`Year`),
  KEY `Lang` (`Lang`) USING BTREE,
  KEY `FileAuthor` (`FileAuthor`)
) ENGINE=MyISAM AUTO_INCREMENT=212345 DEFAULT CHARSET=utf8 COLLATE=utf8_unicode_ci;
/*!40101 SET character_set_client = @saved_cs_client */;

LOCK TABLES `libbook` WRITE;
/*!40000 ALTER TABLE `libbook` DISABLE KEYS */;
INSERT INTO `libbook` VALUES (1,123456,'2007-11-12 10:11:12','Мастер и Маргарита','','ru','fb2',1967,'','1.0','',0,'','0123456789abcdef0123456789abcdef',NULL,'',0);
