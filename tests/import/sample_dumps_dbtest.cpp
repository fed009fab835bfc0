// sample-dumps: the same seed gives the same bytes, and the dump set (aliases
// included) unpacks with our unpacking and loads into the private MariaDB
// server with the mariadb client without an error.
#include <gtest/gtest.h>

#include <cstdlib>

#include "plug/import/unpack.h"
#include "standin/sample/dumps.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_db.h"

namespace {

using testing_support::ReadAll;
using testing_support::TempDir;

// Aliases are switched on for each caller, so the table lists below are asked for with
// DumpTables(true) and the set includes the alias tables.
sample::DumpOptions WithAliases(const TempDir& dir, int64_t books, uint64_t seed) {
    sample::DumpOptions o;
    o.out = dir.str();
    o.books = books;
    o.seed = seed;
    o.aliases = true;
    return o;
}

TEST(SampleDumps, SameSeedSameBytes) {
    TempDir a, b, c;
    sample::WriteSampleDumps(WithAliases(a, 300, 7));
    sample::WriteSampleDumps(WithAliases(b, 300, 7));
    sample::WriteSampleDumps(WithAliases(c, 300, 8));
    // a and b share seed 7 and must agree byte for byte, gzip wrapping included; c differs from
    // them in the seed alone.
    for (const auto& t : sample::DumpTables(true)) {
        const std::string name = "lib." + t + ".sql.gz";
        EXPECT_TRUE(ReadAll(a.path() / name) == ReadAll(b.path() / name)) << name;
        // libgenrelist is left out of the difference check, because its bytes are not required to
        // change with the seed.
        if (t != "libgenrelist") {
            EXPECT_FALSE(ReadAll(a.path() / name) == ReadAll(c.path() / name)) << name;
        }
    }
}

TEST(SampleDumps, LoadIntoMariaDbWithTheClient) {
    TempDir dir;
    const int64_t books = 6000;
    const auto files = sample::WriteSampleDumps(WithAliases(dir, books, 3));
    ASSERT_EQ(files.size(), 13u);
    testing_support::TestDb db;
    const auto server = testing_support::TestServer();
    for (const auto& gz : files) {
        // Dropping the last three characters removes ".gz": "lib.libbook.sql.gz" unpacks to
        // "lib.libbook.sql" beside it.
        const std::string sql = dir.str() + gz.substr(0, gz.size() - 3);
        auto r = plug::import::GunzipFile(dir.str() + gz, sql);
        ASSERT_TRUE(r.done()) << r.message;
        // Both strings looked for below must lie within the first 4095 bytes; further down the
        // file they would not count.
        const std::string head = ReadAll(sql).substr(0, 4095);
        if (gz == "lib.libbook.sql.gz") {
            // The header patch of the loading stage finds what it looks for in the head.
            EXPECT_NE(
                head.find("`Modified` timestamp NULL DEFAULT NULL ON UPDATE CURRENT_TIMESTAMP,"),
                std::string::npos);
            EXPECT_NE(head.find("USING BTREE"), std::string::npos);
        }
        // The closing line must be the last 41 bytes: 21 for the searched text, then 20 for what
        // follows it up to the end of the file.
        EXPECT_EQ(ReadAll(sql).rfind("-- Dump completed on "), ReadAll(sql).size() - 41) << gz;
        // The client takes --no-defaults only as its first option, and the password must follow -p
        // without a space, or the client would prompt for it.
        const std::string cmd = "mariadb --no-defaults --protocol=tcp -h" + server.server + " -P" +
                                std::to_string(server.port) + " -u" + server.user +
                                (server.password.empty() ? "" : " -p" + server.password) + " " +
                                db.name() + " < '" + sql + "'";
        // Without --force the client stops at the first SQL error and exits with a non-zero
        // status, so 0 means the whole dump was accepted.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << gz;
    }
    EXPECT_EQ(db.Scalar("select count(*) from libbook"), std::to_string(books));
    EXPECT_EQ(db.Scalar("select count(*) from libbook where Title like '%Маргарита%'") == "0",
              false);
    // The three counts ask for at least one row each: an author pointing to a master, an author
    // with a null Email, and an alias whose two ids are equal.
    EXPECT_NE(db.Scalar("select count(*) from libavtorname where MasterId <> 0"), "0");
    EXPECT_NE(db.Scalar("select count(*) from libavtorname where Email is null"), "0");
    EXPECT_NE(db.Scalar("select count(*) from libavtoraliase where BadId = GoodId"), "0");
    // Extended INSERTs of about 1 MB: the book table needs more than one.
    const std::string book_sql = ReadAll(dir.path() / "lib.libbook.sql");
    // The leading newline ties a match to the start of a line, and ++at steps past the match so
    // that the search does not find it again.
    size_t inserts = 0;
    for (size_t at = 0;
         (at = book_sql.find("\nINSERT INTO `libbook` VALUES (", at)) != std::string::npos; ++at)
        ++inserts;
    EXPECT_GE(inserts, 2u);
}

}  // namespace
