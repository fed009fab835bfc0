// A backup file is read as data: a real backup with a hostile twist is
// refused before anything runs and the server around it stays as it was; a
// real backup stages the very tables the mariadb client's replay of it makes;
// a backup cut after any of its lines is whole only where its layout says so.
#include <cstdlib>
#include <regex>

#include "plug/userdata/backup_reader.h"
#include "plug/userdata/restore.h"
#include "tests/userdata/fixture.h"

namespace userdata_test {
namespace {

using plug::catalogue::SqlString;
using testing_support::ReadAll;
using Text = ud::BackupText;

// Library A with definitions of every kind the server reports for a personal
// table (foreign keys, CHECK constraints, JSON, generated columns, an
// expression default, a partitioning, a prefix key) and values of every kind.
void FillRich(World& w) {
    w.FillA();
    for (const auto* db : {&w.a, &w.b})
        w.Exec("INSERT INTO " + w.T(db->library, "svbook") + " (bookid) VALUES (1),(2),(3),(100)");
    auto A = [&](const char* t) { return w.T(w.a.library, t); };
    w.Exec("ALTER TABLE " + A("svrating") +
           " ADD CONSTRAINT rating_book FOREIGN KEY (bookid) REFERENCES svbook (bookid)"
           " ON DELETE CASCADE, ADD CONSTRAINT rating_range CHECK (rating BETWEEN 0 AND 10)");
    w.Exec("ALTER TABLE " + A("svuserkeyword") +
           " ADD KEY kw (keyword(10)) PARTITION BY KEY (bookid) PARTITIONS 3");
    // Rows for several INSERTs, with quotes, back-slashes and line ends.
    w.Exec("INSERT INTO " + A("svuserkeyword") +
           " SELECT 1000 + seq, CONCAT('ключ '' ', seq, ' \\\\ \\n', REPEAT('x', seq MOD 50))"
           " FROM seq_1_to_3000");
    w.Exec(
        "ALTER TABLE " + A("svuserprim") +
        " ADD COLUMN extra JSON NULL, ADD COLUMN twice INT AS (bookid * 2) VIRTUAL,"
        " ADD COLUMN shout VARCHAR(300) AS (UPPER(LEFT(prim, 300))) STORED,"
        " ADD COLUMN added DATETIME DEFAULT (CURRENT_TIMESTAMP + INTERVAL 1 DAY),"
        " ADD COLUMN f FLOAT NULL, ADD COLUMN bits BIT(12) NULL, ADD COLUMN blb BLOB NULL,"
        " ADD COLUMN en ENUM('a','б') NULL, ADD COLUMN yr YEAR NULL,"
        " ADD COLUMN ts TIMESTAMP(2) NULL DEFAULT NULL,"
        " ADD COLUMN low VARCHAR(20) AS (CAST(CONVERT(CONCAT(bookid, 'x') USING latin1) AS CHAR(20)"
        " CHARSET utf8mb4) COLLATE utf8mb4_bin) VIRTUAL");
    w.Exec("UPDATE " + A("svuserprim") +
           " SET extra='{\"a\": [1, \"б\"]}', f=0.1234567, bits=b'101010101010',"
           " blb=X'00FF275C0A0D1A', en='б', yr=2155, ts='2030-01-01 00:00:00.50' WHERE bookid<5");
    w.Exec("ALTER TABLE " + A("svnews") +
           " ADD CONSTRAINT news_crit FOREIGN KEY (critid) REFERENCES svnewsname (critid)");
}

// The tables of a backup in `database` as "table|rows|checksum|definition",
// the definition without its AUTO_INCREMENT counter or the database of a
// foreign key's parent.
std::vector<std::string> Tables(World& w, const std::string& database) {
    static const std::regex counter(" AUTO_INCREMENT=[0-9]+"), parent("REFERENCES `[^`]+`\\.`");
    std::vector<std::string> out;
    for (auto t : ud::BackupTables()) {
        const std::string table = w.T(database, t);
        const std::string sum = w.Rows("CHECKSUM TABLE " + table + " EXTENDED").at(0);
        auto q = w.conn().Open("SHOW CREATE TABLE " + table);
        EXPECT_TRUE(q.Next()) << table;
        const std::string definition =
            std::regex_replace(std::regex_replace(q.Str(1), counter, ""), parent, "REFERENCES `");
        out.push_back(std::string(t) + "|" + w.Scalar("SELECT COUNT(*) FROM " + table) +
                      sum.substr(sum.find('|')) + "|" + definition);
    }
    return out;
}

TEST(BackupFile, ARealBackupStagesTheTablesTheClientReplayMakes) {
    World w;
    FillRich(w);
    const std::string file = w.dir.str() + "a.sql";
    ASSERT_TRUE(w.Backup(w.a, file));

    // The mariadb client replays the file as it is, but for the staging
    // database's name in its head (a database of this test's own).
    const std::string peer = testing_support::UniqueDbName("p");
    std::string text = ReadAll(file);
    for (int i = 0; i < 3; ++i) {
        const size_t at = text.find("importtmp");
        ASSERT_LT(at, 200u);
        text.replace(at, 9, "`" + peer + "`");
    }
    const auto s = testing_support::TestServer();
    const std::string command = "mariadb --no-defaults --protocol=tcp -h" + s.server + " -P" +
                                std::to_string(s.port) + " -u" + s.user +
                                (s.password.empty() ? "" : " -p" + s.password) + " < '" +
                                w.dir.Write("peer.sql", text) + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<std::string> expected = Tables(w, peer);
    w.Exec("DROP DATABASE " + plug::catalogue::SqlIdent(peer));
    ASSERT_EQ(expected.size(), 9u);

    // Ours, by LOAD DATA LOCAL and by our INSERTs: the staging database as it
    // stands when the file is read (the group merge is the first step after).
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local ? "LOAD DATA LOCAL" : "INSERT");
        auto settings = w.db.settings();
        settings.local_infile = local;
        settings.multi_statements = false;
        Connection conn(settings);
        conn.Open();
        std::vector<std::string> staged;
        ud::RestoreHooks hooks;
        hooks.before = [&](std::string_view step) {
            if (step != "replay" && staged.empty()) staged = Tables(w, w.b.staging);
        };
        Log log;
        plug::run::CancelToken cancel;
        ASSERT_TRUE(
            ud::RunRestore({conn, w.b, ud::DataSets().set(ud::kGroups), file, w.texts, hooks}, log,
                           cancel)
                .done())
            << log.All();
        EXPECT_EQ(staged, expected);
    }
}

// The server around a restore, as a hostile file might change it.
std::vector<std::string> Around(World& w) {
    std::vector<std::string> out;
    for (const auto* db : {&w.a, &w.b})
        for (auto t : ud::BackupTables()) {
            const bool shared = ud::DataSetOf(t) > ud::kNews;
            out.push_back(
                w.Rows("CHECKSUM TABLE " + w.T(shared ? db->main : db->library, t) + " EXTENDED")
                    .at(0));
        }
    for (const char* v : {"local_infile", "general_log", "sql_mode", "default_storage_engine",
                          "character_set_server", "max_connections"})
        out.push_back(w.Scalar(std::string("SELECT @@GLOBAL.") + v));
    // (The databases such files would make or change: other tests make and
    // drop their own meanwhile.)
    out.push_back(
        w.Scalar("SELECT GROUP_CONCAT(SCHEMA_NAME ORDER BY 1) FROM "
                 "information_schema.SCHEMATA WHERE SCHEMA_NAME IN ('importtmp', " +
                 SqlString(w.conn(), w.a.staging) + ", " + SqlString(w.conn(), w.b.staging) + ", " +
                 SqlString(w.conn(), w.a.aside()) + ")"));
    return out;
}

TEST(BackupFile, AHostileTwistOfARealBackupIsRefusedAndChangesNothing) {
    World w;
    w.FillA();
    const std::string good = w.dir.str() + "good.sql";
    ASSERT_TRUE(w.Backup(w.a, good));
    const std::string text = ReadAll(good);
    const std::string other = "`" + w.a.library + "`";
    struct Twist {
        const char* name;
        std::string from, to;
    } twists[] = {
        {"a character set in which a backslash is part of a character", "SET NAMES utf8mb4",
         "SET NAMES gbk"},
        {"strings read without backslash escapes", "SQL_MODE='NO_AUTO_VALUE_ON_ZERO'",
         "SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES'"},
        {"names in double quotes", "SQL_MODE='NO_AUTO_VALUE_ON_ZERO'", "SQL_MODE='ANSI_QUOTES'"},
        {"a table over another table's rows", ") ENGINE=InnoDB",
         ") ENGINE=MRG_MyISAM UNION=(" + other + ".`svrating`)"},
        {"a table over another table's rows, by option alone", ") ENGINE=InnoDB",
         ") ENGINE=InnoDB UNION=(`svuserprim`)"},
        {"rows in another folder", ") ENGINE=InnoDB", ") ENGINE=InnoDB DATA DIRECTORY='/tmp'"},
        {"a foreign key into another database", "PRIMARY KEY (`bookid`)\r\n)",
         "PRIMARY KEY (`bookid`),\r\n  CONSTRAINT `x` FOREIGN KEY (`bookid`) REFERENCES "
         "`mysql`.`user` (`x`)\r\n)"},
        {"a column that reads a file", "`rating` tinyint(4) NOT NULL DEFAULT 0",
         "`rating` text AS (load_file('/etc/passwd')) VIRTUAL"},
        {"a check that reads another table", "PRIMARY KEY (`bookid`)\r\n)",
         "PRIMARY KEY (`bookid`),\r\n  CHECK (`bookid` IN (SELECT `bookid` FROM " + other +
             ".`svrating`))\r\n)"},
        {"a global setting", "USE importtmp;", "USE importtmp;\r\nSET GLOBAL local_infile=0;"},
        {"rows for another database", "INSERT IGNORE INTO svrating(",
         "INSERT IGNORE INTO " + other + ".svrating("},
        {"another database as the staging one", "USE importtmp;", "USE " + other + ";"},
        {"a statement after the values", "  (100, 1);", "  (100, 1); DROP DATABASE " + other + ";"},
    };
    const auto before = Around(w);
    for (const Twist& t : twists) {
        SCOPED_TRACE(t.name);
        const size_t at = text.find(t.from);
        ASSERT_NE(at, std::string::npos);
        std::string twisted = text;
        twisted.replace(at, t.from.size(), t.to);
        const std::string file = w.dir.Write("twisted.sql", twisted);
        try {
            ud::CheckBackupFile(file);
            ADD_FAILURE() << "accepted";
        } catch (const ud::BadBackupFile& e) {
            EXPECT_FALSE(e.cut_short()) << e.what();
        }
        Log log;
        EXPECT_FALSE(w.Restore(w.b, file, ~ud::DataSets(), &log));
        EXPECT_TRUE(log.Has(w.texts[Text::kNotABackup])) << log.All();
        EXPECT_TRUE(log.Has(w.texts[Text::kNothingChanged])) << log.All();
        EXPECT_FALSE(log.Has(w.texts[Text::kLoadingStaging])) << log.All();
        EXPECT_EQ(Around(w), before);
    }
    // Untwisted, the same file restores.
    EXPECT_TRUE(w.Restore(w.b, good));
}

// Cut after any of its lines, a real backup is whole only after its head, a
// whole section or its end marker; cut inside the head it is no backup.
TEST(BackupFile, ARealBackupCutAfterAnyLine) {
    World w;
    w.FillA();
    const std::string good = w.dir.str() + "good.sql";
    ASSERT_TRUE(w.Backup(w.a, good));
    const std::string text = ReadAll(good);
    const std::string head_end = "USE importtmp;";
    const std::string section_end(ud::FooterLines().back());
    size_t cuts = 0, whole = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', end + 1)) {
        const std::string cut = text.substr(0, end + 1);
        const size_t start = cut.rfind('\n', end - 1) + 1;            // (0 for the first line)
        const std::string line = cut.substr(start, end - 1 - start);  // without CR LF
        if (line.empty()) continue;
        SCOPED_TRACE(line);
        const bool in_head = cut.size() <= text.find(head_end);
        const bool is_whole = line == head_end || line == section_end || line == ud::kEndMarker;
        try {
            ud::CheckBackupFile(w.dir.Write("cut.sql", cut));
            EXPECT_TRUE(is_whole);
            ++whole;
        } catch (const ud::BadBackupFile& e) {
            EXPECT_FALSE(is_whole) << e.what();
            EXPECT_EQ(e.cut_short(), !in_head) << e.what();
        }
        ++cuts;
    }
    EXPECT_GT(cuts, 60u);
    EXPECT_EQ(whole, 1u + 4u + 1u);  // the head, four sections, the marker
    // A cut one is refused whole by the restore: nothing of it reaches the server.
    const std::string cut = text.substr(0, text.find("  (2, 3),"));
    Log log;
    EXPECT_FALSE(w.Restore(w.b, w.dir.Write("cut.sql", cut), ~ud::DataSets(), &log));
    EXPECT_TRUE(log.Has(w.texts[Text::kCutShort])) << log.All();
    EXPECT_FALSE(w.DatabaseExists(w.b.staging));
}

}  // namespace
}  // namespace userdata_test
