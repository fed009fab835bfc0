// A dump loaded with its INSERTs spread over several connections gives the
// table one connection gives: the session SETs reach every connection in the
// file's order, the dump's table lock is left out, failures are reported on
// the calling thread, and a lost connection or a stop ends the file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plug/catalogue/connection.h"
#include "plug/import/loader.h"
#include "plug/misc/run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_db.h"

namespace {

using plug::catalogue::Connection;
using plug::import::LoadOptions;
using plug::import::LoadResult;
using plug::import::LoadScriptFile;
using testing_support::TempDir;
using testing_support::TestDb;

// A dump of table `t` as mysqldump writes one: `statements` INSERTs of 20
// rows. Statement 1's row 0 keeps its id only under the dump's
// NO_AUTO_VALUE_ON_ZERO; before the statement `names_change` the file
// switches the client's character set to latin1, so that the rows from
// there on are stored as their bytes read in latin1. `duplicate`: every
// such statement repeats its first id in its last row (the statement fails
// there, its earlier rows in).
std::string Dump(int statements, int names_change, int duplicate = 0) {
    std::string d =
        "-- MySQL dump 10.13  Distrib 5.5.62\n"
        "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\n"
        "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE */;\n"
        "/*!40101 SET NAMES utf8 */;\n"
        "/*!40101 SET SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"
        "DROP TABLE IF EXISTS `t`;\n"
        "CREATE TABLE `t` (\n  `id` int NOT NULL AUTO_INCREMENT,\n  `s` varchar(40) NOT NULL,\n"
        "  `n` int NOT NULL,\n  PRIMARY KEY (`id`),\n  KEY `n` (`n`)\n) ENGINE=MyISAM "
        "DEFAULT CHARSET=utf8;\n"
        "LOCK TABLES `t` WRITE;\n"
        "/*!40000 ALTER TABLE `t` DISABLE KEYS */;\n";
    int id = 1000;
    for (int i = 0; i < statements; ++i) {
        if (i == names_change) d += "/*!40101 SET NAMES latin1 */;\n";
        d += "INSERT INTO `t` VALUES ";
        const int first = id;
        for (int r = 0; r < 20; ++r) {
            const bool dup = duplicate && i % duplicate == duplicate - 1 && r == 19;
            const int row_id = i == 1 && r == 0 ? 0 : dup ? first : id++;
            d += std::string(r ? "," : "") + "(" + std::to_string(row_id) + ",'Книга \\'" +
                 std::to_string(i) + "\\''," + std::to_string(i * 100 + r) + ")";
        }
        d += ";\n";
    }
    d += "/*!40000 ALTER TABLE `t` ENABLE KEYS */;\n"
         "UNLOCK TABLES;\n"
         "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
         "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;\n"
         "-- Dump completed on 2024-03-01  4:00:01\n";
    return d;
}

struct Spread {
    std::vector<std::unique_ptr<Connection>> own;
    std::vector<Connection*> list;
    Spread(const TestDb& db, int n) {
        for (int i = 0; i < n; ++i) {
            own.push_back(std::make_unique<Connection>(db.settings()));
            own.back()->Open();
            list.push_back(own.back().get());
        }
    }
};

// Every failure the load reports, with whether it came on the calling thread.
struct Reported {
    std::vector<std::string> messages;
    bool elsewhere = false;
    LoadOptions Options(int spread_over, const TestDb& db, std::unique_ptr<Spread>& spread) {
        LoadOptions o;
        o.dump_table = "t";
        const std::thread::id me = std::this_thread::get_id();
        o.error = [this, me](const std::string& m) {
            if (std::this_thread::get_id() != me) elsewhere = true;
            messages.push_back(m);
        };
        if (spread_over > 0) {
            spread = std::make_unique<Spread>(db, spread_over);
            o.spread = spread->list;
        }
        return o;
    }
};

// The first column of each row, read on a connection of its own (the dump's
// SET NAMES stays on the loading one).
std::vector<std::string> Column(TestDb& db, const std::string& sql) {
    Connection c(db.settings());
    c.Open();
    auto q = c.Open(sql);
    std::vector<std::string> out;
    while (q.Next()) out.push_back(q.Str(size_t{0}));
    return out;
}
std::vector<std::string> Table(TestDb& db) {
    return Column(db, "SELECT CONCAT_WS('|', id, s, n) FROM t ORDER BY id");
}

TEST(ImportLoader, SpreadInsertsGiveTheTableOneConnectionGives) {
    TempDir dir;
    const std::string file = dir.Write("lib.t.sql", Dump(40, 25));
    TestDb one, spread;
    Reported a, b;
    std::unique_ptr<Spread> none, conns;
    const LoadResult ra = LoadScriptFile(one.conn(), file, a.Options(0, one, none));
    const LoadResult rb = LoadScriptFile(spread.conn(), file, b.Options(3, spread, conns));
    ASSERT_TRUE(ra.done()) << ra.message;
    ASSERT_TRUE(rb.done()) << rb.message;
    EXPECT_TRUE(b.messages.empty());
    const auto rows = Table(spread);
    EXPECT_EQ(rows, Table(one));
    ASSERT_EQ(rows.size(), 40u * 20u);
    // The mode the file set reached the connection of statement 1, and its
    // later change of character set that of statement 25 and after.
    EXPECT_EQ(rows.front(), "0|Книга '1'|100");
    EXPECT_EQ(Column(spread, "SELECT s FROM t WHERE n = 2419"),
              std::vector<std::string>{"Книга '24'"});
    EXPECT_EQ(Column(spread, "SELECT s FROM t WHERE n = 2500"),
              std::vector<std::string>{"ÐšÐ½Ð¸Ð³Ð° '25'"});
    // The keys are on, and no lock is left on the table for anyone else.
    EXPECT_EQ(Column(spread, "SELECT COUNT(*) FROM t FORCE INDEX (n) WHERE n = 3919"),
              std::vector<std::string>{"1"});
    Connection other(spread.settings());
    other.Open();
    other.Exec("INSERT INTO t (s, n) VALUES ('x', 1)");
}

TEST(ImportLoader, SpreadFailuresAreReportedOnTheCallingThreadAndCapped) {
    TempDir dir;
    // Every fourth statement of 40 fails at its last row: 10 failures.
    const std::string file = dir.Write("lib.t.sql", Dump(40, 100, 4));
    TestDb one, spread;
    Reported a, b;
    std::unique_ptr<Spread> none, conns;
    LoadOptions oa = a.Options(0, one, none), ob = b.Options(4, spread, conns);
    oa.max_reported = ob.max_reported = 3;
    const LoadResult ra = LoadScriptFile(one.conn(), file, oa);
    const LoadResult rb = LoadScriptFile(spread.conn(), file, ob);
    for (const LoadResult* r : {&ra, &rb}) {
        EXPECT_EQ(r->kind, plug::run::Outcome::Kind::kFailed) << r->message;
        EXPECT_EQ(r->failed, 10u);
        EXPECT_FALSE(r->stopped);  // the rest of the file still ran
    }
    EXPECT_FALSE(b.elsewhere);
    ASSERT_EQ(b.messages.size(), 4u);  // three failures and the line of the rest
    EXPECT_NE(b.messages[0].find("Duplicate"), std::string::npos) << b.messages[0];
    EXPECT_EQ(b.messages[3], plug::import::MoreErrorsLine(ob.texts, 7));
    EXPECT_EQ(Table(spread), Table(one));
}

TEST(ImportLoader, ALostSpreadConnectionOrAStopEndsTheFile) {
    TempDir dir;
    const std::string file = dir.Write("lib.t.sql", Dump(60, 100));
    {
        TestDb db;
        Reported rep;
        std::unique_ptr<Spread> conns;
        LoadOptions o = rep.Options(3, db, conns);
        db.Exec("KILL " + std::to_string(conns->list[1]->ThreadId()));
        const LoadResult r = LoadScriptFile(db.conn(), file, o);
        EXPECT_EQ(r.kind, plug::run::Outcome::Kind::kFailed);
        EXPECT_TRUE(r.stopped);
        ASSERT_FALSE(rep.messages.empty());
        EXPECT_FALSE(rep.elsewhere);
    }
    {
        TestDb db;
        Reported rep;
        std::unique_ptr<Spread> conns;
        LoadOptions o = rep.Options(3, db, conns);
        plug::run::CancelToken cancel;
        o.cancel = &cancel;
        int seen = 0;
        o.progress = [&](int) {
            if (++seen == 10) cancel.Cancel();
        };
        const LoadResult r = LoadScriptFile(db.conn(), file, o);
        EXPECT_TRUE(r.cancelled());
        EXPECT_TRUE(r.stopped);
        EXPECT_LT(std::stoi(Column(db, "SELECT COUNT(*) FROM t").at(0)), 60 * 20);
        // Each connection is free for the next file.
        for (Connection* c : conns->list) c->Exec("SELECT 1");
    }
}

}  // namespace
