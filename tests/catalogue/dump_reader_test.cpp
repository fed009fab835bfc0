// The dump reader without a server: real tools' heads and tails, the session
// settings that change how the bytes read, conditional comments by version,
// what refuses a file and what makes it cut short.
#include "plug/catalogue/dump_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using plug::catalogue::DumpEvent;
using plug::catalogue::DumpReader;
using plug::catalogue::DumpReaderOptions;
using plug::catalogue::DumpRefusal;
using plug::catalogue::DumpRefused;
using plug::catalogue::SqlRow;
using plug::catalogue::SqlValue;
using plug::catalogue::TextSource;
using Kind = SqlValue::Kind;

std::string Shape(const std::string& name) {
    std::ifstream in(std::string(PLUG_TEST_SRC) + "/tests/catalogue/dump_shapes/" + name,
                     std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const char* kTable =
    "DROP TABLE IF EXISTS `t`;\n"
    "/*!40101 SET @saved_cs_client     = @@character_set_client */;\n"
    "/*!40101 SET character_set_client = utf8 */;\n"
    "CREATE TABLE `t` (\n"
    "  `id` int(10) unsigned NOT NULL AUTO_INCREMENT,\n"
    "  `s` varchar(40) NOT NULL DEFAULT '',\n"
    "  `Modified` timestamp NULL DEFAULT NULL ON UPDATE current_timestamp(),\n"
    "  PRIMARY KEY (`id`) USING BTREE,\n"
    "  KEY `s` (`s`(10))\n"
    ") ENGINE=MyISAM AUTO_INCREMENT=3 DEFAULT CHARSET=utf8mb3 COLLATE=utf8mb3_general_ci;\n"
    "/*!40101 SET character_set_client = @saved_cs_client */;\n"
    "LOCK TABLES `t` WRITE;\n"
    "/*!40000 ALTER TABLE `t` DISABLE KEYS */;\n"
    "INSERT INTO `t` VALUES (1,'a\\'b\\\\c\\n',NULL),(2,'Книга','2009-11-29 05:00:00');\n"
    "INSERT INTO `t` VALUES (-3,_binary 'x\\0y',0x4142);\n"
    "/*!40000 ALTER TABLE `t` ENABLE KEYS */;\n"
    "UNLOCK TABLES;\n";

struct Read {
    std::vector<DumpEvent> events;
    std::vector<SqlRow> rows;
    std::string create;
    plug::catalogue::DumpSession session;
};

Read ReadAll(const std::string& text, DumpReaderOptions o = {}) {
    TextSource src(text);
    DumpReader reader(src, "t", o);
    Read r;
    for (DumpEvent e; (e = reader.Next()) != DumpEvent::kEnd;) {
        r.events.push_back(e);
        if (e == DumpEvent::kCreateTable) r.create = reader.table().Sql("lib");
        if (e == DumpEvent::kRows)
            for (SqlRow row; reader.NextRow(row);) r.rows.push_back(row);
    }
    r.session = reader.session();
    return r;
}

DumpRefusal RefusalOf(const std::string& text, DumpReaderOptions o = {}) {
    try {
        ReadAll(text, o);
    } catch (const DumpRefused& e) {
        return e.why();
    }
    ADD_FAILURE() << "not refused: " << text;
    return DumpRefusal::kSyntax;
}

TEST(DumpReader, RealToolsShapesGiveTheDefinitionAndTheRows) {
    for (const char* shape : {"mariadb-10.5.29-sandbox", "mysql-8.0.17", "mysql-8.0.22-gtid",
                              "mysqldump-10.11-mysql-5.0"}) {
        SCOPED_TRACE(shape);
        const Read r = ReadAll(Shape(std::string(shape) + ".head") + kTable +
                               Shape(std::string(shape) + ".tail"));
        const std::vector<DumpEvent> expected = {
            DumpEvent::kSession,    DumpEvent::kSession,     DumpEvent::kSession,
            DumpEvent::kDropTable,  DumpEvent::kSession,     DumpEvent::kCreateTable,
            DumpEvent::kSession,    DumpEvent::kDisableKeys, DumpEvent::kRows,
            DumpEvent::kEnableKeys, DumpEvent::kSession,     DumpEvent::kSession,
            DumpEvent::kSession,    DumpEvent::kSession};
        EXPECT_EQ(r.events, expected);
        EXPECT_EQ(r.create,
                  "CREATE TABLE `lib`.`t` (\n"
                  "  `id` int(10) UNSIGNED NOT NULL AUTO_INCREMENT,\n"
                  "  `s` varchar(40) NOT NULL DEFAULT '',\n"
                  "  `Modified` timestamp NOT NULL DEFAULT '2009-11-29 05:00:00',\n"
                  "  PRIMARY KEY (`id`),\n"
                  "  KEY `s` (`s`(10))\n"
                  ") ENGINE=MyISAM AUTO_INCREMENT=3 DEFAULT CHARSET=utf8mb3 "
                  "COLLATE=utf8mb3_general_ci");
        // Both INSERTs come as one run of rows, in the file's order.
        ASSERT_EQ(r.rows.size(), 3u);
        EXPECT_EQ(r.rows[0][1].bytes, "a'b\\c\n");
        EXPECT_EQ(r.rows[0][2].kind, Kind::kNull);
        EXPECT_EQ(r.rows[1][1].bytes, "Книга");
        EXPECT_EQ(r.rows[2][0].kind, Kind::kNumber);
        EXPECT_EQ(r.rows[2][0].bytes, "-3");
        EXPECT_EQ(r.rows[2][1].bytes, std::string("x\0y", 3));
        EXPECT_EQ(r.rows[2][1].charset, "binary");
        EXPECT_EQ(r.rows[2][2].kind, Kind::kHex);
        EXPECT_EQ(r.rows[2][2].bytes, "AB");
        // The tail restored what the head set.
        EXPECT_EQ(r.session.charset, "utf8mb4");
        EXPECT_FALSE(r.session.time_zone);
    }
}

TEST(DumpReader, TheSessionDecidesWhereAStringEnds) {
    struct Case {
        std::string mode;
        std::string value;     // as written in the file
        std::string expected;  // the bytes read
    };
    const std::vector<Case> cases = {
        {"", "'a\\'b'", "a'b"},
        {"NO_BACKSLASH_ESCAPES", "'a\\'", "a\\"},
        {"NO_BACKSLASH_ESCAPES", "'a''b\\n'", "a'b\\n"},
        {"", "\"a\\\"b\"", "a\"b"},
        {"", "'\\%\\_\\x'", "\\%\\_x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + " " + c.value);
        const std::string dump = "SET sql_mode='" + c.mode +
                                 "';\nCREATE TABLE t (s text);\nINSERT INTO t VALUES (" + c.value +
                                 ");\n";
        const Read r = ReadAll(dump);
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(r.rows[0][0].bytes, c.expected);
    }
    // Under ANSI_QUOTES a double-quoted text is a name, and so not a value.
    EXPECT_EQ(RefusalOf("SET sql_mode='ANSI';\nCREATE TABLE t (s text);\n"
                        "INSERT INTO t VALUES (\"x\");\n"),
              DumpRefusal::kValue);
    const Read ansi = ReadAll(
        "SET sql_mode='ANSI,NO_AUTO_VALUE_ON_ZERO';\n"
        "CREATE TABLE \"t\" (\"s\" text);\nINSERT INTO \"t\" VALUES ('x');\n");
    ASSERT_EQ(ansi.rows.size(), 1u);
    ASSERT_TRUE(ansi.session.store_modes);
    EXPECT_EQ(*ansi.session.store_modes, std::vector<std::string>{"NO_AUTO_VALUE_ON_ZERO"});
}

TEST(DumpReader, ConditionalCommentsReadByTheServersVersion) {
    auto charset = [](const std::string& line, DumpReaderOptions o) {
        return ReadAll(line + "\nCREATE TABLE t (s text);\n", o).session.charset;
    };
    const DumpReaderOptions maria{101106, true}, mysql8{80025, false}, mysql57{50744, false};
    EXPECT_EQ(charset("/*!40101 SET NAMES latin1 */;", maria), "latin1");
    EXPECT_EQ(charset("/*!90000 SET NAMES latin1 */;", mysql8), "utf8mb4");
    EXPECT_EQ(charset("/*!80000 SET NAMES latin1 */;", mysql57), "utf8mb4");
    EXPECT_EQ(charset("/*!80000 SET NAMES latin1 */;", mysql8), "latin1");
    EXPECT_EQ(charset("/*M!100500 SET NAMES latin1 */;", maria), "latin1");
    EXPECT_EQ(charset("/*M!100500 SET NAMES latin1 */;", mysql8), "utf8mb4");
    EXPECT_EQ(charset("/*! SET NAMES koi8r */;", mysql57), "koi8r");
    // The sixth digit after "/*!" is the comment's text, not its version.
    EXPECT_EQ(RefusalOf("/*!401011 SET NAMES latin1 */;", maria), DumpRefusal::kStatement);
    // A comment the server skips may hold anything.
    EXPECT_EQ(
        charset("/*M!999999 DROP DATABASE mysql */;\n/*M!999999\\- enable the sandbox mode */",
                maria),
        "utf8mb4");
    EXPECT_EQ(charset("/*!90000 DROP DATABASE mysql */;", mysql8), "utf8mb4");
    // MariaDB's versions (10xxxx) run every MySQL comment of five digits.
    EXPECT_EQ(RefusalOf("/*!99999 DROP DATABASE mysql */;", maria), DumpRefusal::kStatement);
}

TEST(DumpReader, WhatRefusesAFile) {
    const std::string t = "CREATE TABLE t (id int);\n";
    struct Case {
        std::string text;
        DumpRefusal why;
    };
    const std::vector<Case> cases = {
        {"SET NAMES sjis;", DumpRefusal::kCharset},
        {"SET NAMES gbk;", DumpRefusal::kCharset},
        {"SET character_set_client = big5;", DumpRefusal::kCharset},
        {"SET sql_mode='NO_SUCH_MODE';", DumpRefusal::kSetting},
        {"SET default_storage_engine=MRG_MyISAM;", DumpRefusal::kSetting},
        {"SET GLOBAL local_infile=1;", DumpRefusal::kGlobal},
        {"SET @@GLOBAL.general_log=1;", DumpRefusal::kGlobal},
        {"SET time_zone='Europe/Moscow';", DumpRefusal::kSetting},
        {"SET @x = (SELECT password FROM mysql.user);", DumpRefusal::kSetting},
        {"DROP TABLE IF EXISTS `other`;", DumpRefusal::kOtherTable},
        {"DROP DATABASE lib;", DumpRefusal::kStatement},
        {"CREATE TABLE mysql.t (id int);", DumpRefusal::kOtherTable},
        {"CREATE TABLE t (id int) ENGINE=MRG_MyISAM UNION=(mysql.user);",
         DumpRefusal::kTableOption},
        {"CREATE TABLE t (id int) UNION=(other);", DumpRefusal::kTableOption},
        {"CREATE TABLE t (id int) ENGINE=CONNECT TABLE_TYPE=MYSQL;", DumpRefusal::kTableOption},
        {"CREATE TABLE t (id int) DATA DIRECTORY='/tmp';", DumpRefusal::kTableOption},
        {"CREATE TABLE t (id int) /*!50100 PARTITION BY HASH (id) */;", DumpRefusal::kTableOption},
        {"CREATE TABLE t SELECT * FROM mysql.user;", DumpRefusal::kTableOption},
        {"CREATE TABLE t (id int, FOREIGN KEY (id) REFERENCES o (id));", DumpRefusal::kKey},
        {"CREATE TABLE t (id int AS (1+1));", DumpRefusal::kColumn},
        {"CREATE TABLE t (id int DEFAULT (user()));", DumpRefusal::kColumn},
        {"CREATE TABLE t (g geometry);", DumpRefusal::kColumn},
        {"CREATE TRIGGER x BEFORE INSERT ON t FOR EACH ROW SET @a=1;", DumpRefusal::kStatement},
        {"SELECT 1 INTO OUTFILE '/tmp/x';", DumpRefusal::kStatement},
        {"GRANT ALL ON *.* TO x;", DumpRefusal::kStatement},
        {"DELIMITER ;;", DumpRefusal::kStatement},
        {t + "INSERT INTO t VALUES (user());", DumpRefusal::kValue},
        {t + "INSERT INTO t VALUES ((SELECT 1));", DumpRefusal::kValue},
        {t + "INSERT INTO t VALUES (1+1);", DumpRefusal::kValue},
        {t + "INSERT INTO t VALUES (@a);", DumpRefusal::kValue},
        {t + "INSERT INTO t VALUES (1,2);", DumpRefusal::kColumnCount},
        {t + "INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE id=2;", DumpRefusal::kValue},
        {t + "INSERT INTO other VALUES (1);", DumpRefusal::kOtherTable},
        {t + "INSERT INTO lib.t VALUES (1);", DumpRefusal::kOtherTable},
        {t + "INSERT INTO t (nope) VALUES (1);", DumpRefusal::kColumn},
        {"INSERT INTO t VALUES (1);", DumpRefusal::kNoDefinition},
        // The escape rules told apart: what a server without backslash
        // escapes reads as the end of a string and a second statement.
        {"SET sql_mode='NO_BACKSLASH_ESCAPES';\n" + t +
             "INSERT INTO t VALUES ('\\'); DROP DATABASE mysql; -- ');",
         DumpRefusal::kStatement},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RefusalOf(c.text), c.why);
    }
    // Read with backslash escapes, that last text is one string.
    const Read r = ReadAll(t.substr(0, t.size() - 1) +
                           "\nINSERT INTO t VALUES ('\\'); DROP DATABASE mysql; -- ');\n");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0].bytes, "'); DROP DATABASE mysql; -- ");
}

TEST(DumpReader, AFileCutShortWhateverLeadsIt) {
    for (const char* shape : {"mariadb-10.5.29-sandbox", "mysql-8.0.17", "mysql-8.0.22-gtid",
                              "mysqldump-10.11-mysql-5.0"}) {
        SCOPED_TRACE(shape);
        const std::string whole =
            Shape(std::string(shape) + ".head") + kTable + Shape(std::string(shape) + ".tail");
        // Without its closing line, and cut inside a statement.
        const std::string closing = "-- Dump completed";
        const size_t at = whole.rfind(closing);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(RefusalOf(whole.substr(0, at)), DumpRefusal::kCutShort);
        const size_t insert = whole.find("INSERT INTO");
        for (size_t cut : {insert + 5, insert + 30, insert + 40, whole.find("UNLOCK") + 3}) {
            EXPECT_EQ(RefusalOf(whole.substr(0, cut)), DumpRefusal::kCutShort)
                << whole.substr(0, cut).substr(insert);
        }
    }
    // A file without the head needs no closing line, but no statement may be cut.
    EXPECT_NO_THROW(ReadAll("CREATE TABLE t (id int);\nINSERT INTO t VALUES (1);\n"));
    EXPECT_EQ(RefusalOf("CREATE TABLE t (id int);\nINSERT INTO t VALUES (1)"),
              DumpRefusal::kCutShort);
    EXPECT_EQ(RefusalOf("CREATE TABLE t (s text);\nINSERT INTO t VALUES ('x"),
              DumpRefusal::kCutShort);
}

TEST(DumpReader, RowsOfDifferentShapesComeAsRunsOfTheirOwn) {
    TextSource src(
        "CREATE TABLE t (a int, b int, PRIMARY KEY (a));\n"
        "INSERT IGNORE INTO t VALUES (1,1),(1,2);\n"
        "INSERT IGNORE INTO t VALUES (2,1);\n"
        "REPLACE INTO t (b, a) VALUES (5,1);\n"
        "INSERT INTO t VALUES (3,0b101);\n");
    DumpReader reader(src, "t");
    std::vector<std::pair<plug::catalogue::DuplicateRule, size_t>> runs;
    for (DumpEvent e; (e = reader.Next()) != DumpEvent::kEnd;) {
        if (e != DumpEvent::kRows) continue;
        size_t n = 0;
        for (SqlRow row; reader.NextRow(row);) ++n;
        runs.emplace_back(reader.rows().duplicates, n);
        if (reader.rows().duplicates == plug::catalogue::DuplicateRule::kReplace) {
            EXPECT_EQ(reader.rows().columns, (std::vector<size_t>{1, 0}));
        }
    }
    using R = plug::catalogue::DuplicateRule;
    EXPECT_EQ(runs, (std::vector<std::pair<R, size_t>>{
                        {R::kIgnore, 3}, {R::kReplace, 1}, {R::kFail, 1}}));
}

}  // namespace
