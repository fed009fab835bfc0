// The import's alias dump file loads into the private server: the table it
// declares, with the kept pairs or, with none kept, empty. And the import's
// whole alias stage around it.
#include <gtest/gtest.h>

#include "platform/fs.h"
#include "plug/alias/dump.h"
#include "plug/alias/prepare.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_db.h"

namespace {

using namespace plug::alias;

TEST(AliasDumpLoad, FileRecreatesTheTableWithTheKeptPairs) {
    struct Case {
        std::vector<int32_t> bad, good;
        const char* rows;
    } cases[] = {
        {{10, 20, 30}, {20, 30, 40}, "1:10:40,2:20:40,3:30:40"},
        {{1, 2}, {2, 1}, "2:2:1"},
        {{5}, {5}, ""},
        {{}, {}, ""},
    };
    testing_support::TestDb db;
    testing_support::TempDir dir;
    for (const auto& c : cases) {
        // A table left by the run before is replaced.
        std::string fn = dir.str() + std::string(kAliasDumpName);
        WriteAliasDump(fn, ImportAliasLayout(), ResolveAliasPairs(c.bad, c.good).kept);
        db.Exec(platform::ReadWholeFile(fn).value());
        EXPECT_EQ(db.Scalar("select ifnull(group_concat(concat_ws(':', AliaseId, BadId, GoodId)"
                            " order by AliaseId), '') from svauthoraliase"),
                  c.rows);
    }
    EXPECT_EQ(db.Scalar("select group_concat(distinct index_name order by index_name)"
                        " from information_schema.statistics where table_schema = database()"
                        " and table_name = 'svauthoraliase'"),
              "BadId,GoodId,PRIMARY,u");
    EXPECT_EQ(db.Scalar("select engine from information_schema.tables where table_schema = "
                        "database() and table_name = 'svauthoraliase'"),
              "MyISAM");
}

TEST(AliasDumpLoad, StageReplacesTheRawTableAndKeepsTheDownload) {
    testing_support::TestDb db;
    testing_support::TempDir dir;
    db.Exec(
        "create table libavtoraliase (AliaseId int not null auto_increment primary key,"
        " BadId int not null default 0, GoodId int not null default 0) engine=MyISAM;"
        "insert into libavtoraliase (BadId, GoodId) values (10,20),(20,30),(30,40),(5,5);");
    const std::string name = dir.Write("lib.libavtoraliase.sql", "downloaded");

    EXPECT_EQ(PrepareAliasDump(db.conn(), db.name(), dir.str(), "Проходов", "Замен"),
              "Проходов: 2 - Замен:4");
    EXPECT_EQ(db.Scalar("select count(*) from information_schema.tables where table_schema ="
                        " database() and table_name = 'libavtoraliase'"),
              "0");
    EXPECT_EQ(platform::ReadWholeFile(name + ".old").value(), "downloaded");

    // The loading stage loads the generated file, then puts the download back.
    db.Exec(platform::ReadWholeFile(name).value());
    EXPECT_EQ(db.Scalar("select group_concat(concat_ws(':', AliaseId, BadId, GoodId)"
                        " order by AliaseId) from svauthoraliase"),
              "1:10:40,2:20:40,3:30:40");
    EXPECT_TRUE(PutBackAliasDump(dir.str()));
    EXPECT_EQ(platform::ReadWholeFile(name).value(), "downloaded");
    EXPECT_FALSE(platform::FileExists(name + ".old"));

    // Without the raw table the stage fails before touching the folder.
    EXPECT_THROW(PrepareAliasDump(db.conn(), db.name(), dir.str(), "P", "R"),
                 plug::catalogue::DbError);
    EXPECT_EQ(platform::ReadWholeFile(name).value(), "downloaded");
    EXPECT_FALSE(platform::FileExists(name + ".old"));
}

}  // namespace

namespace {

// Ids that are NULL or do not fit 32 bits would be resolved as other ids: the
// table is refused with the row named, and a table of good ids loads.
TEST(AliasDumpLoad, TableWithIdsThatAreNoInt32IsRefused) {
    testing_support::TestDb db;
    db.Exec(
        "create table t (AliaseId int not null auto_increment primary key,"
        " BadId bigint null, GoodId bigint null)");
    std::vector<int32_t> bad, good;
    db.Exec("insert into t (BadId, GoodId) values (1, 2), (-2147483648, 2147483647)");
    LoadAliasTable(db.conn(), "t", bad, good);
    EXPECT_EQ(bad, (std::vector<int32_t>{1, INT32_MIN}));
    EXPECT_EQ(good, (std::vector<int32_t>{2, INT32_MAX}));
    struct Case {
        const char* row;
        const char* message;
    } cases[] = {{"(9223372036854775807, 1)", "row 3"},
                 {"(5, NULL)", "NULL goodid in row 3"},
                 {"(2147483648, 1)", "row 3"}};
    for (const auto& c : cases) {
        db.Exec(std::string("insert into t (BadId, GoodId) values ") + c.row);
        try {
            LoadAliasTable(db.conn(), "t", bad, good);
            ADD_FAILURE() << c.row << " was not refused";
        } catch (const plug::catalogue::DbError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        db.Exec("delete from t where AliaseId > 2");
    }
}

}  // namespace
