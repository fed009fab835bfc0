/*
 * Replays SQL scripts against a live test server, from files and from memory, and checks what they
 * leave in the tables as well as what is reported. A run returns an Outcome (done, failed or
 * cancelled), fills a ScriptCounts, and calls back with errors and progress, which Collected
 * stores for the checks. SQL errors are reported through these, while a file that cannot be opened
 * throws. The cases go from splitting text into statements to errors, streaming of large files, a
 * real dump, a lost connection and cancelling.
 */
#include "plug/catalogue/script.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "plug/catalogue/connection.h"
#include "plug/catalogue/sql_escape.h"
#include "plug/run/errors.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_db.h"

namespace {

using namespace plug::catalogue;
using testing_support::TempDir;
using testing_support::TestDb;

std::string Fixture(const std::string& name) {
    // PLUG_TEST_SRC has to be defined by the build as the root of the source tree, so the tests do
    // not depend on the working directory.
    return std::string(PLUG_TEST_SRC) + "/tests/catalogue/scripts/" + name;
}

// Table t as "id:s|id:s|...", ordered by id and s.
std::string Rows(TestDb& db, const std::string& table = "t") {
    // Ordering by `s` as well settles rows that share an id, as the two with id 5 in comments.sql
    // do.
    auto q = db.conn().Open("SELECT id, s FROM " + SqlIdent(table) + " ORDER BY id, s");
    std::string out;
    while (q.Next()) out += (out.empty() ? "" : "|") + q.Str("id") + ":" + q.Str("s");
    return out;
}

// The callbacks made by Options() capture `this`, so the object has to outlive the run and must
// not be copied or moved in between.
struct Collected {
    std::vector<ScriptError> errors;
    std::vector<int> progress;
    ScriptOptions Options(OnScriptError mode = OnScriptError::kContinue) {
        ScriptOptions o;
        o.on_error = mode;
        o.error = [this](const ScriptError& e) { errors.push_back(e); };
        o.progress = [this](int p) { progress.push_back(p); };
        return o;
    }
};

TEST(ScriptTest, ReplaysTheTrickyCases) {
    struct Case {
        const char* file;
        const char* rows;
        uint64_t executed;
    } cases[] = {
        {"quotes.sql",
         "1:semi;colon|2:double;quoted|3:it's; \"x\"|4:it's;|5:say \"hi\";|6:back\\|"
         "7:-- not a comment;|8:# nor this;|9:/* nor; this */|10:from `odd;name`",
         7},
        {"comments.sql", "1:a|2:b|3:c|5:minus minus|5:x", 4},
        {"conditional.sql", "1:maria; only|3:one;two", 10},
        {"lines.sql", "1:multi\r\nline|2:b|3:no delimiter at the end", 3},
        {"delimiter.sql", "1:p;|2:q;|3:f;", 6},
        {"backslash_mode.sql", "1:ends in \\|2:c:\\dir\\|3:escaped ' quote", 6},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file);
        TestDb db;
        Collected c;
        ScriptCounts r;
        // The fixtures create table `t` themselves, so each one gets an empty database.
        const plug::run::Outcome o = RunScriptFile(db.conn(), Fixture(k.file), c.Options(), &r);
        for (const auto& e : c.errors)
            ADD_FAILURE() << "statement " << e.statement << " line " << e.line << ": " << e.message
                          << "\n"
                          << e.text;
        EXPECT_TRUE(o.done()) << o.message;
        EXPECT_EQ(r.failed, 0u);
        EXPECT_FALSE(r.stopped);
        EXPECT_EQ(r.executed, k.executed);
        EXPECT_EQ(Rows(db), k.rows);
        // An ASSERT, because front() and back() of an empty vector are undefined.
        ASSERT_FALSE(c.progress.empty());
        EXPECT_EQ(c.progress.front(), 0);
        EXPECT_EQ(c.progress.back(), 100);
        // Progress may repeat a value but not go back.
        EXPECT_TRUE(std::is_sorted(c.progress.begin(), c.progress.end()));
    }
}

TEST(ScriptTest, FailingStatementsAreReportedThenSkippedOrStopTheReplay) {
    {
        TestDb db;
        Collected c;
        ScriptCounts r;
        const plug::run::Outcome o =
            RunScriptFile(db.conn(), Fixture("errors.sql"), c.Options(), &r);
        EXPECT_EQ(Rows(db), "1:one|2:two");
        // A statement that fails counts as executed too: five were sent, and two of them are in
        // `failed`.
        EXPECT_EQ(r.executed, 5u);
        EXPECT_EQ(r.failed, 2u);
        // Having run to the end does not make it a success. With kContinue the outcome is still
        // failed, and `stopped` stays false.
        EXPECT_TRUE(o.failed());  // the first failure's message
        EXPECT_NE(o.message.find("Duplicate entry"), std::string::npos) << o.message;
        EXPECT_FALSE(r.stopped);
        EXPECT_FALSE(r.unfinished);
        ASSERT_EQ(c.errors.size(), 2u);
        // Statements, lines and columns are counted from 1.
        EXPECT_EQ(c.errors[0].statement, 3u);
        EXPECT_EQ(c.errors[0].line, 3u);
        EXPECT_EQ(c.errors[0].column, 1u);
        EXPECT_EQ(c.errors[0].code, 1062u);
        EXPECT_NE(c.errors[0].message.find("Duplicate entry"), std::string::npos);
        // The text is the statement alone, without its delimiter.
        EXPECT_EQ(c.errors[0].text, "INSERT INTO t VALUES (1, 'duplicate')");
        EXPECT_EQ(c.errors[1].statement, 4u);
        EXPECT_EQ(c.errors[1].code, 1146u);
        EXPECT_NE(c.errors[1].message.find("nosuch"), std::string::npos);
        EXPECT_EQ(c.progress.back(), 100);
    }
    {
        TestDb db;
        Collected c;
        ScriptCounts r;
        const plug::run::Outcome o =
            RunScriptFile(db.conn(), Fixture("errors.sql"), c.Options(OnScriptError::kStop), &r);
        // Row 2 comes after the failing statement, so its absence shows that nothing more was
        // sent.
        EXPECT_EQ(Rows(db), "1:one");
        // The third is the one that failed; it is counted before the replay stops.
        EXPECT_EQ(r.executed, 3u);
        EXPECT_EQ(r.failed, 1u);
        EXPECT_TRUE(r.stopped);
        EXPECT_TRUE(o.failed());
        ASSERT_EQ(c.errors.size(), 1u);
        EXPECT_EQ(c.errors[0].code, 1062u);
    }
}

TEST(ScriptTest, UnterminatedQuoteOrCommentRunsWhatComesBeforeThenNamesThePosition) {
    struct Case {
        const char* file;
        const char* what;
        uint64_t line, column;
    } cases[] = {
        {"unterminated_string.sql", "Unterminated string", 3, 26},
        {"unterminated_comment.sql", "Unterminated comment", 3, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file);
        TestDb db;
        Collected c;
        ScriptCounts r;
        const plug::run::Outcome o = RunScriptFile(db.conn(), Fixture(k.file), c.Options(), &r);
        EXPECT_EQ(Rows(db), "1:ok");
        // The open statement is not sent, so it is missing from `executed` but counts in `failed`.
        EXPECT_EQ(r.executed, 2u);
        EXPECT_EQ(r.failed, 1u);
        EXPECT_TRUE(r.unfinished);
        EXPECT_TRUE(o.failed());
        ASSERT_EQ(c.errors.size(), 1u);
        const ScriptError& e = c.errors[0];
        // Code 0 marks an error found while reading the script, not one from the server.
        EXPECT_EQ(e.code, 0u);
        EXPECT_EQ(e.line, k.line);
        EXPECT_EQ(e.column, k.column);
        // rfind from position 0 asks whether the message starts with this text.
        EXPECT_EQ(e.message.rfind(k.what, 0), 0u) << e.message;
        EXPECT_NE(e.message.find("line " + std::to_string(k.line) + ", column " +
                                 std::to_string(k.column)),
                  std::string::npos)
            << e.message;
    }
    // The same from memory, with an open conditional comment and an open name.
    for (const char* text : {"SELECT 1;\n/*!40101 SET @x=1;\n", "SELECT 1;\nSELECT `a;\n"}) {
        TestDb db;
        Collected c;
        ScriptCounts r;
        const plug::run::Outcome o = RunScriptText(db.conn(), text, c.Options(), &r);
        EXPECT_EQ(r.executed, 1u);
        EXPECT_TRUE(r.unfinished);
        EXPECT_TRUE(o.failed());
        ASSERT_EQ(c.errors.size(), 1u);
        EXPECT_EQ(c.errors[0].line, 2u);
        EXPECT_NE(c.errors[0].message.find("Unterminated"), std::string::npos);
    }
}

TEST(ScriptTest, BinaryGarbageGivesErrorsNotACrash) {
    TestDb db;
    // The seed is fixed and the generator's sequence is set by the standard, so the junk is the
    // same on each run.
    std::mt19937 rng(5);
    std::string junk;
    for (int i = 0; i < 300000; ++i) junk += static_cast<char>(rng() & 0xff);
    // Sprinkle delimiters so that many statements reach the server.
    for (size_t i = 0; i < junk.size(); i += 997) junk[i] = ';';
    TempDir dir;
    std::string file = dir.Write("junk.sql", junk);
    Collected c;
    ScriptCounts r;
    const plug::run::Outcome o = RunScriptFile(db.conn(), file, c.Options(), &r);
    EXPECT_GT(r.failed, 0u);
    EXPECT_TRUE(o.failed());
    // `failed` can exceed `executed` by one at the most, for an unfinished statement at the end
    // that was not sent.
    EXPECT_LE(r.failed, r.executed + (r.unfinished ? 1 : 0));
    EXPECT_EQ(c.errors.size(), r.failed);
    // With kContinue, errors in the SQL do not end the replay, however many there are.
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(db.Scalar("SELECT 7"), "7");
}

// A generated script larger than the read buffer, with statements and strings
// that straddle its boundaries and one statement longer than the buffer.
TEST(ScriptTest, StreamsAFileLargerThanItsBuffer) {
    TestDb db;
    TempDir dir;
    std::string path = (dir.path() / "big.sql").string();
    std::ofstream out(path, std::ios::binary);
    out << "/*M!999999\\- enable the sandbox mode */ \n"
           "CREATE TABLE t (id INT PRIMARY KEY, s MEDIUMTEXT);\n";
    // The sums are kept while the file is written and compared with the server's own at the end,
    // so a lost, doubled or cut value shows without storing the values.
    int64_t expected_sum = 0;
    uint64_t expected_len = 0;
    int id = 0;
    std::mt19937 rng(7);
    auto value = [&](size_t len) {
        std::string v;
        // Picks from twelve characters, nearly all of which matter to a splitter: the delimiter,
        // both quotes, the backslash, and parts of comment marks.
        for (size_t i = 0; i < len; ++i) v += "ab;c'\"\\-#/*x"[rng() % 12];
        return v;
    };
    for (int stmt = 0; stmt < 400; ++stmt) {
        out << "INSERT INTO t VALUES ";
        int rows = 1 + static_cast<int>(rng() % 40);
        for (int r = 0; r < rows; ++r) {
            std::string v = value(rng() % 400);
            ++id;
            expected_sum += id;
            expected_len += v.size();
            out << (r ? ",\n" : "") << "(" << id << "," << SqlDumpString(v) << ")";
        }
        // One statement in seven ends with CR LF and is followed by a comment that holds a
        // semicolon, which must not end a statement.
        out << (stmt % 7 == 0 ? ";\r\n-- a comment; here\n" : ";\n");
    }
    // One statement of about 2.5 MB.
    std::string huge = value(2500000);
    ++id;
    expected_sum += id;
    expected_len += huge.size();
    out << "INSERT INTO t VALUES (" << id << "," << SqlDumpString(huge) << ");\n";
    // The value ';' has to survive while ';;' is the delimiter. The last line sets the delimiter
    // back.
    out << "DELIMITER ;;\nINSERT INTO t VALUES (" << ++id << ",';')\n;;\nDELIMITER ;\n";
    expected_sum += id;
    expected_len += 1;
    // Flushes the file; without it the replay could miss the end of the script.
    out.close();

    Collected c;
    ScriptCounts r;
    const plug::run::Outcome o = RunScriptFile(db.conn(), path, c.Options(), &r);
    for (const auto& e : c.errors) ADD_FAILURE() << e.line << ": " << e.message;
    EXPECT_TRUE(o.done()) << o.message;
    // The CREATE, 400 INSERTs, the huge one and the one under ';;' make 403. DELIMITER lines are
    // not sent and do not count.
    EXPECT_EQ(r.executed, 403u);
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM t"), std::to_string(id));
    EXPECT_EQ(db.Scalar("SELECT SUM(id) FROM t"), std::to_string(expected_sum));
    EXPECT_EQ(db.Scalar("SELECT SUM(LENGTH(s)) FROM t"), std::to_string(expected_len));
    EXPECT_EQ(c.progress.back(), 100);
    // Reports have to come while the file is read, not just at its start and end.
    EXPECT_GT(c.progress.size(), 10u);
}

TEST(ScriptTest, LoadsWhatMariadbDumpWrites) {
    TestDb src;
    // The values hold quotes, comment marks, a backslash and bytes that are not text, and the
    // trigger and the procedure have semicolons inside their bodies. The trigger is created after
    // the rows are inserted, so they are stored without its extra ';'.
    src.Exec(
        "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, s VARCHAR(100), b BLOB) "
        "DEFAULT CHARSET=utf8mb4;"
        "INSERT INTO t VALUES (1,'a;b''c\"d\\\\e',x'00ff3b27'),(2,'Ёж -- x /* y */ #z',NULL),"
        "(3,'😀\\n\\r\\t',x'5c');"
        "CREATE TABLE svauthoraliase (AliaseId INT AUTO_INCREMENT PRIMARY KEY, BadId INT, "
        "GoodId INT) ENGINE=MyISAM;"
        "INSERT INTO svauthoraliase VALUES (1,10,40),(2,20,40);"
        "CREATE VIEW v AS SELECT id, s FROM t;"
        "CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW BEGIN "
        "SET NEW.s = CONCAT(NEW.s, ';'); END;"
        "CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END");
    const auto server = testing_support::TestServer();
    TempDir dir;
    std::string dump = (dir.path() / "dump.sql").string();
    // --no-defaults keeps option files of the machine from changing the dump.
    std::string cmd = "mariadb-dump --no-defaults --protocol=tcp -h" + server.server + " -P" +
                      std::to_string(server.port) + " -u" + server.user +
                      " --routines --triggers " + src.name() + " > " + dump;
    // An ASSERT, since without a dump the rest would have nothing to test.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ASSERT_EQ(testing_support::ReadAll(dump).rfind("/*M!999999\\- enable the sandbox mode */", 0),
              0u);

    TestDb dst;
    Collected c;
    ScriptCounts r;
    const plug::run::Outcome o =
        RunScriptFile(dst.conn(), dump, c.Options(OnScriptError::kStop), &r);
    for (const auto& e : c.errors) ADD_FAILURE() << e.line << ": " << e.message << "\n" << e.text;
    EXPECT_TRUE(o.done()) << o.message;
    EXPECT_FALSE(r.stopped);
    EXPECT_GT(r.executed, 20u);
    auto all = [](TestDb& db) {
        auto q = db.conn().Open("SELECT id, s, HEX(b) h FROM t ORDER BY id");
        std::string out;
        while (q.Next()) out += q.Str("id") + "|" + q.Str("s") + "|" + q.Str("h") + "\n";
        return out;
    };
    // Equal text also shows that the trigger was not in force while the rows were loaded;
    // otherwise each `s` would have gained a ';'.
    EXPECT_EQ(all(dst), all(src));
    EXPECT_EQ(dst.Scalar("SELECT GROUP_CONCAT(BadId, '>', GoodId) FROM svauthoraliase"),
              "10>40,20>40");
    EXPECT_EQ(dst.Scalar("SELECT COUNT(*) FROM v"), "3");
    dst.Exec("INSERT INTO t (id, s) VALUES (9, 'x')");
    // The trigger came over with its body whole: 'x' is stored as 'x;'.
    EXPECT_EQ(dst.Scalar("SELECT s FROM t WHERE id=9"), "x;");
    dst.Exec("CALL p()");
    // The session is as the dump's footer leaves it.
    EXPECT_EQ(dst.Scalar("SELECT @@character_set_client"), "utf8mb4");
}

TEST(ScriptTest, AServerGoingAwayEndsTheReplayWithItsMessage) {
    TestDb db;
    Connection victim(db.settings());
    // Connects now, because the thread id has to be known before the killer is started.
    victim.Open();
    unsigned long id = victim.ThreadId();
    // Half a second lets the replay get as far as SLEEP(30), so the connection is cut while a
    // statement runs.
    std::thread killer =
        testing_support::KillConnectionLater(db.settings(), id, std::chrono::milliseconds(500));
    Collected c;
    auto start = std::chrono::steady_clock::now();
    ScriptCounts r;
    const plug::run::Outcome o = RunScriptText(
        victim, "SELECT 1;\nSELECT SLEEP(30);\nSELECT 2;\nSELECT 3;\n", c.Options(), &r);
    // Joined before the checks: a failing ASSERT leaves the function, and destroying a thread that
    // is still joinable ends the process.
    killer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The mode is kContinue, yet the replay stops, as nothing more can be sent on a lost
    // connection. SELECT 2 and SELECT 3 add no errors of their own.
    EXPECT_TRUE(r.stopped);
    EXPECT_TRUE(o.failed());
    ASSERT_EQ(c.errors.size(), 1u);
    EXPECT_EQ(c.errors[0].statement, 2u);
    EXPECT_FALSE(c.errors[0].message.empty());
    // A DbError is built from the code alone, to let its own test decide which codes mean a lost
    // connection.
    EXPECT_TRUE(DbError(c.errors[0].code, "", "").ConnectionLost()) << c.errors[0].code;
}

TEST(ScriptTest, CancelEndsTheReplayAfterTheRunningStatement) {
    TestDb db;
    plug::run::CancelToken cancel;
    ScriptOptions options;
    // Held by pointer, so the token has to live until the run is over.
    options.cancel = &cancel;
    int seen = 0;
    options.progress = [&](int) {
        // The first report lets the replay begin and the second cancels it from inside the
        // callback, on the same connection's run.
        if (++seen == 2) cancel.Cancel();
    };
    ScriptCounts r;
    const plug::run::Outcome o =
        RunScriptText(db.conn(),
                      "CREATE TABLE t (id INT, s TEXT); INSERT INTO t VALUES (1,'a'); "
                      "INSERT INTO t VALUES (2,'b'); INSERT INTO t VALUES (3,'c');",
                      options, &r);
    EXPECT_TRUE(o.cancelled());
    EXPECT_TRUE(r.stopped);
    // Not an exact count, since how many reports come for a statement is not settled here; less
    // than 4 shows that the script was cut short.
    EXPECT_LT(r.executed, 4u);
}

TEST(ScriptTest, AMissingFileThrows) {
    TestDb db;
    // Options and counts can both be left out. The exception takes the place of an Outcome, as no
    // replay began.
    EXPECT_THROW(RunScriptFile(db.conn(), "/nonexistent/dump.sql"), plug::FileIoError);
}

}  // namespace
