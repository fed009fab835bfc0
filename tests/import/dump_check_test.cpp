// What a downloaded dump may run: the statements a mysqldump of its own table
// holds, and nothing else; and the ends of a file cut short.
#include "plug/import/dump_check.h"

#include <gtest/gtest.h>

namespace {

using plug::import::DumpCheck;
using plug::import::DumpTableName;

TEST(DumpCheck, TableOfTheFileName) {
    EXPECT_EQ(DumpTableName("lib.libbook.sql"), "libbook");
    EXPECT_EQ(DumpTableName("/x/y/lib.libavtoraliase.sql"), "libavtoraliase");
    EXPECT_EQ(DumpTableName("libseq.SQL"), "libseq");
    EXPECT_EQ(DumpTableName("lib.libbook.sql.gz"), "");
    EXPECT_EQ(DumpTableName(".sql"), "");
}

TEST(DumpCheck, StatementsOfADumpOfItsOwnTable) {
    struct Case {
        const char* statement;
        bool allowed;
    } cases[] = {
        // What mysqldump writes.
        {"/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */", true},
        {"/*!40101 SET NAMES utf8 */", true},
        {"/*!40103 SET TIME_ZONE='+00:00' */", true},
        {"/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */", true},
        {"/*!40101 SET SQL_MODE=@OLD_SQL_MODE */", true},
        {"SET character_set_client = utf8mb4", true},
        {"DROP TABLE IF EXISTS `libbook`", true},
        {"CREATE TABLE `libbook` (\n  `BookId` int(10) unsigned NOT NULL AUTO_INCREMENT,\n"
         "  PRIMARY KEY (`BookId`)\n) ENGINE=MyISAM AUTO_INCREMENT=5 DEFAULT CHARSET=utf8",
         true},
        {"LOCK TABLES `libbook` WRITE", true},
        {"/*!40000 ALTER TABLE `libbook` DISABLE KEYS */", true},
        {"INSERT INTO `libbook` VALUES (1,'a\\'b',NULL,-2.5e3,0x1F),(2,'x',_binary 'y',X'00',"
         "'2024-01-01 00:00:00')",
         true},
        {"INSERT INTO libbook (BookId, Title) VALUES (1,'Title (2nd)')", true},
        {"/*!40000 ALTER TABLE `libbook` ENABLE KEYS */", true},
        {"UNLOCK TABLES", true},
        // Another table, another database, another statement.
        {"DROP TABLE IF EXISTS `svbook`", false},
        {"INSERT INTO `svdownloaddata` VALUES (1,1,NOW())", false},
        {"INSERT INTO `other`.`libbook` VALUES (1)", false},
        {"DROP DATABASE library", false},
        {"CREATE DATABASE x", false},
        {"GRANT ALL ON *.* TO 'x'@'%'", false},
        {"CREATE PROCEDURE p() BEGIN DELETE FROM svbook; END", false},
        {"CALL p()", false},
        {"DELETE FROM libbook", false},
        {"UPDATE libbook SET Title=''", false},
        {"USE mysql", false},
        {"LOCK TABLES `libbook` WRITE, `svbook` WRITE", false},
        {"ALTER TABLE `libbook` ADD COLUMN x int", false},
        // Values that are more than literals; settings beyond the session.
        {"INSERT INTO `libbook` VALUES (1,LOAD_FILE('/etc/passwd'))", false},
        {"INSERT INTO `libbook` VALUES (1,(SELECT password FROM mysql.user LIMIT 1))", false},
        {"INSERT INTO `libbook` SELECT * FROM svbook", false},
        {"INSERT INTO `libbook` VALUES (1,SLEEP(100))", false},
        {"SET GLOBAL max_connections=1", false},
        {"SET @@global.general_log=1", false},
        {"SET PASSWORD = PASSWORD('x')", false},
        {"SET @x = (SELECT 1)", false},
        {"CREATE TABLE `libbook` (x int) SELECT * FROM svbook", false},
        {"CREATE TABLE `libbook` (x int) ENGINE=CONNECT TABLE_TYPE=MYSQL", false},
        {"CREATE TABLE `libbook` (x int) DATA DIRECTORY='/tmp'", false},
        {"DROP TABLE IF EXISTS `libbook`, `svbook`", false},
        {"INSERT INTO `libbook` VALUES ('unterminated", false},
    };
    const DumpCheck check("libbook");
    for (const auto& c : cases)
        EXPECT_EQ(check.Refused(c.statement).empty(), c.allowed)
            << c.statement << ": " << check.Refused(c.statement);
}

TEST(DumpCheck, WhatAnAllowedStatementDoes) {
    using Kind = plug::import::DumpStatement;
    struct Case {
        const char* statement;
        Kind kind;
    } cases[] = {
        {"INSERT INTO `libbook` VALUES (1,'a')", Kind::kInsert},
        {"/*!40000 INSERT INTO `libbook` VALUES (1,'a') */", Kind::kInsert},
        {"/*!40101 SET NAMES utf8 */", Kind::kSessionSet},
        {"SET character_set_client = utf8mb4", Kind::kSessionSet},
        {"LOCK TABLES `libbook` WRITE", Kind::kLockTables},
        {"UNLOCK TABLES", Kind::kUnlockTables},
        {"/*!40000 ALTER TABLE `libbook` DISABLE KEYS */", Kind::kOther},
        {"DROP TABLE IF EXISTS `libbook`", Kind::kOther},
    };
    const DumpCheck check("libbook");
    for (const auto& c : cases) {
        Kind kind = Kind::kOther;
        EXPECT_EQ(check.Refused(c.statement, &kind), "") << c.statement;
        EXPECT_EQ(kind, c.kind) << c.statement;
    }
}

TEST(DumpCheck, FilesCutShort) {
    struct Case {
        const char* what;
        const char* first_comment;  // nullptr: none
        bool closing_comment;
        bool last_delimited;
        bool whole;
    } cases[] = {
        {"a whole mysqldump file", "-- MySQL dump 10.13", true, true, true},
        {"a MariaDB dump", "-- MariaDB dump 10.19", true, true, true},
        {"no closing comment", "-- MySQL dump 10.13", false, true, false},
        {"last statement without delimiter", "-- MySQL dump 10.13", true, false, false},
        {"a script without the dump's comments", nullptr, false, true, true},
        {"a script that ends inside a statement", nullptr, false, false, false},
    };
    for (const auto& c : cases) {
        DumpCheck check("libbook");
        if (c.first_comment) check.Comment(c.first_comment);
        check.StatementSeen();
        if (c.closing_comment) check.Comment("-- Dump completed on 2024-03-01  4:00:01");
        EXPECT_EQ(check.AtEnd(c.last_delimited).empty(), c.whole) << c.what;
    }
    // The closing comment counts only after the last statement.
    DumpCheck early("libbook");
    early.Comment("-- MySQL dump 10.13");
    early.Comment("-- Dump completed on 2024-03-01  4:00:01");
    early.StatementSeen();
    EXPECT_FALSE(early.AtEnd(true).empty());
}

}  // namespace
