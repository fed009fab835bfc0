/*
 * Runs the database connection wrapper against a live test server, covering opening, errors,
 * reading results and texts of several statements. TestDb supplies a database with an open
 * connection; Exec gives back a row count, while Open and OpenStreaming give a query that is
 * advanced with Next() before its columns are read by name. Failures arrive as DbError with the
 * server's code and message. A streaming query occupies its connection until it is destroyed,
 * while a plain one leaves it free. A "use" statement changes the default database for whatever
 * follows on that connection, so later statements there name their database explicitly.
 */
#include "plug/catalogue/connection.h"

#include <gtest/gtest.h>

#include "plug/catalogue/sql_escape.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_db.h"

namespace {

using plug::catalogue::Connection;
using plug::catalogue::ConnectionSettings;
using plug::catalogue::DbError;
using testing_support::TestDb;

TEST(ConnectionSettingsTest, DefaultsAreTheLocalServerAsRoot) {
    ConnectionSettings s;
    EXPECT_EQ(s.server, "127.0.0.1");
    EXPECT_EQ(s.port, 3306);
    EXPECT_EQ(s.user, "root");
    EXPECT_EQ(s.password, "");
    EXPECT_EQ(s.charset, "utf8mb4");
    // Only the presence of a limit is fixed here, not its length.
    EXPECT_GT(s.read_timeout, 0u);
}

TEST(ConnectionTest, OpensOnItsDefaultDatabaseWithUtf8mb4) {
    TestDb db;
    Connection& c = db.conn();
    EXPECT_TRUE(c.IsOpen());
    EXPECT_EQ(c.CurrentDatabase(), db.name());
    EXPECT_EQ(c.CharacterSet(), "utf8mb4");
    // Asks the server for its side of the setting; the line above reads it through the connection
    // object. Text is garbled if the two disagree.
    EXPECT_EQ(db.Scalar("SELECT @@character_set_client"), "utf8mb4");
    c.Exec("CREATE TABLE t (s VARCHAR(20))");
    c.Exec("INSERT INTO t VALUES ('Ёжик 😀')");
    // The emoji takes four bytes in UTF-8, which MySQL's older three-byte utf8 can't store, so
    // this would fail with a narrower character set.
    EXPECT_EQ(db.Scalar("SELECT s FROM t"), "Ёжик 😀");

    c.Close();
    EXPECT_FALSE(c.IsOpen());
    c.Reopen();
    EXPECT_TRUE(c.IsOpen());
    // The table name carries no database, so this also shows that the new session has the default
    // database selected again.
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM t"), "1");
}

TEST(ConnectionTest, FailuresCarryTheServersMessage) {
    TestDb db;
    // A wrong password.
    ConnectionSettings bad = db.settings();
    bad.password = "wrong";
    try {
        Connection c(bad);
        c.Open();
        // FAIL() returns from the test and throws nothing, so the handler below can't swallow it.
        FAIL() << "connected with a wrong password";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), 1045u);
        EXPECT_NE(std::string(e.what()).find("Access denied"), std::string::npos) << e.what();
    }
    // A default database that does not exist.
    ConnectionSettings missing = db.settings();
    // Built from this test's own database name, so that it doesn't hit a database that exists.
    missing.database = db.name() + "_missing";
    try {
        Connection c(missing);
        c.Open();
        FAIL() << "connected to a missing database";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), 1049u);
        EXPECT_NE(std::string(e.what()).find("Unknown database"), std::string::npos);
    }
    // No server at all.
    ConnectionSettings none = db.settings();
    none.port = 1;
    try {
        Connection c(none);
        c.Open();
        FAIL() << "connected to port 1";
    } catch (const DbError& e) {
        // The exact code isn't fixed; what counts is that an unreachable server is classed as a
        // lost connection, unlike a rejected login or a syntax error.
        EXPECT_TRUE(e.ConnectionLost()) << e.code() << " " << e.what();
        EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
    }
    // A bad statement.
    try {
        db.conn().Exec("SELEKT 1");
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), 1064u);
        EXPECT_NE(std::string(e.what()).find("SELEKT"), std::string::npos);
    }
    // The connection stays usable after a failing statement.
    EXPECT_EQ(db.Scalar("SELECT 2"), "2");
}

TEST(QueryTest, ReadsRowsByColumnNameWithoutRegardToCase) {
    TestDb db;
    db.Exec(
        "CREATE TABLE svbook (BookId INT, Title VARCHAR(50), filesize INT NULL);"
        "INSERT INTO svbook VALUES (1,'One',10),(2,'Two',NULL),(3,'Three',30)");
    auto q = db.conn().Open("SELECT BookId, Title, filesize FROM svbook ORDER BY bookid");
    EXPECT_EQ(q.RowCount(), 3u);
    EXPECT_EQ(q.Columns(), (std::vector<std::string>{"BookId", "Title", "filesize"}));
    ASSERT_TRUE(q.Next());
    EXPECT_EQ(q.Int("bookid"), 1);
    EXPECT_EQ(q.Str("TITLE"), "One");
    EXPECT_EQ(q.Int("FileSize"), 10);
    ASSERT_TRUE(q.Next());
    // A NULL reads as an empty string through Str and as the caller's fallback through Int, so
    // only IsNull tells it apart from a real empty value.
    EXPECT_TRUE(q.IsNull("filesize"));
    EXPECT_EQ(q.Str("filesize"), "");
    EXPECT_EQ(q.Int("filesize", -1), -1);
    // Text that isn't a number throws and doesn't read as 0; an unknown column throws too, so a
    // misspelt name can't pass for an empty value.
    EXPECT_THROW(q.Int("title"), DbError);
    EXPECT_THROW(q.Str("nosuch"), DbError);
    EXPECT_TRUE(q.HasColumn("TITLE"));
    EXPECT_FALSE(q.HasColumn("nosuch"));
    ASSERT_TRUE(q.Next());
    EXPECT_EQ(q.Str("bookid"), "3");
    EXPECT_FALSE(q.Next());
    // Calling Next() again after the end is allowed and stays false.
    EXPECT_FALSE(q.Next());

    // Other statements run on the connection while a query is being read.
    auto again = db.conn().Open("SELECT bookid FROM svbook ORDER BY bookid");
    int n = 0;
    // This works because Open has already fetched the whole result, as RowCount() before the first
    // Next() shows above. The updates therefore can't disturb the rows being read.
    while (again.Next()) {
        db.conn().Exec("UPDATE svbook SET filesize=filesize+1 WHERE bookid=" +
                       plug::catalogue::SqlInt(again.Int("bookid")));
        ++n;
    }
    EXPECT_EQ(n, 3);
    // 10+1 and 30+1 make 42. The NULL stays NULL when 1 is added, and SUM skips it.
    EXPECT_EQ(db.Scalar("SELECT SUM(filesize) FROM svbook"), "42");

    // An empty result and a statement without one.
    auto none = db.conn().Open("SELECT * FROM svbook WHERE bookid > 100");
    EXPECT_EQ(none.RowCount(), 0u);
    EXPECT_FALSE(none.Next());
    auto upd = db.conn().Open("UPDATE svbook SET title=title");
    // A statement that returns no rows may go through Open as well: HasResult() tells it from an
    // empty result, and Next() is simply false.
    EXPECT_FALSE(upd.HasResult());
    EXPECT_FALSE(upd.Next());
}

// The table is filled from seq_1_to_5000, which MariaDB's Sequence engine provides, so the test
// needs that engine on the server.
TEST(QueryTest, StreamsLargeResults) {
    TestDb db;
    db.Exec(
        "CREATE TABLE n (i INT);"
        "INSERT INTO n SELECT seq FROM seq_1_to_5000");
    {
        auto q = db.conn().OpenStreaming("SELECT i FROM n ORDER BY i");
        int64_t sum = 0;
        while (q.Next()) sum += q.Int("I");
        EXPECT_EQ(sum, 5000 * 5001 / 2);
        // Checked after the loop, because a streamed result's row count is complete only once its
        // last row has been read.
        EXPECT_EQ(q.RowCount(), 5000u);
    }
    {
        // Closed early: the rest is read and discarded, the connection is free.
        auto q = db.conn().OpenStreaming("SELECT i FROM n");
        ASSERT_TRUE(q.Next());
        // Unread rows are still waiting on the connection, so another statement is refused until q
        // is destroyed at the end of this block.
        EXPECT_THROW(db.conn().Exec("SELECT 1"), DbError);
    }
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM n"), "5000");
}

TEST(ConnectionTest, ExecReturnsAffectedRows) {
    TestDb db;
    Connection& c = db.conn();
    EXPECT_EQ(c.Exec("CREATE TABLE t (id INT PRIMARY KEY, v INT)"), 0u);
    EXPECT_EQ(c.Exec("INSERT INTO t VALUES (1,1),(2,2),(3,3)"), 3u);
    // Row 3 already exists and is skipped by IGNORE, so only row 4 counts.
    EXPECT_EQ(c.Exec("INSERT IGNORE INTO t VALUES (3,3),(4,4)"), 1u);
    EXPECT_EQ(c.Exec("UPDATE t SET v=v+1 WHERE id>=3"), 2u);
    EXPECT_EQ(c.Exec("UPDATE t SET v=v WHERE id>=3"), 0u);  // rows changed, not matched
    EXPECT_EQ(c.Exec("DELETE FROM t WHERE id<3"), 2u);
    c.Exec("CREATE TABLE a (id INT AUTO_INCREMENT PRIMARY KEY, x INT)");
    c.Exec("INSERT INTO a VALUES (NULL, 5)");
    c.Exec("INSERT INTO a VALUES (NULL, 6)");
    EXPECT_EQ(c.LastInsertId(), 2u);
}

TEST(ConnectionTest, ListsTheTablesOfADatabase) {
    TestDb db;
    EXPECT_TRUE(db.conn().Tables().empty());
    db.Exec("CREATE TABLE svbook (i INT); CREATE TABLE `Odd name` (i INT)");
    auto tables = db.conn().Tables();
    // The order of the list isn't relied on. By bytes, the capital O sorts before the small s.
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, (std::vector<std::string>{"Odd name", "svbook"}));

    // Another database by name, also one that needs quoting.
    TestDb other;
    other.Exec("CREATE TABLE x (i INT)");
    EXPECT_EQ(db.conn().Tables(other.name()), (std::vector<std::string>{"x"}));
    // The backtick has to be escaped as part of the name; no such database exists, and that must
    // be an error, not an empty list.
    EXPECT_THROW(db.conn().Tables(db.name() + "`nosuch"), DbError);
}

TEST(ConnectionTest, RunsMultiStatementTexts) {
    TestDb db;
    Connection& c = db.conn();
    c.Exec("CREATE TABLE d (pos INT, done CHAR(1))");
    c.Exec("INSERT INTO d VALUES (5,'1'),(1,'1'),(7,'0'),(3,'1')");
    // The restore's renumbering: a user variable set and used in one text.
    EXPECT_EQ(c.Exec("SET @a:=100;\r\nupdate d set pos=@a:=(@a+10) where done=\"1\" order by pos;"),
              3u);
    auto q = c.Open("SELECT pos FROM d ORDER BY pos");
    std::vector<int64_t> got;
    while (q.Next()) got.push_back(q.Int("pos"));
    // The rows with done=1 are renumbered in the order 1, 3, 5 to 110, 120, 130, while 7 has
    // done=0 and keeps its place. The count of 3 above belongs to the last statement of the text,
    // not to the SET.
    EXPECT_EQ(got, (std::vector<int64_t>{7, 110, 120, 130}));

    // "use" then "show tables": the result set of the second statement.
    TestDb other;
    other.Exec("CREATE TABLE svrating (i INT)");
    auto t = c.Open("use " + plug::catalogue::SqlIdent(other.name()) + ";\r\nshow tables");
    EXPECT_EQ(t.RowCount(), 1u);
    ASSERT_TRUE(t.Next());
    // Read by position, since the server builds this column's name from the database name.
    EXPECT_EQ(t.Str(size_t{0}), "svrating");
    EXPECT_EQ(c.CurrentDatabase(), other.name());

    // A failing statement in the middle stops the text there.
    EXPECT_THROW(c.Exec("USE " + plug::catalogue::SqlIdent(db.name()) +
                        "; INSERT INTO d VALUES (1,'x'); SELEKT; INSERT INTO d VALUES (2,'y')"),
                 DbError);
    // Four rows plus the one inserted before SELEKT. What ran before the error stays, and the
    // insert after it never runs.
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM " + plug::catalogue::SqlIdent(db.name()) + ".d"),
              "5");
    // The connection is in sync again.
    EXPECT_EQ(db.Scalar("SELECT 1"), "1");
}

}  // namespace
