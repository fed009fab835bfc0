/*
 * Checks the helpers that turn values into SQL text by sending their output to a real server and
 * reading back what it understood. One list of awkward values runs through SqlString,
 * SqlDumpString and SqlIdent, as string literals in the first two cases and as database names in
 * the third. A bystander table called victim must outlive the statements built from them. SqlInt
 * and IsSqlInt are checked without a server and have to agree on what counts as an integer.
 */
#include "plug/catalogue/sql_escape.h"

#include <gtest/gtest.h>

#include "plug/catalogue/connection.h"
#include "tests/support/test_db.h"

namespace {

using namespace plug::catalogue;
using testing_support::TestDb;

// Values that try to leave their literal or identifier.
const std::vector<std::string> kAttacks = {
    "plain",
    "O'Brien",
    "say \"hi\"",
    "back\\slash",
    "trailing\\",
    "\\\"; DROP TABLE victim; -- ",
    "\\'; DROP TABLE victim; -- ",
    "x\" OR \"1\"=\"1",
    "x' OR '1'='1",
    "a`b",
    "`; DROP TABLE victim; -- ",
    "nul\0byte",
    "line\nbreak\r\x1a",
    "Ёлка/ёжик 😀",
    "''\"\"``\\\\",
};

TEST(SqlEscapeTest, StringLiteralsKeepTheirBytesInEverySqlMode) {
    TestDb db;
    Connection& c = db.conn();
    // VARBINARY compares and returns plain bytes, so no character set or collation can hide a
    // changed value.
    c.Exec("CREATE TABLE victim (v VARBINARY(200)); CREATE TABLE kept (v VARBINARY(200))");
    for (const char* mode :
         {"", "NO_BACKSLASH_ESCAPES", "ANSI_QUOTES", "ANSI_QUOTES,NO_BACKSLASH_ESCAPES", "ANSI"}) {
        c.Exec(std::string("SET SESSION sql_mode='") + mode + "'");
        EXPECT_EQ(c.NoBackslashEscapes(),
                  std::string(mode).find("NO_BACKSLASH") != std::string::npos);
        c.Exec("DELETE FROM kept");
        for (const auto& value : kAttacks) {
            std::string lit = SqlString(c, value);
            c.Exec("INSERT INTO kept VALUES (" + lit + ")");
            auto q = c.Open("SELECT v FROM kept WHERE v=" + lit);
            ASSERT_TRUE(q.Next()) << mode << ": " << lit;
            EXPECT_EQ(q.Str("v"), value) << mode << ": " << lit;
            // The same literal inserts, finds and deletes the row, so a count of 0 after the loop
            // means that it stood for the same bytes in the three places.
            c.Exec("DELETE FROM kept WHERE v=" + lit);
        }
        EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM kept"), "0") << mode;
        EXPECT_EQ(c.Tables().size(), 2u) << mode;
    }
}

TEST(SqlEscapeTest, DumpStringsReplayToTheSameBytes) {
    TestDb db;
    Connection& c = db.conn();
    c.Exec("CREATE TABLE kept (v VARBINARY(200))");
    for (const auto& value : kAttacks) {
        c.Exec("INSERT INTO kept VALUES (" + SqlDumpString(value) + ")");
        auto q = c.Open("SELECT v FROM kept");
        ASSERT_TRUE(q.Next());
        EXPECT_EQ(q.Str("v"), value);
        c.Exec("DELETE FROM kept");
    }
    // The quotes and the backslash get a backslash in front and the newline becomes \n, so 7 bytes
    // turn into 13. No connection is passed in, so this form suits a session where backslashes
    // escape.
    EXPECT_EQ(SqlDumpString("a'b\"c\\\n"), "'a\\'b\\\"c\\\\\\n'");
}

TEST(SqlEscapeTest, DatabaseNamesCannotChangeTheStatement) {
    TestDb db;
    Connection& c = db.conn();
    c.Exec("CREATE TABLE victim (i INT)");
    int created = 0;
    for (const auto& value : kAttacks) {
        if (value.find('\0') != std::string::npos) {
            EXPECT_THROW(SqlIdent(value), SqlValueError);
            continue;
        }
        std::string name = value.substr(0, 60);
        // Creating, using and dropping a database of that name touches nothing
        // else. The server refuses a few names (a trailing blank): an error, no harm.
        try {
            // Only the CREATE is inside the try: a refused name is accepted, but an error in the
            // statements after it fails the test.
            c.Exec("CREATE DATABASE " + SqlIdent(name));
        } catch (const DbError& e) {
            // ER_WRONG_DB_NAME, or a character identifiers cannot hold
            EXPECT_TRUE(e.code() == 1102u || e.code() == 1300u) << name << ": " << e.what();
            continue;
        }
        ++created;
        c.Exec("CREATE TABLE " + SqlTable(name, "svbook") + " (bookid INT)");
        c.Exec("INSERT INTO " + SqlTable(name, "svbook") + " VALUES (7)");
        auto tables = c.Tables(name);
        EXPECT_EQ(tables, (std::vector<std::string>{"svbook"})) << name;
        // Here the name is a string literal instead of an identifier, so one matching row shows
        // that both forms of quoting mean the same name.
        auto q = c.Open("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME=" +
                        SqlString(c, name));
        EXPECT_EQ(q.RowCount(), 1u) << name;
        c.Exec("DROP DATABASE " + SqlIdent(name));
    }
    // Without this floor the test would pass even if the server refused each name.
    EXPECT_GE(created, 10);
    EXPECT_EQ(c.Tables(), (std::vector<std::string>{"victim"}));
    // A backtick inside a name is doubled, so it can't close the quoting.
    EXPECT_EQ(SqlIdent("a`b"), "`a``b`");
    EXPECT_EQ(SqlTable("lib", "svbook"), "`lib`.`svbook`");
    EXPECT_THROW(SqlIdent(""), SqlValueError);
}

// Surrounding blanks are dropped, while a sign and leading zeros stay as written: 007 remains 007.
// Digits outside ASCII are rejected.
TEST(SqlEscapeTest, NumbersMustBeNumbers) {
    struct Case {
        const char* text;
        const char* out;  // nullptr: rejected
    } cases[] = {
        {"0", "0"},          {"42", "42"},     {"-7", "-7"},       {"+3", "+3"},
        {" 12 ", "12"},      {"007", "007"},   {"", nullptr},      {"-", nullptr},
        {"1.5", nullptr},    {"1e3", nullptr}, {"0x10", nullptr},  {"1 OR 1=1", nullptr},
        {"1;DROP", nullptr}, {"١٢", nullptr},  {"12abc", nullptr},
    };
    for (const auto& k : cases) {
        if (k.out) {
            EXPECT_EQ(SqlInt(k.text), k.out) << k.text;
            EXPECT_TRUE(IsSqlInt(k.text)) << k.text;
        } else {
            EXPECT_THROW(SqlInt(k.text), SqlValueError) << k.text;
            EXPECT_FALSE(IsSqlInt(k.text)) << k.text;
        }
    }
    // This is -(2^53 + 1), which a double can't hold, so a detour through floating point would
    // print a different last digit.
    EXPECT_EQ(SqlInt(int64_t{-9007199254740993}), "-9007199254740993");
}

}  // namespace
