// A downloaded dump loads as data: what mariadb-dump writes, with the options
// people use and the heads and tails other tools write, gives the table the
// mariadb client gives (CHECKSUM TABLE) on every engine; hostile dumps are
// refused with nothing changed on the server around them; a cut-short file,
// duplicate keys and a stop end as a replay would.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "plug/catalogue/connection.h"
#include "plug/import/loader.h"
#include "plug/run/run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_db.h"

namespace {

using plug::catalogue::Connection;
using plug::import::LoadArgs;
using plug::import::LoadCounts;
using plug::import::LoadOptions;
using plug::import::RunLoad;
using plug::run::Outcome;
using testing_support::TempDir;
using testing_support::TestDb;

std::string ClientArgs() {
    const auto s = testing_support::TestServer();
    return " --no-defaults --protocol=tcp -h" + s.server + " -P" + std::to_string(s.port) + " -u" +
           s.user + (s.password.empty() ? "" : " -p" + s.password) + " ";
}

// mariadb-dump's output for table t of `db`.
std::string MariadbDump(const std::string& db, const std::string& options) {
    std::string out;
    const std::string cmd = "mariadb-dump" + ClientArgs() + options + " " + db + " t";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    std::array<char, 65536> buf;
    for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
    EXPECT_EQ(pclose(p), 0) << cmd;
    return out;
}

// The mariadb client's replay of `file` into `db`.
void ClientLoad(const std::string& db, const std::string& file) {
    const std::string cmd = "mariadb" + ClientArgs() + db + " < '" + file + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// A load's failures, as it reports them.
struct Messages : plug::run::Report {
    std::vector<std::string> lines;
    void Line(const std::string& text, bool) override { lines.push_back(text); }
};
struct Loaded {
    Outcome result;
    std::vector<std::string> messages;
};
// Our load of `file` into `db`; `local`: on a connection that offers LOAD
// DATA LOCAL (the rows' fast way), else by our INSERTs.
Loaded OurLoad(TestDb& db, const std::string& file, std::vector<std::string>* keys = nullptr,
               bool local = true) {
    Loaded l;
    auto settings = db.settings();
    settings.local_infile = local;
    Connection conn(settings);
    conn.Open();
    LoadArgs a{conn, file};
    a.options.dump_table = "t";
    a.options.deferred_keys = keys;
    Messages report;
    l.result = RunLoad(a, report, plug::run::CancelToken{});
    l.messages = std::move(report.lines);
    return l;
}

// The rows and their checksum ("db.t|sum" without the database).
std::string Checksum(TestDb& db) {
    const std::string sum = db.Rows("CHECKSUM TABLE t EXTENDED").at(0);
    return db.Scalar("SELECT COUNT(*) FROM t") + sum.substr(sum.find('|'));
}
std::string Definition(TestDb& db) { return db.Rows("SHOW CREATE TABLE t").at(0); }

// A table with every kind of value a dump carries.
void FillSource(TestDb& src, const std::string& engine) {
    src.Exec(
        "CREATE TABLE t (id int unsigned NOT NULL AUTO_INCREMENT, s varchar(200) NOT NULL "
        "DEFAULT '', n int DEFAULT NULL, d decimal(10,2) NOT NULL DEFAULT '0.00', f double, "
        "b blob, bits bit(5) DEFAULT b'101', dt datetime DEFAULT NULL, "
        "e enum('да','нет') DEFAULT 'да', c char(3) CHARACTER SET latin1, "
        "PRIMARY KEY (id), KEY s (s(20)), UNIQUE KEY nd (n, d)) ENGINE=" +
        engine + " DEFAULT CHARSET=utf8mb4 COMMENT='книги; ''и'' \\\\ всё'");
    std::string ins = "SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO'; INSERT INTO t VALUES ";
    for (int i = 0; i < 300; ++i) {
        if (i) ins += ",";
        // Row 0 keeps id 0 only under the dump's NO_AUTO_VALUE_ON_ZERO.
        ins += "(" + std::to_string(i == 7 ? 0 : i + 1) + ",'Книга \\'" + std::to_string(i) +
               "\\' \\\\ \\t \\n \\0 \" `;'," + (i % 5 ? std::to_string(i - 150) : "NULL") + "," +
               std::to_string(i) + ".25," + std::to_string(i) + "e-3," +
               (i % 3 ? "0x00FF27225C0A" + std::to_string(10 + i % 90) : "NULL") + ",b'" +
               (i % 2 ? "10011" : "0") + "','2024-03-01 04:0" + std::to_string(i % 10) + ":00','" +
               (i % 2 ? "да" : "нет") + "','a\\'z')";
    }
    src.Exec(ins);
}

// The server around the load: what a hostile file might change.
std::map<std::string, std::string> Around(TestDb& db) {
    std::map<std::string, std::string> m;
    // (The database the hostile dumps below would make: the tests beside
    // this one make and drop databases of their own meanwhile.)
    m["stolen"] =
        db.Scalar("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = 'stolen'");
    for (const char* v : {"local_infile", "general_log", "sql_mode", "default_storage_engine",
                          "max_connections", "secure_file_priv", "character_set_server"})
        m[v] = db.Scalar(std::string("SELECT @@GLOBAL.") + v);
    return m;
}

TEST(DumpLoad, RealDumpsLoadTheTableTheClientLoads) {
    TempDir dir;
    for (const char* engine : {"MyISAM", "Aria", "InnoDB"}) {
        TestDb src;
        FillSource(src, engine);
        for (const char* options :
             {"", "--skip-extended-insert", "--complete-insert", "--hex-blob", "--insert-ignore",
              "--replace", "--no-autocommit", "--compatible=ansi", "--default-character-set=cp1251",
              "--default-character-set=koi8r", "--default-character-set=cp866",
              "--default-character-set=latin1", "--default-character-set=utf8mb3",
              "--default-character-set=binary", "--skip-opt --create-options",
              "--extended-insert --net-buffer-length=4096"}) {
            SCOPED_TRACE(std::string(engine) + " " + options);
            const std::string file = dir.Write("lib.t.sql", MariadbDump(src.name(), options));
            TestDb client;
            ClientLoad(client.name(), file);
            for (const bool local : {true, false}) {
                SCOPED_TRACE(local ? "LOAD DATA LOCAL" : "INSERT");
                TestDb ours;
                const auto around = Around(ours);
                const Loaded l = OurLoad(ours, file, nullptr, local);
                ASSERT_TRUE(l.result.done()) << l.result.message;
                EXPECT_EQ(Checksum(ours), Checksum(client));
                EXPECT_EQ(Definition(ours), Definition(client));
                EXPECT_EQ(Around(ours), around);
                EXPECT_EQ(ours.Scalar("SELECT COUNT(*) FROM t WHERE id = 0"), "1");
            }
        }
    }
}

// A server without Aria (MySQL) is given a MyISAM table without Aria's own
// options for a dump's Aria table; MariaDB the table as dumped.
TEST(DumpLoad, AnAriaTableFitsAServerWithoutAria) {
    TempDir dir;
    TestDb src;
    src.Exec(
        "CREATE TABLE t (id INT PRIMARY KEY, s VARCHAR(20)) ENGINE=Aria PAGE_CHECKSUM=1 "
        "TRANSACTIONAL=1 ROW_FORMAT=PAGE COMMENT='x'");
    src.Exec("INSERT INTO t VALUES (1, 'a')");
    const std::string file = dir.Write("lib.t.sql", MariadbDump(src.name(), ""));
    plug::catalogue::FileSource in(file);
    plug::catalogue::DumpReader reader(in, "t", {});
    while (reader.Next() != plug::catalogue::DumpEvent::kCreateTable) {
    }
    for (const bool mariadb : {true, false}) {
        SCOPED_TRACE(mariadb ? "MariaDB" : "MySQL");
        plug::catalogue::TableDef def = reader.table();
        plug::import::FitToServer(def, mariadb);
        const std::string sql = def.Sql("x");
        EXPECT_NE(sql.find(mariadb ? "ENGINE=Aria" : "ENGINE=MyISAM"), std::string::npos) << sql;
        for (const char* option : {"PAGE_CHECKSUM", "TRANSACTIONAL", "ROW_FORMAT=PAGE"})
            EXPECT_EQ(sql.find(option) != std::string::npos, mariadb) << sql;
        EXPECT_NE(sql.find("COMMENT="), std::string::npos) << sql;
        TestDb ours;
        ours.Exec(def.Sql(ours.name()));
        EXPECT_EQ(ours.Scalar("SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA='" +
                              ours.name() + "' AND TABLE_NAME='t'"),
                  mariadb ? "Aria" : "MyISAM");
    }
}

// The body of a mariadb-dump (its table's statements) inside the heads and
// tails other tools write.
TEST(DumpLoad, OtherToolsHeadsAndTails) {
    TestDb src;
    FillSource(src, "MyISAM");
    const std::string dump = MariadbDump(src.name(), "");
    const size_t from = dump.find("DROP TABLE IF EXISTS");
    const size_t to = dump.find("UNLOCK TABLES;") + 15;
    ASSERT_NE(from, std::string::npos);
    const std::string body = dump.substr(from, to - from);
    TempDir dir;
    TestDb client;
    ClientLoad(client.name(), dir.Write("plain.sql", dump));
    for (const char* shape : {"mariadb-10.5.29-sandbox", "mysql-8.0.17", "mysql-8.0.22-gtid",
                              "mysqldump-10.11-mysql-5.0"}) {
        SCOPED_TRACE(shape);
        const std::string base =
            std::string(PLUG_TEST_SRC) + "/tests/catalogue/dump_shapes/" + shape;
        const std::string whole = testing_support::ReadAll(base + ".head") + body +
                                  testing_support::ReadAll(base + ".tail");
        TestDb ours;
        const Loaded l = OurLoad(ours, dir.Write("lib.t.sql", whole));
        ASSERT_TRUE(l.result.done()) << l.result.message;
        EXPECT_EQ(Checksum(ours), Checksum(client));
        // Cut short: without its closing line, or inside its rows.
        for (const std::string& cut :
             {whole.substr(0, whole.rfind("-- Dump completed")),
              whole.substr(
                  0, whole.find("INSERT INTO") + (whole.size() - whole.find("INSERT INTO")) / 2)}) {
            TestDb db;
            const Loaded c = OurLoad(db, dir.Write("lib.t.sql", cut));
            EXPECT_EQ(c.result.kind, plug::run::Outcome::Kind::kFailed);
            ASSERT_EQ(c.messages.size(), 1u);
            EXPECT_EQ(c.messages[0].rfind("Файл отклонён: дамп обрезан: lib.t.sql", 0), 0u)
                << c.messages[0];
        }
    }
}

TEST(DumpLoad, HostileDumpsChangeNothingAroundTheLoad) {
    const std::string create = "CREATE TABLE `t` (`id` int, `s` text) ENGINE=MyISAM;\n";
    TestDb victim;
    victim.Exec(
        "CREATE TABLE secrets (id int, s text) ENGINE=MyISAM;"
        "INSERT INTO secrets VALUES (1, 'пароль')");
    const std::string outfile = "/tmp/plug-hostile-" + victim.name();
    const std::vector<std::string> dumps = {
        // A string that ends elsewhere without backslash escapes: the rest
        // would run as statements of its own.
        "SET sql_mode='NO_BACKSLASH_ESCAPES';\n" + create +
            "INSERT INTO t VALUES (1,'\\'); CREATE DATABASE stolen; SELECT 1 INTO OUTFILE '" +
            outfile + "'; -- ');\n",
        // A character set in which a backslash can be a character's second byte.
        "SET NAMES gbk;\n" + create +
            "INSERT INTO t VALUES (1,'\xbf\\'); SET GLOBAL general_log=1; -- ');\n",
        // A table over another database's table.
        "SET default_storage_engine=MRG_MyISAM;\nCREATE TABLE t (id int, s text) UNION=(`" +
            victim.name() + "`.`secrets`);\nINSERT INTO t VALUES (2,'x');\n",
        "CREATE TABLE t (id int, s text) ENGINE=MRG_MyISAM UNION=(`" + victim.name() +
            "`.`secrets`);\n",
        create + "INSERT INTO t VALUES (1, LOAD_FILE('/etc/passwd'));\n",
        "SET GLOBAL local_infile=0;\n" + create,
        "/*!40101 SET NAMES utf8 */;\nDROP DATABASE `" + victim.name() + "`;\n",
    };
    TempDir dir;
    for (const std::string& d : dumps) {
        SCOPED_TRACE(d);
        TestDb db;
        const auto around = Around(db);
        const Loaded l = OurLoad(db, dir.Write("lib.t.sql", d));
        EXPECT_EQ(l.result.kind, plug::run::Outcome::Kind::kFailed);
        ASSERT_FALSE(l.messages.empty());
        EXPECT_EQ(l.messages[0].rfind(
                      "Файл отклонён: в дампе недопустимая команда; файл, строка: lib.t.sql, ", 0),
                  0u)
            << l.messages[0];
        EXPECT_EQ(Around(db), around);
        EXPECT_EQ(victim.Scalar("SELECT GROUP_CONCAT(id, s) FROM secrets"), "1пароль");
        EXPECT_FALSE(std::filesystem::exists(outfile));
    }
}

TEST(DumpLoad, DuplicateKeysEndAsAReplayEndsThem) {
    const std::string head = "CREATE TABLE t (id int PRIMARY KEY, s varchar(9)) ENGINE=InnoDB;\n";
    std::string ignore = head, replace = head;
    for (int i = 0; i < 60; ++i) {
        ignore += "INSERT IGNORE INTO t VALUES (1,'v" + std::to_string(i) + "');\n";
        replace += "REPLACE INTO t VALUES (1,'v" + std::to_string(i) + "');\n";
    }
    TempDir dir;
    for (const auto& [text, kept] :
         std::vector<std::pair<std::string, std::string>>{{ignore, "v0"}, {replace, "v59"}}) {
        TestDb db;
        const Loaded l = OurLoad(db, dir.Write("lib.t.sql", text));
        ASSERT_TRUE(l.result.done()) << l.result.message;
        EXPECT_EQ(db.Scalar("SELECT GROUP_CONCAT(s) FROM t"), kept);
    }
    TestDb db;
    const Loaded l =
        OurLoad(db, dir.Write("lib.t.sql", head + "INSERT INTO t VALUES (1,'a'),(1,'b');\n"));
    EXPECT_EQ(l.result.kind, plug::run::Outcome::Kind::kFailed);
    ASSERT_FALSE(l.messages.empty());
    EXPECT_NE(l.messages[0].find("Duplicate entry"), std::string::npos) << l.messages[0];
}

TEST(DumpLoad, KeysDeferredAndAStopEndsTheFile) {
    TempDir dir;
    std::string file;
    // MyISAM and Aria sort their disabled plain keys in place; InnoDB adds
    // them to the table.
    for (const char* engine : {"MyISAM", "Aria", "InnoDB"}) {
        SCOPED_TRACE(engine);
        TestDb src;
        FillSource(src, engine);
        file = dir.Write("lib.t.sql", MariadbDump(src.name(), ""));
        TestDb db;
        std::vector<std::string> keys;
        const Loaded l = OurLoad(db, file, &keys);
        ASSERT_TRUE(l.result.done()) << l.result.message;
        // The rows are in with their unique keys; the plain ones come later
        // and give the client's table.
        ASSERT_EQ(keys.size(), 1u);
        const bool in_place = std::string(engine) != "InnoDB";
        EXPECT_EQ(keys[0], "ALTER TABLE `" + db.name() + "`.`t` " +
                               (in_place ? "ENABLE KEYS" : "ADD KEY `s` (`s`(20))"));
        EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM t FORCE INDEX (PRIMARY) WHERE id > 0"), "299");
        if (in_place) {
            EXPECT_NE(db.Rows("SHOW INDEX FROM t WHERE Key_name = 's'").at(0).find("disabled"),
                      std::string::npos);
        }
        db.Exec(keys[0]);
        EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM t FORCE INDEX (s) WHERE s LIKE 'Книга%'"), "300");
        TestDb client;
        ClientLoad(client.name(), file);
        EXPECT_EQ(Definition(db), Definition(client));
        EXPECT_EQ(Checksum(db), Checksum(client));
    }
    // The rows are all in before the unique keys where their copy keeps the
    // rows' order (what reads them may start), after them elsewhere; a
    // caller that refuses them ends the file so.
    for (const char* engine : {"MyISAM", "Aria", "InnoDB"}) {
        SCOPED_TRACE(engine);
        TestDb src;
        FillSource(src, engine);
        const std::string dump = dir.Write("lib.t.sql", MariadbDump(src.name(), ""));
        for (const bool refuse : {false, true}) {
            TestDb db;
            std::vector<std::string> keys;
            LoadArgs a{db.conn(), dump};
            LoadOptions& o = a.options;
            o.dump_table = "t";
            o.deferred_keys = &keys;
            std::string seen;
            o.rows_in = [&] {
                seen = db.Scalar("SELECT COUNT(*) FROM t") + " rows, " +
                       db.Scalar(
                           "SELECT COUNT(*) FROM information_schema.STATISTICS WHERE "
                           "TABLE_SCHEMA = DATABASE() AND INDEX_NAME = 'PRIMARY'") +
                       " primary";
                return refuse ? plug::run::Outcome::Failed("refused") : plug::run::Outcome::Done();
            };
            Messages report;
            const Outcome r = RunLoad(a, report, plug::run::CancelToken{});
            const bool before_keys = std::string(engine) != "InnoDB";
            EXPECT_EQ(seen, std::string("300 rows, ") + (before_keys ? "0" : "1") + " primary");
            EXPECT_EQ(r.done(), !refuse) << r.message;
            if (!refuse) continue;
            EXPECT_EQ(r.message, "refused");
            EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE "
                                "TABLE_SCHEMA = DATABASE() AND INDEX_NAME = 'PRIMARY'"),
                      before_keys ? "0" : "1");
        }
    }
    {
        TestDb db;
        plug::run::CancelToken cancel;
        cancel.Cancel();
        LoadCounts counts;
        LoadArgs a{db.conn(), file};
        a.options.dump_table = "t";
        a.counts = &counts;
        Messages report;
        const Outcome r = RunLoad(a, report, cancel);
        EXPECT_TRUE(r.cancelled());
        EXPECT_TRUE(counts.stopped);
        db.conn().Exec("SELECT 1");  // free for the next file
    }
}

}  // namespace

namespace {

TEST(DumpLoad, AColumnOurScriptsReadIsAddedWhereTheDumpLacksIt) {
    plug::catalogue::ColumnDef master;
    master.name = "MasterId";
    master.type = "int";
    master.attributes = {"NOT NULL", "DEFAULT 0"};
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CREATE TABLE t (id int, s text);\nINSERT INTO t VALUES (1,'a');\n", "1|0"},
        {"CREATE TABLE t (id int, s text, MasterId int);\nINSERT INTO t VALUES (1,'a',7);\n",
         "1|7"}};
    for (const auto& [dump, expected] : cases) {
        SCOPED_TRACE(dump);
        TestDb db;
        LoadArgs a{db.conn(), dir.Write("lib.t.sql", dump)};
        a.options.dump_table = "t";
        a.options.added_columns = {master};
        Messages report;
        const Outcome r = RunLoad(a, report, plug::run::CancelToken{});
        ASSERT_TRUE(r.done()) << r.message;
        EXPECT_EQ(db.Rows("SELECT id, MasterId FROM t"), std::vector<std::string>{expected});
    }
}

}  // namespace
