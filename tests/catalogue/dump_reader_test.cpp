// The dump reader without a server: real tools' heads and tails, the session
// settings that change how the bytes read, conditional comments by version,
// what refuses a file and what makes it cut short; a backup of several tables
// read in the backup mode, and what that mode alone takes or refuses.
#include "plug/catalogue/dump_reader.h"

#include <gtest/gtest.h>

#include <array>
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

// Reads one fixture in binary mode, so that line endings and bytes outside ASCII reach the reader
// unchanged. A file that can't be opened gives an empty string rather than an exception, so a
// missing fixture shows up later as a failed expectation.
std::string Shape(const std::string& name) {
    std::ifstream in(std::string(PLUG_TEST_SRC) + "/tests/catalogue/dump_shapes/" + name,
                     std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One table's section as the dump tools write it, without head or tail, so that the same text can
// stand between different ones. C++ escaping doubles the backslashes: \\' here is \' in the dump.
// The two INSERT statements are separate on purpose, to show that they are read as one run.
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

// What one pass over a text produced. The events exclude kEnd, the rows of every run are appended
// to one list, and the definition is overwritten by each kCreateTable, so with several tables it
// is the last one's.
struct Read {
    std::vector<DumpEvent> events;
    std::vector<SqlRow> rows;
    std::string create;
    plug::catalogue::DumpSession session;
};

// Drives the reader through a dump of table t to its end, in the order the interface asks for:
// Next until kEnd, and after a kRows event NextRow until it returns false. A refusal passes
// through to the caller as DumpRefused, and what was gathered up to then is lost.
Read ReadAll(const std::string& text, DumpReaderOptions o = {}) {
    TextSource src(text);
    DumpReader reader(src, "t", o);
    Read r;
    for (DumpEvent e; (e = reader.Next()) != DumpEvent::kEnd;) {
        r.events.push_back(e);
        // The definition is taken while its event is current. The argument is the database that
        // the rewritten statement names, hence `lib`.`t` in the expected texts.
        if (e == DumpEvent::kCreateTable) r.create = reader.table().Sql("lib");
        if (e == DumpEvent::kRows)
            for (SqlRow row; reader.NextRow(row);) r.rows.push_back(row);
    }
    // Taken after kEnd, so it shows the settings in force at the end of the text, after whatever a
    // tail has restored.
    r.session = reader.session();
    return r;
}

// Turns the exception into a value that can be compared. The whole pass is inside the try, so a
// refusal counts whether it comes from a statement or from a row.
DumpRefusal RefusalOf(const std::string& text, DumpReaderOptions o = {}) {
    try {
        ReadAll(text, o);
    } catch (const DumpRefused& e) {
        return e.why();
    }
    // ADD_FAILURE marks the test as failed but lets the function go on, which it must since it
    // returns a value. The kSyntax below only satisfies the return type: a case that expects
    // kSyntax still fails when nothing was refused.
    ADD_FAILURE() << "not refused: " << text;
    return DumpRefusal::kSyntax;
}

// Four different heads and tails around the same kTable must lead to the same events, definition
// and rows, so one set of expectations serves them all.
TEST(DumpReader, RealToolsShapesGiveTheDefinitionAndTheRows) {
    for (const char* shape : {"mariadb-10.5.29-sandbox", "mysql-8.0.17", "mysql-8.0.22-gtid",
                              "mysqldump-10.11-mysql-5.0"}) {
        SCOPED_TRACE(shape);
        const Read r = ReadAll(Shape(std::string(shape) + ".head") + kTable +
                               Shape(std::string(shape) + ".tail"));
        // Events are fewer than statements. Between DROP and CREATE stand two SET statements but
        // one kSession, LOCK and UNLOCK TABLES give no event, and the two INSERTs share one kRows.
        // A change to kTable has to be carried over here with that in mind.
        const std::vector<DumpEvent> expected = {
            DumpEvent::kSession,    DumpEvent::kSession,     DumpEvent::kSession,
            DumpEvent::kDropTable,  DumpEvent::kSession,     DumpEvent::kCreateTable,
            DumpEvent::kSession,    DumpEvent::kDisableKeys, DumpEvent::kRows,
            DumpEvent::kEnableKeys, DumpEvent::kSession,     DumpEvent::kSession,
            DumpEvent::kSession,    DumpEvent::kSession};
        EXPECT_EQ(r.events, expected);
        // The definition is composed anew and not copied from the file: the database is added to
        // the name, `unsigned` comes out in capitals and USING BTREE is gone.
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
        // The dump holds 'a\'b\\c\n': the escaped quote doesn't end the string, the doubled
        // backslash becomes one, and \n becomes a line feed.
        EXPECT_EQ(r.rows[0][1].bytes, "a'b\\c\n");
        EXPECT_EQ(r.rows[0][2].kind, Kind::kNull);
        EXPECT_EQ(r.rows[1][1].bytes, "Книга");
        EXPECT_EQ(r.rows[2][0].kind, Kind::kNumber);
        EXPECT_EQ(r.rows[2][0].bytes, "-3");
        // The length is given because the value holds a NUL byte, at which a string built from the
        // plain literal would stop.
        EXPECT_EQ(r.rows[2][1].bytes, std::string("x\0y", 3));
        // The _binary before the literal is reported beside the value as its charset and is no
        // part of the bytes.
        EXPECT_EQ(r.rows[2][1].charset, "binary");
        EXPECT_EQ(r.rows[2][2].kind, Kind::kHex);
        // Hex digits are decoded in pairs: 0x4142 gives 0x41 and 0x42, the letters A and B. The
        // kind stays kHex, so a caller can still tell it from a quoted string.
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
    // Without the doubling that C++ needs, the second value is 'a\', a complete string ending in a
    // backslash, and the third keeps \n as two characters while '' still means one quote. In the
    // last, \% and \_ keep their backslash but \x becomes a plain x.
    const std::vector<Case> cases = {
        {"", "'a\\'b'", "a'b"},
        {"NO_BACKSLASH_ESCAPES", "'a\\'", "a\\"},
        {"NO_BACKSLASH_ESCAPES", "'a''b\\n'", "a'b\\n"},
        {"", "\"a\\\"b\"", "a\"b"},
        {"", "'\\%\\_\\x'", "\\%\\_x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + " " + c.value);
        // The mode is set by a statement of the dump itself, ahead of the INSERT, so the reader
        // has to apply it to the text that follows and can't fix its escape rules when it is
        // constructed.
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
    // The same ANSI mode with names in double quotes and the value in single quotes is accepted,
    // which shows that the refusal above is about the value's quoting and not about the mode.
    const Read ansi = ReadAll(
        "SET sql_mode='ANSI,NO_AUTO_VALUE_ON_ZERO';\n"
        "CREATE TABLE \"t\" (\"s\" text);\nINSERT INTO \"t\" VALUES ('x');\n");
    ASSERT_EQ(ansi.rows.size(), 1u);
    // ASSERT and not EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(ansi.session.store_modes);
    // ANSI changes how the text is read and is left out of store_modes. NO_AUTO_VALUE_ON_ZERO
    // changes what is stored, and is kept there.
    EXPECT_EQ(*ansi.session.store_modes, std::vector<std::string>{"NO_AUTO_VALUE_ON_ZERO"});
}

TEST(DumpReader, ConditionalCommentsReadByTheServersVersion) {
    // Puts one comment line before a minimal table and returns the charset at the end. If the SET
    // NAMES inside was run, the result is the charset it names; if it was skipped, the result is
    // utf8mb4.
    auto charset = [](const std::string& line, DumpReaderOptions o) {
        return ReadAll(line + "\nCREATE TABLE t (s text);\n", o).session.charset;
    };
    const DumpReaderOptions maria{101106, true}, mysql8{80025, false}, mysql57{50744, false};
    EXPECT_EQ(charset("/*!40101 SET NAMES latin1 */;", maria), "latin1");
    // A comment runs when its number is not above the server's: 90000 is above 80025, so the SET
    // is passed over, whereas the 80000 two lines below is not and takes effect.
    EXPECT_EQ(charset("/*!90000 SET NAMES latin1 */;", mysql8), "utf8mb4");
    EXPECT_EQ(charset("/*!80000 SET NAMES latin1 */;", mysql57), "utf8mb4");
    EXPECT_EQ(charset("/*!80000 SET NAMES latin1 */;", mysql8), "latin1");
    EXPECT_EQ(charset("/*M!100500 SET NAMES latin1 */;", maria), "latin1");
    // 100500 is above 80025 as well, so this line alone doesn't show which of the two rules
    // skipped the comment, the version or the M.
    EXPECT_EQ(charset("/*M!100500 SET NAMES latin1 */;", mysql8), "utf8mb4");
    // With no number after the exclamation mark there is nothing to compare, and the content is
    // run.
    EXPECT_EQ(charset("/*! SET NAMES koi8r */;", mysql57), "koi8r");
    // The sixth digit after "/*!" is the comment's text, not its version.
    EXPECT_EQ(RefusalOf("/*!401011 SET NAMES latin1 */;", maria), DumpRefusal::kStatement);
    // A comment the server skips may hold anything.
    EXPECT_EQ(
        charset("/*M!999999 DROP DATABASE mysql */;\n/*M!999999\\- enable the sandbox mode */",
                maria),
        "utf8mb4");
    // The comment is skipped as a whole, so the DROP DATABASE inside is never judged as a
    // statement. The same words in a comment that does run are refused, as the last check here
    // shows.
    EXPECT_EQ(charset("/*!90000 DROP DATABASE mysql */;", mysql8), "utf8mb4");
    // MariaDB's versions (10xxxx) run every MySQL comment of five digits.
    EXPECT_EQ(RefusalOf("/*!99999 DROP DATABASE mysql */;", maria), DumpRefusal::kStatement);
}

// Each text is refused for the first thing in it that the reader doesn't accept, and the reason is
// checked as well as the refusal, so that a case can't pass because of some unrelated mistake in
// its text.
TEST(DumpReader, WhatRefusesAFile) {
    // Put in front of the cases about rows, since an INSERT with no definition before it is
    // refused as kNoDefinition before its values matter.
    const std::string t = "CREATE TABLE t (id int);\n";
    struct Case {
        std::string text;
        DumpRefusal why;
    };
    // In sjis, gbk and big5 the second byte of a character may equal the ASCII backslash, so where
    // a string ends would depend on the charset too. A name qualified with a database is
    // kOtherTable even if the table is called t, as with mysql.t and lib.t. Several table options
    // appear because they place or find rows outside the table itself, such as UNION and DATA
    // DIRECTORY.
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
        // RefusalOf builds a new reader for each text, so no setting or definition carries over
        // from one case to the next.
        EXPECT_EQ(RefusalOf(c.text), c.why);
    }
    // Read with backslash escapes, that last text is one string.
    const Read r = ReadAll(t.substr(0, t.size() - 1) +
                           "\nINSERT INTO t VALUES ('\\'); DROP DATABASE mysql; -- ');\n");
    ASSERT_EQ(r.rows.size(), 1u);
    // The escaped quote is the first byte and the string runs on to the last quote, so the DROP is
    // data. The column is an int, which also shows that the reader doesn't hold a value's kind
    // against the column's type.
    EXPECT_EQ(r.rows[0][0].bytes, "'); DROP DATABASE mysql; -- ");
}

// Two ways of being incomplete give the same reason: a file whose statements are all finished but
// whose closing line is absent, and one that stops within a statement.
TEST(DumpReader, AFileCutShortWhateverLeadsIt) {
    for (const char* shape : {"mariadb-10.5.29-sandbox", "mysql-8.0.17", "mysql-8.0.22-gtid",
                              "mysqldump-10.11-mysql-5.0"}) {
        SCOPED_TRACE(shape);
        const std::string whole =
            Shape(std::string(shape) + ".head") + kTable + Shape(std::string(shape) + ".tail");
        // Without its closing line, and cut inside a statement.
        const std::string closing = "-- Dump completed";
        // Searched from the back so that the tail's line is found. The cut falls just before it,
        // which leaves every statement whole.
        const size_t at = whole.rfind(closing);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(RefusalOf(whole.substr(0, at)), DumpRefusal::kCutShort);
        const size_t insert = whole.find("INSERT INTO");
        // Counted from the INSERT, 5 leaves INSER, 30 stops inside the first string right after
        // its escaped quote, and 40 stops in the middle of NULL. The last cut leaves UNL. Half a
        // word must be reported as kCutShort and not as bad syntax. These offsets depend on the
        // first row of kTable.
        for (size_t cut : {insert + 5, insert + 30, insert + 40, whole.find("UNLOCK") + 3}) {
            EXPECT_EQ(RefusalOf(whole.substr(0, cut)), DumpRefusal::kCutShort)
                << whole.substr(0, cut).substr(insert);
        }
    }
    // A file without the head needs no closing line, but no statement may be cut.
    EXPECT_NO_THROW(ReadAll("CREATE TABLE t (id int);\nINSERT INTO t VALUES (1);\n"));
    // The row is complete and just the semicolon is missing. It is refused all the same, since
    // nothing tells that more rows weren't to follow.
    EXPECT_EQ(RefusalOf("CREATE TABLE t (id int);\nINSERT INTO t VALUES (1)"),
              DumpRefusal::kCutShort);
    // Here the end of the text comes inside an open string.
    EXPECT_EQ(RefusalOf("CREATE TABLE t (s text);\nINSERT INTO t VALUES ('x"),
              DumpRefusal::kCutShort);
}

// Consecutive statements are joined into one run as long as they share their form. A different
// duplicate rule or column list starts a new run, because both are reported for the run and not
// for the row.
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
        // The rows are read to the end of the run and just counted. The first two have the same
        // key, 1, and both are counted: the reader hands duplicates on and leaves the rule to its
        // caller.
        for (SqlRow row; reader.NextRow(row);) ++n;
        // The run's description is read after NextRow has returned false, so it has to stay valid
        // until the next call of Next.
        runs.emplace_back(reader.rows().duplicates, n);
        if (reader.rows().duplicates == plug::catalogue::DuplicateRule::kReplace) {
            // Entries are positions in the table's definition, in the order of the statement's
            // list. For (b, a) in a table (a, b) that gives 1 and then 0.
            EXPECT_EQ(reader.rows().columns, (std::vector<size_t>{1, 0}));
        }
    }
    using R = plug::catalogue::DuplicateRule;
    // The two INSERT IGNORE statements add up to 2 + 1 = 3 rows in one run. REPLACE and the plain
    // INSERT, which stands for kFail, make one run of one row each.
    EXPECT_EQ(runs, (std::vector<std::pair<R, size_t>>{
                        {R::kIgnore, 3}, {R::kReplace, 1}, {R::kFail, 1}}));
}

// A backup of the user data's layout: its head, sections of settings, two
// tables (one with what the server reports for a table with foreign keys,
// CHECK constraints, generated columns, an expression default and a
// partitioning), the end marker.
const std::string kHead =
    "\r\nDROP DATABASE IF EXISTS importtmp;\r\nCREATE DATABASE IF NOT EXISTS importtmp;\r\n"
    "USE importtmp;\r\n\r\n";
// Opens a section: it saves the current settings in @OLD_ variables and sets those the backup is
// written under. It holds six statements, and kFooter undoes it from the same variables, so the
// two belong together.
const std::string kPreamble =
    "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\r\n"
    "/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;\r\n"
    "/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;\r\n"
    "/*!40101 SET NAMES utf8mb4 */;\r\n"
    "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\r\n"
    "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\r\n";
// Closes a section. Its last line is what the test of cut files takes as the sign of a finished
// section, so a line added after it, or another order, has to be followed there.
const std::string kFooter =
    "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\r\n"
    "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\r\n"
    "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;\r\n"
    "/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;\r\n"
    "/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;\r\n";
// Spelled unlike the expected output on purpose: the name is a capital `U` where the layout has u,
// keywords inside expressions are in lower case, and _utf8mb4 touches its string. It ends without
// a semicolon because Block adds one.
const std::string kRichTable =
    "CREATE TABLE `U` (\r\n"
    "  `bookid` int(11) NOT NULL,\r\n"
    "  `rating` tinyint(4) NOT NULL DEFAULT 0,\r\n"
    "  `extra` longtext CHARACTER SET utf8mb4 COLLATE utf8mb4_bin DEFAULT NULL CHECK "
    "(json_valid(`extra`)),\r\n"
    "  `twice` int(11) GENERATED ALWAYS AS (`bookid` * 2) VIRTUAL,\r\n"
    "  `shout` varchar(300) GENERATED ALWAYS AS (ucase(left(`extra`,300))) STORED,\r\n"
    "  `added` datetime DEFAULT (current_timestamp() + interval 1 day),\r\n"
    "  `tag` varchar(9) DEFAULT NULL CHECK (`tag` <> _utf8mb4'x\\'y' or `tag` is null),\r\n"
    "  `low` varchar(9) GENERATED ALWAYS AS (cast(convert(`tag` using latin1) as char(9) charset "
    "utf8mb4) collate utf8mb4_bin) VIRTUAL,\r\n"
    "  PRIMARY KEY (`bookid`),\r\n"
    "  CONSTRAINT `u_book` FOREIGN KEY (`bookid`) REFERENCES `svbook` (`bookid`) ON DELETE "
    "CASCADE ON UPDATE NO ACTION,\r\n"
    "  CONSTRAINT `u_range` CHECK (`rating` between 0 and 10 and `rating` <=> `rating`)\r\n"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci\r\n"
    " PARTITION BY KEY (`bookid`)\r\n"
    "PARTITIONS 3";

// Wraps a definition and its rows in the statements that surround them in a backup. The definition
// comes without its semicolon, while the rows must bring their own semicolon and line end, or the
// ENABLE KEYS line would run into the INSERT.
std::string Block(const std::string& table, const std::string& create, const std::string& rows) {
    return "DROP TABLE IF EXISTS " + table + ";\r\n" + create + ";\r\n\r\nLOCK TABLES " + table +
           " WRITE;\r\n/*!40000 ALTER TABLE " + table + " DISABLE KEYS */;\r\n" + rows +
           "/*!40000 ALTER TABLE " + table + " ENABLE KEYS */;\r\nUNLOCK TABLES;\r\n\r\n";
}

// The head, one section with both tables, a second section with no tables, and the end marker. It
// is built from the strings above while the program starts, and they are initialised in the order
// they stand in, so it has to stay below them.
const std::string kBackup =
    kHead + kPreamble +
    Block(
        "t",
        "CREATE TABLE `t` (\r\n  `id` int(11) NOT NULL,\r\n  PRIMARY KEY (`id`)\r\n) ENGINE=MyISAM",
        "INSERT IGNORE INTO t(id) VALUES\r\n  (1),\r\n  (2);\r\n") +
    Block("u", kRichTable,
          "INSERT IGNORE INTO u(bookid, rating, extra) VALUES\r\n  (7, 3, '[1]');\r\n") +
    kFooter + kPreamble + kFooter + "-- end of backup\r\n";

// The database the head must name, the tables that may appear, and the line that ends a backup.
// The table svbook, which a foreign key in kRichTable refers to, is not listed: a parent may lie
// outside the list, though a statement on svbook itself is refused.
plug::catalogue::BackupLayout Layout() { return {"importtmp", {"t", "u"}, "-- end of backup"}; }

Read ReadBackup(const std::string& text) {
    TextSource src(text);
    // Passing a layout in place of a table name is what selects the backup mode. From here on the
    // loop is the same as in ReadAll.
    DumpReader reader(src, Layout());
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

// The counterpart of RefusalOf for the backup mode, with the same rule that a text read to its end
// fails the test whatever is returned.
DumpRefusal BackupRefusalOf(const std::string& text) {
    try {
        ReadBackup(text);
    } catch (const DumpRefused& e) {
        return e.why();
    }
    ADD_FAILURE() << "not refused: " << text;
    return DumpRefusal::kSyntax;
}

TEST(DumpReaderBackup, SeveralTablesAndTheDefinitionsTheServerReports) {
    const Read r = ReadBackup(kBackup);
    using E = DumpEvent;
    // The nine statements of head and preamble give two kSession events, and the sixteen of
    // footer, preamble and footer at the end give eight. Each table gives its own five events in
    // between, with nothing for LOCK and UNLOCK.
    EXPECT_EQ(r.events,
              (std::vector<E>{E::kSession,     E::kSession,     E::kDropTable,  E::kCreateTable,
                              E::kDisableKeys, E::kRows,        E::kEnableKeys, E::kDropTable,
                              E::kCreateTable, E::kDisableKeys, E::kRows,       E::kEnableKeys,
                              E::kSession,     E::kSession,     E::kSession,    E::kSession,
                              E::kSession,     E::kSession,     E::kSession,    E::kSession}));
    // Two rows come from t and one from u, all in one list, so index 2 is the row of u and its
    // third value is the one for `extra`.
    ASSERT_EQ(r.rows.size(), 3u);
    EXPECT_EQ(r.rows[2][2].bytes, "[1]");
    // Every name written anew and qualified, the foreign key's parent in the
    // table's own database, each expression from its tokens.
    EXPECT_EQ(r.create,
              "CREATE TABLE `lib`.`u` (\n"
              "  `bookid` int(11) NOT NULL,\n"
              "  `rating` tinyint(4) NOT NULL DEFAULT 0,\n"
              "  `extra` longtext CHARACTER SET utf8mb4 COLLATE utf8mb4_bin DEFAULT NULL CHECK "
              "(json_valid(`extra`)),\n"
              "  `twice` int(11) GENERATED ALWAYS AS (`bookid` * 2) VIRTUAL,\n"
              "  `shout` varchar(300) GENERATED ALWAYS AS (ucase(left(`extra`,300))) STORED,\n"
              "  `added` datetime DEFAULT (current_timestamp() + INTERVAL 1 DAY),\n"
              "  `tag` varchar(9) DEFAULT NULL CHECK (`tag` <> _utf8mb4 'x\\'y' OR `tag` IS "
              "NULL),\n"
              "  `low` varchar(9) GENERATED ALWAYS AS (cast(convert(`tag` USING latin1) AS "
              "char(9) CHARSET utf8mb4) COLLATE utf8mb4_bin) VIRTUAL,\n"
              "  PRIMARY KEY (`bookid`),\n"
              "  CONSTRAINT `u_book` FOREIGN KEY (`bookid`) REFERENCES `lib`.`svbook` (`bookid`) "
              "ON DELETE CASCADE ON UPDATE NO ACTION,\n"
              "  CONSTRAINT `u_range` CHECK (`rating` BETWEEN 0 AND 10 AND `rating` <=> `rating`)\n"
              ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci\n"
              "PARTITION BY KEY (`bookid`) PARTITIONS 3");
    // The file's own name, in the layout's case.
    EXPECT_NE(r.create.find("`lib`.`u`"), std::string::npos);

    // What a backup's definition holds beyond a dump's is refused in a dump of one table.
    const std::string create = kRichTable;
    // One construct at a time from those kRichTable uses, each in an otherwise plain table, so
    // that a refusal can be put down to that construct.
    for (const std::string& line :
         {std::string("  `a` int CHECK (`a` > 0)"), std::string("  `a` int AS (1) VIRTUAL"),
          std::string("  `a` int DEFAULT (1 + 1)"),
          std::string("  `a` int, CONSTRAINT `c` CHECK (`a` > 0)"),
          std::string("  `a` int, FOREIGN KEY (`a`) REFERENCES `o` (`a`)")}) {
        SCOPED_TRACE(line);
        const DumpRefusal why = RefusalOf("CREATE TABLE t (\n" + line + "\n);\n");
        // Either reason will do, since the list mixes constructs: other cases give kColumn for a
        // generated column or an expression default and kKey for a foreign key.
        EXPECT_TRUE(why == DumpRefusal::kColumn || why == DumpRefusal::kKey);
    }
    EXPECT_EQ(RefusalOf("CREATE TABLE t (a int) PARTITION BY KEY (a) PARTITIONS 3;"),
              DumpRefusal::kTableOption);
    // In a dump of one table the head fails at its first statement, DROP DATABASE.
    EXPECT_EQ(RefusalOf(kHead), DumpRefusal::kStatement);
}

// The backup mode takes richer definitions than a dump of one table, but fewer statements and
// settings. REPLACE is read in a dump, for example, and refused here.
TEST(DumpReaderBackup, WhatABackupMayNotHold) {
    const std::string t = "DROP TABLE IF EXISTS t;\nCREATE TABLE t (id int, s text);\n";
    struct Case {
        std::string body;  // after the head and a preamble
        DumpRefusal why;
    };
    // Settings are compared by value: FOREIGN_KEY_CHECKS=0 is part of every preamble, yet =1 is
    // refused. Reasons differ between near neighbours too: gbk is kCharset, but latin1, which a
    // dump may use, is kSetting. In expressions an unknown column or function is kColumn and a
    // name qualified by another database is kOtherTable, while a semicolon inside the brackets is
    // kSyntax.
    const std::vector<Case> cases = {
        // Settings: only the layout's, and only to its values.
        {"/*!40101 SET NAMES gbk */;", DumpRefusal::kCharset},
        {"/*!40101 SET NAMES utf8mb4 COLLATE utf8mb4_bin */;", DumpRefusal::kSetting},
        {"SET SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES';", DumpRefusal::kSetting},
        {"SET SQL_MODE='ANSI_QUOTES';", DumpRefusal::kSetting},
        {"SET character_set_client = latin1;", DumpRefusal::kSetting},
        {"SET time_zone = '+00:00';", DumpRefusal::kSetting},
        {"SET FOREIGN_KEY_CHECKS=1;", DumpRefusal::kSetting},
        {"SET @x=@@time_zone;", DumpRefusal::kSetting},
        {"SET @@GLOBAL.GTID_PURGED='x';", DumpRefusal::kGlobal},
        {"SET GLOBAL local_infile=1;", DumpRefusal::kGlobal},
        // Statements: no second head, nothing a dump of one table holds but these.
        {"USE importtmp;", DumpRefusal::kStatement},
        {"DROP DATABASE IF EXISTS importtmp;", DumpRefusal::kStatement},
        {"CREATE DATABASE other;", DumpRefusal::kStatement},
        {t + "COMMIT;", DumpRefusal::kStatement},
        {t + "REPLACE INTO t VALUES (1, 'a');", DumpRefusal::kStatement},
        {t + "INSERT LOW_PRIORITY INTO t VALUES (1, 'a');", DumpRefusal::kStatement},
        {t + "CREATE TABLE t (id int);", DumpRefusal::kStatement},
        {t + "LOCK TABLES t WRITE;\nLOCK TABLES t WRITE;", DumpRefusal::kStatement},
        // Tables: only the layout's, rows only for the one defined last.
        {"DROP TABLE IF EXISTS svbook;", DumpRefusal::kOtherTable},
        {"CREATE TABLE other (id int);", DumpRefusal::kOtherTable},
        {"CREATE TABLE mysql.t (id int);", DumpRefusal::kOtherTable},
        {t + "INSERT INTO u VALUES (1);", DumpRefusal::kOtherTable},
        {"INSERT INTO t VALUES (1);", DumpRefusal::kNoDefinition},
        // Definitions: nothing that keeps rows elsewhere or reads outside the row.
        {"CREATE TABLE t (id int) ENGINE=MRG_MyISAM UNION=(u);", DumpRefusal::kTableOption},
        {"CREATE TABLE t (id int) UNION=(u);", DumpRefusal::kTableOption},
        {"CREATE TABLE t (id int) ENGINE=CONNECT TABLE_TYPE=MYSQL;", DumpRefusal::kTableOption},
        {"CREATE TABLE t (id int) ENGINE=MyISAM DATA DIRECTORY='/tmp';", DumpRefusal::kTableOption},
        {"CREATE TABLE t (id int) PARTITION BY HASH (id) (PARTITION p0 DATA DIRECTORY='/tmp');",
         DumpRefusal::kTableOption},
        {"CREATE TABLE t (id int) PARTITION BY RANGE (id) (PARTITION p0 VALUES LESS THAN (5));",
         DumpRefusal::kTableOption},
        {"CREATE TABLE t (id int, FOREIGN KEY (id) REFERENCES mysql.user (id));",
         DumpRefusal::kOtherTable},
        {"CREATE TABLE t (id int, FOREIGN KEY (nope) REFERENCES o (id));", DumpRefusal::kKey},
        {"CREATE TABLE t (id int AS (mysql.user.x));", DumpRefusal::kOtherTable},
        {"CREATE TABLE t (id int AS (db.f(id)));", DumpRefusal::kOtherTable},
        {"CREATE TABLE t (id int AS (nope + 1));", DumpRefusal::kColumn},
        {"CREATE TABLE t (id int AS (id + (SELECT 1)));", DumpRefusal::kColumn},
        {"CREATE TABLE t (s text DEFAULT (load_file('/etc/passwd')));", DumpRefusal::kColumn},
        {"CREATE TABLE t (id int AS (sleep(10)));", DumpRefusal::kColumn},
        {"CREATE TABLE t (id int DEFAULT (@x));", DumpRefusal::kColumn},
        {"CREATE TABLE t (id int DEFAULT (nextval(s)));", DumpRefusal::kColumn},
        {"CREATE TABLE t (id int, CHECK (id IN (SELECT id FROM u)));", DumpRefusal::kColumn},
        {"CREATE TABLE t (id int, CHECK (id > 0; DROP DATABASE x));", DumpRefusal::kSyntax},
        {"CREATE TABLE t (id int AS (id :=1));", DumpRefusal::kColumn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The body stands between a good head with its preamble and a good footer, so what is
        // refused is the body and not a file that lacks its beginning or end.
        EXPECT_EQ(BackupRefusalOf(kHead + kPreamble + c.body + "\n" + kFooter), c.why);
    }
    // Nothing before the head, nothing after the end marker, not even a comment.
    EXPECT_EQ(BackupRefusalOf("/*!40101 SET NAMES utf8mb4 */;\n" + kBackup),
              DumpRefusal::kStatement);
    // Even the head's own USE is refused when it comes first, since the head's statements have a
    // fixed order that begins with DROP DATABASE.
    EXPECT_EQ(BackupRefusalOf("USE importtmp;\n" + kBackup), DumpRefusal::kStatement);
    EXPECT_EQ(BackupRefusalOf(kBackup + "DROP DATABASE x;\n"), DumpRefusal::kStatement);
    EXPECT_EQ(BackupRefusalOf(kBackup + "-- more\r\n"), DumpRefusal::kStatement);
    EXPECT_EQ(BackupRefusalOf(kBackup + "/* */"), DumpRefusal::kStatement);
    // Empty lines are the exception: they may follow the end marker.
    EXPECT_NO_THROW(ReadBackup(kBackup + "\r\n\r\n"));
    // The head names the layout's database, as written.
    std::string other = kBackup;
    // The 13 characters replaced are USE, a space and the nine of importtmp, so the semicolon
    // stays. DROP and CREATE still name importtmp, and the one differing name is enough for a
    // refusal.
    other.replace(other.find("USE importtmp"), 13, "USE `mysql`");
    EXPECT_EQ(BackupRefusalOf(other), DumpRefusal::kOtherTable);
}

// Cut after any line, a backup is whole only after its head, after a whole
// section, or at its end marker; cut inside its head it is no backup at all.
TEST(DumpReaderBackup, CutShortAtEveryLine) {
    const std::string last_footer =
        "/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;";
    size_t lines = 0;
    // Visits every line end in turn, each cut being one line longer than the one before. The last
    // is the complete backup.
    for (size_t end = kBackup.find('\n'); end != std::string::npos;
         end = kBackup.find('\n', end + 1), ++lines) {
        const std::string cut = kBackup.substr(0, end + 1);
        SCOPED_TRACE(cut.substr(cut.size() > 80 ? cut.size() - 80 : 0));
        // The last line that is not empty, without its CR LF.
        const size_t stop = cut.find_last_not_of("\r\n");
        // Finds where that line begins. If no line feed came before it, rfind gives npos, and
        // adding 1 wraps to 0, the start of the text. The first cut is nothing but CR LF, so stop
        // itself is npos there and the line is taken as empty.
        const size_t start = stop == std::string::npos ? 0 : cut.rfind('\n', stop) + 1;
        const std::string line =
            stop == std::string::npos ? "" : cut.substr(start, stop + 1 - start);
        // Empty lines after one of these don't change the verdict, because the line looked at is
        // the last one with text. An UNLOCK TABLES is not among them: a file that stops between
        // two tables is cut short.
        const bool whole =
            line == "USE importtmp;" || line == last_footer || line == "-- end of backup";
        // The head ends with an empty line of 2 characters. Without it the head ends right after
        // USE, and a cut of exactly that size already counts as whole, so the comparison is strict
        // and catches the cuts before USE.
        if (cut.size() < kHead.size() - 2) {
            EXPECT_EQ(BackupRefusalOf(cut), DumpRefusal::kStatement);
        } else if (whole) {
            EXPECT_NO_THROW(ReadBackup(cut));
        } else {
            EXPECT_EQ(BackupRefusalOf(cut), DumpRefusal::kCutShort);
        }
    }
    // Keeps the test from passing with little or nothing checked if the backup text were to shrink
    // or lose its line feeds.
    EXPECT_GT(lines, 40u);
    // Cut inside a statement, anywhere in it.
    for (const char* inside : {"INSERT IGNORE INTO u", "(7, 3", "'[1", "CHECK (json", "PARTITIONS",
                               "SET @OLD_SQL_MODE", "ENABLE KEYS"}) {
        SCOPED_TRACE(inside);
        const size_t at = kBackup.find(inside);
        ASSERT_NE(at, std::string::npos);
        // Stops one character before the end of the fragment, so the fragment itself is broken:
        // '[1 becomes '[ within an open string, and ENABLE KEYS loses its S within a conditional
        // comment that is never closed.
        EXPECT_EQ(BackupRefusalOf(kBackup.substr(0, at + std::string(inside).size() - 1)),
                  DumpRefusal::kCutShort);
    }
}

}  // namespace

namespace {

// Rows of every literal form, many megabytes of them so that rows straddle
// the reader's refills: each row reads back as written, whether the reader
// takes it straight from its buffer or token by token (comments between
// values, a value at the end of what is buffered), and the lines it spans
// count for the statement after it.
TEST(DumpReader, EveryRowReadsTheSameWhereverItFalls) {
    // A value as the file spells it, with the kind and bytes it must read back as.
    struct Literal {
        std::string text;
        Kind kind;
        std::string bytes;
    };
    // The bytes are not a copy of the text: a leading plus is dropped, so +7 reads as 7, and a
    // minus set apart by a space is joined to its digits. The string with it''s decodes to 11
    // bytes, one of them NUL, hence the explicit length. Others hold a line feed, a semicolon or a
    // comment, where a simple search for the end of a row or line would go wrong.
    const std::vector<Literal> forms = {
        {"NULL", Kind::kNull, ""},
        {"null", Kind::kNull, ""},
        {"-12", Kind::kNumber, "-12"},
        {"+7", Kind::kNumber, "7"},
        {".5e-3", Kind::kNumber, ".5e-3"},
        {"1.25E+10", Kind::kNumber, "1.25E+10"},
        {"- 3", Kind::kNumber, "-3"},
        {"'it''s \\\\ \\n\\0\\%'", Kind::kString, std::string("it's \\ \n\0\\%", 11)},
        {"\"two\nlines\"", Kind::kString, "two\nlines"},
        {"'\\'; DROP TABLE t; --'", Kind::kString, "'; DROP TABLE t; --"},
        {"/* a comment */ 4", Kind::kNumber, "4"},
        {"0x41", Kind::kHex, "A"},
        {"_binary 'b'", Kind::kString, "b"},
    };
    std::string text = "CREATE TABLE t (a text, b text, c text);\n";
    // Holds pointers into forms, which must therefore not grow or move while the rows are
    // compared.
    std::vector<std::array<const Literal*, 3>> expected;
    size_t lines = 1;
    // Tested between statements and not between rows, so the text ends somewhat beyond 5 MiB, with
    // its last INSERT complete.
    while (text.size() < (5u << 20)) {
        text += "INSERT INTO t VALUES ";
        for (int r = 0; r < 1000; ++r) {
            // Counts rows across all statements. The three formulas step at different speeds so
            // that neighbours vary: row 0 takes forms 0, 1 and 2, and row 4 takes 4, 2 and 4,
            // since 4 * 7 + 2 = 30 and 30 % 13 = 4.
            const size_t k = expected.size();
            std::array<const Literal*, 3> row = {&forms[k % forms.size()],
                                                 &forms[(k / 3 + 1) % forms.size()],
                                                 &forms[(k * 7 + 2) % forms.size()]};
            text += std::string(r ? ",\n" : "") + "(" + row[0]->text + ", " + row[1]->text + "," +
                    row[2]->text + ")";
            expected.push_back(row);
        }
        text += ";\n";
    }
    // Counting from 1, this gives the line on which the next statement will start. It has to come
    // before that statement is added, and it includes the line feeds inside quoted strings.
    for (char c : text) lines += c == '\n';
    // A row that must be refused for its variable. It makes the reader report a line number after
    // megabytes of text, so that any miscount on the way shows.
    text += "INSERT INTO t VALUES (1, 2, @x);\n";

    TextSource src(text);
    DumpReader reader(src, "t");
    size_t n = 0;
    try {
        for (DumpEvent e; (e = reader.Next()) != DumpEvent::kEnd;) {
            if (e != DumpEvent::kRows) continue;
            for (SqlRow row; reader.NextRow(row); ++n) {
                // Guards the index used below, and stops the test if the reader hands out more
                // rows than were written.
                ASSERT_LT(n, expected.size());
                for (size_t i = 0; i < 3; ++i) {
                    // ASSERT ends the test at the first difference. With this many rows, one fault
                    // would otherwise be reported thousands of times.
                    ASSERT_EQ(row[i].kind, expected[n][i]->kind)
                        << n << " " << expected[n][i]->text;
                    ASSERT_EQ(row[i].bytes, expected[n][i]->bytes)
                        << n << " " << expected[n][i]->text;
                }
            }
        }
        // Reached if the reader gets to kEnd without refusing the row with @x.
        ADD_FAILURE() << "the last row's variable was taken";
    } catch (const DumpRefused& e) {
        EXPECT_EQ(e.why(), DumpRefusal::kValue);
        EXPECT_EQ(e.line(), lines);
    }
    // Every row before the refused one was handed out, none lost and none held back because of the
    // refusal.
    EXPECT_EQ(n, expected.size());
}

}  // namespace
