/*
 * Loads made-up rows into tables of a live test server with LoadRows and compares what the server
 * then holds with what was supplied. Rows come from two RowSupply classes, one computing a row
 * from its number and one walking a list, and both can be read through just once. The local_infile
 * setting of the loading connection decides whether LOAD DATA LOCAL INFILE is on offer, so many
 * cases run with it on and again with it off and expect the same end. A table has to be created
 * before its load, and the checks read through the TestDb, apart from the connection that loaded.
 * The later tests cover refusals, errors thrown midway, the choice between LOAD and INSERT, and
 * memory use.
 */
#include "plug/catalogue/row_load.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plug/catalogue/connection.h"
#include "plug/catalogue/sql_escape.h"
#include "tests/support/own_server.h"
#include "tests/support/test_db.h"

namespace {

using namespace plug::catalogue;
using testing_support::TestDb;
using namespace std::string_literals;

// A value-initialised SqlValue is SQL NULL.
SqlValue Null() { return {}; }
SqlValue Num(std::string text) { return {SqlValue::Kind::kNumber, std::move(text), {}}; }
// The charset names the encoding the bytes are already in; nothing is converted here.
SqlValue Str(std::string bytes, std::string charset = "utf8mb4") {
    return {SqlValue::Kind::kString, std::move(bytes), std::move(charset)};
}
// Takes raw bytes, not hex digits: "\x0a" is one byte, which a BIGINT column stores as 10 and a
// BLOB as the byte itself.
SqlValue Hex(std::string bytes) { return {SqlValue::Kind::kHex, std::move(bytes), {}}; }
// Takes the binary digits as text: "101" is 5 in a number column, and "1000001" is the byte 0x41
// in a BLOB.
SqlValue Bits(std::string digits) { return {SqlValue::Kind::kBits, std::move(digits), {}}; }

// Rows made by a function of their number, held nowhere; `fail_at` throws
// from the supply at that row.
class MadeRows : public RowSupply {
  public:
    // A `fail_at` of 0 means no failure, because rows are numbered from 1 and the count is raised
    // before it is compared.
    MadeRows(uint64_t count, std::function<SqlRow(uint64_t)> make, uint64_t fail_at = 0)
        : count_(count), make_(std::move(make)), fail_at_(fail_at) {}
    bool Next(SqlRow& row) override {
        if (given_ == count_) return false;
        // Counted before the check, so the row that fails is included: with `fail_at` 4000,
        // given() ends at 4000 although 3999 rows were handed over.
        ++given_;
        if (given_ == fail_at_)
            throw SupplyFailed("the dump broke off at row " + std::to_string(given_));
        row = make_(given_);
        return true;
    }
    // A type of its own, unrelated to DbError, so that a test can tell an error of the supply from
    // one of the database.
    struct SupplyFailed : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    uint64_t given() const { return given_; }

  private:
    uint64_t count_, given_ = 0;
    // May hold references to the caller's locals, such as a filler string, which then have to
    // outlive the supply.
    std::function<SqlRow(uint64_t)> make_;
    uint64_t fail_at_;
};

class ListedRows : public RowSupply {
  public:
    explicit ListedRows(std::vector<SqlRow> rows) : rows_(std::move(rows)) {}
    bool Next(SqlRow& row) override {
        if (at_ == rows_.size()) return false;
        // Copies the row and moves on. The position is not reset, so a second load needs a new
        // ListedRows.
        row = rows_[at_++];
        return true;
    }

  private:
    std::vector<SqlRow> rows_;
    size_t at_ = 0;
};

// Works on a copy, so the TestDb's own settings and connection stay as they were.
ConnectionSettings WithLocal(ConnectionSettings s, bool on) {
    s.local_infile = on;
    return s;
}

// Names and classes pair up by position, and a row has to give its values in that same order. The
// charset is the one the rows are sent in, not that of the table's columns.
RowTable Table(const TestDb& db, std::string name, std::vector<std::string> columns,
               std::vector<ColumnClass> classes, DuplicateRule rule = DuplicateRule::kFail,
               std::string charset = "utf8mb4") {
    RowTable t;
    t.database = db.name();
    t.table = std::move(name);
    t.columns = std::move(columns);
    t.classes = std::move(classes);
    t.duplicates = rule;
    t.charset = std::move(charset);
    return t;
}

// Gives the form of the server's HEX(), two upper-case digits a byte, so that the two can be
// compared as text.
std::string ToHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a byte such as 0xC3 held in a signed char would be negative and
    // index before the table. Here it gives 12 and 3, "C3".
    for (unsigned char c : bytes) out += {kDigits[c >> 4], kDigits[c & 15]};
    return out;
}

// Every byte value, and each one before every escaped byte.
std::string AllBytes() {
    std::string out;
    for (int i = 0; i < 256; ++i) out += static_cast<char>(i);
    // Bytes from 128 up can be lead bytes of a multibyte character. If a reader took such a byte
    // and the escape after it as one character, the escape would be lost. This adds 128 * 5 pairs,
    // for 1536 bytes in all.
    for (int i = 128; i < 256; ++i)
        for (char e : {'\\', '\t', '\n', '\0', '\r'}) out += {static_cast<char>(i), e};
    return out;
}

// The row reads "database.table|checksum"; the part after the bar is kept, since the table names
// of the two sides differ.
std::string Checksum(TestDb& db, const std::string& table) {
    auto rows = db.Rows("CHECKSUM TABLE " + SqlIdent(table));
    return rows.empty() ? "" : rows[0].substr(rows[0].find('|') + 1);
}

// Loads `rows` into `<name>_local` by a connection offering LOCAL INFILE and into
// `<name>_insert` by one that does not; expects equal tables and returns the
// LOCAL side's result.
RowLoadResult LoadBothWays(TestDb& db, const std::string& name, const RowTable& shape,
                           const std::vector<SqlRow>& rows, const std::string& sql_mode = {}) {
    // Indexed by the bool `local`: 0 is the INSERT side, 1 the LOCAL side.
    RowLoadResult results[2];
    for (bool local : {true, false}) {
        Connection c(WithLocal(db.settings(), local));
        // Set for this session alone and before the load, so that the statements LoadRows writes
        // are read under the mode being tried.
        if (!sql_mode.empty()) c.Exec("SET SESSION sql_mode=" + SqlString(c, sql_mode));
        RowTable t = shape;
        t.table = name + (local ? "_local" : "_insert");
        // A fresh supply for each side, as the first load uses its own up.
        ListedRows supply(rows);
        results[local] = LoadRows(c, t, supply);
        EXPECT_EQ(results[local].rows, rows.size());
    }
    EXPECT_FALSE(results[0].local_infile);
    EXPECT_EQ(results[0].rows_by_insert, rows.size());
    // Ordering by the first column, the key in these tables, makes the two lists comparable
    // whatever order the rows were stored in.
    EXPECT_EQ(db.Rows("SELECT * FROM " + name + "_local ORDER BY 1"),
              db.Rows("SELECT * FROM " + name + "_insert ORDER BY 1"));
    EXPECT_EQ(Checksum(db, name + "_local"), Checksum(db, name + "_insert"));
    // An empty table has the checksum 0, so this keeps two tables that both stayed empty from
    // passing as equal.
    EXPECT_NE(Checksum(db, name + "_local"), "0");
    return results[1];
}

// The same values both ways on each engine, in sql_modes that change how
// statement text reads.
TEST(RowLoadTest, BothWaysStoreTheSameValues) {
    struct Case {
        const char* engine;
        const char* sql_mode;
    };
    // NO_BACKSLASH_ESCAPES makes a backslash an ordinary character in a string literal, and
    // ANSI_QUOTES makes double quotes enclose names. A statement that escaped with backslashes or
    // quoted text with double quotes would store other values or fail.
    for (const Case& k : {Case{"MyISAM", ""}, Case{"Aria", "NO_BACKSLASH_ESCAPES,ANSI_QUOTES"},
                          Case{"InnoDB", "STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES"}}) {
        SCOPED_TRACE(k.engine);
        TestDb db;
        const std::string engine = k.engine;
        // Both tables get the same definition, which their checksums need in order to agree.
        for (const char* side : {"_local", "_insert"}) {
            db.Exec("CREATE TABLE v"s + side +
                    " (id INT PRIMARY KEY, s VARCHAR(100) CHARACTER SET utf8mb4, "
                    "num DECIMAL(30,10), dbl DOUBLE, big BIGINT, bin BLOB, dt DATETIME) ENGINE=" +
                    engine);
            db.Exec("CREATE TABLE c"s + side +
                    " (id INT PRIMARY KEY, t VARCHAR(50) CHARACTER SET utf8, raw VARBINARY(50)) "
                    "ENGINE=" +
                    engine);
            db.Exec("CREATE TABLE b"s + side +
                    " (id INT PRIMARY KEY, f BIT(10), n INT) ENGINE=" + engine);
        }
        using C = ColumnClass;
        const RowTable v = Table(
            db, "v", {"id", "s", "num", "dbl", "big", "bin", "dt"},
            {C::kNumber, C::kText, C::kNumber, C::kNumber, C::kNumber, C::kBinary, C::kTemporal});
        // The rows mix forms a dump can use with bytes that mean something in a LOAD file: tab,
        // newline, backslash and NUL. Id 4 holds the two characters \N as text, which the file
        // format uses for NULL when they stand unescaped.
        const std::vector<SqlRow> v_rows = {
            {Num("1"), Str("it's \"quoted\", back\\slash\\"), Num("-12"), Num("-0.5"), Hex("\x0a"),
             Str("\0\t\n\\\r\xff'"s, "binary"), Str("2024-01-31 12:00:00")},
            {Num("2"), Str("tab\there\nnew line\r\0nul"s), Num("+7"), Num(".25"), Bits("101"),
             Hex("\x00\x09\x0a\x5c\xff"s), Null()},
            {Num("3"), Str("Ёжик в тумане 😀"), Num("1.5e3"), Num("-2E-3"),
             Hex("\x7f\xff\xff\xff\xff\xff\xff\xff"), Bits("1000001"), Null()},
            {Num("4"), Str("\\N"), Str("12.5"), Num("1e300"), Num("-9223372036854775808"),
             Str("Ёж", "cp1251"), Null()},
            // What the LOAD cannot carry, between rows it can.
            {Num("5"), Num("1e3"), Null(), Null(), Null(), Null(), Null()},
            {Num("6"), Str("between"), Null(), Null(), Null(), Num("-42"), Null()},
            {Num("7"), Str("x\xe9", "latin1"), Null(), Null(), Null(), Null(), Null()},
            {Num("8"), Null(), Null(), Null(), Null(), Null(), Null()},
            // Bytes that are no utf8 around the escapes, read as a utf8mb4 file.
            {Num("9"), Null(), Null(), Null(), Null(), Str(AllBytes()), Null()},
            {Num("10"), Null(), Null(), Null(), Null(),
             Str("\xe0\\\xf0\t\xc3\n\xe2\x82\\\xf0\x9f\x98\0\x80\xc3"s), Null()},
        };
        const RowLoadResult rv = LoadBothWays(db, "v", v, v_rows, k.sql_mode);
        EXPECT_TRUE(rv.local_infile);
        // These are ids 5 and 7. The number 1e3 for a text column is stored as 1000, which the
        // server works out, and a latin1 string does not fit a load sent as utf8mb4. The cp1251
        // string of id 4 goes to a binary column, where the charset has no effect.
        EXPECT_EQ(rv.rows_by_insert, 2u);
        // The DECIMAL pads to ten places, so -12 reads -12.0000000000. Text and blob are compared
        // in hex because they hold control bytes and bytes that are not utf8.
        EXPECT_EQ(
            db.Rows("SELECT HEX(s), num, dbl, big, HEX(bin) FROM v_local WHERE id <= 3"),
            (std::vector<std::string>{
                ToHex(v_rows[0][1].bytes) + "|-12.0000000000|-0.5|10|00090A5C0DFF27",
                ToHex(v_rows[1][1].bytes) + "|7.0000000000|0.25|5|00090A5CFF",
                ToHex(v_rows[2][1].bytes) + "|1500.0000000000|-0.002|9223372036854775807|41"}));
        // Rows() shows NULL as \N. Id 7 shows that the latin1 byte 0xE9 arrived as é, converted by
        // way of its charset.
        EXPECT_EQ(db.Rows("SELECT id, s, bin FROM v_local WHERE id BETWEEN 4 AND 8 ORDER BY id"),
                  (std::vector<std::string>{"4|\\N|Ёж", "5|1000|\\N", "6|between|-42", "7|xé|\\N",
                                            "8|\\N|\\N"}));

        // The whole byte run has to come back unchanged: one escape read wrongly would shift or
        // drop the bytes after it.
        EXPECT_EQ(db.Rows("SELECT HEX(bin) FROM v_local WHERE id >= 9 ORDER BY id"),
                  (std::vector<std::string>{ToHex(v_rows[8][5].bytes), ToHex(v_rows[9][5].bytes)}));

        // cp1251 bytes read as cp1251 into a utf8 column.
        const RowTable c = Table(db, "c", {"id", "t", "raw"}, {C::kNumber, C::kText, C::kBinary},
                                 DuplicateRule::kFail, "cp1251");
        const std::vector<SqlRow> c_rows = {
            {Num("1"), Str("\xc0\xe1\xe2 \xb8\xe6", "cp1251"), Str("\xc0\xe1", "cp1251")},
            {Num("2"), Str("Ёж"), Null()},
            {Num("3"), Str("tab\t\\\xff", "cp1251"), Hex("\x01")},
        };
        const RowLoadResult rc = LoadBothWays(db, "c", c, c_rows, k.sql_mode);
        EXPECT_TRUE(rc.local_infile);
        // Row 2 is utf8mb4 text in a load sent as cp1251, so it goes by INSERT. The other two rows
        // stay in the LOAD.
        EXPECT_EQ(rc.rows_by_insert, 1u);
        // The same bytes C0 E1 become "Аб" in the text column and stay C0E1 in the binary one.
        EXPECT_EQ(db.Rows("SELECT t, HEX(raw) FROM c_local ORDER BY id"),
                  (std::vector<std::string>{"Абв ёж|C0E1", "Ёж|\\N", "tab\t\\я|01"}));

        // A BIT column: INSERTs only, whatever the connection offers.
        const RowTable b = Table(db, "b", {"id", "f", "n"}, {C::kNumber, C::kBit, C::kNumber});
        // As numbers, the bits 1010 are 10 and 11 is 3, while the bytes 01 02 are 1 * 256 + 2 =
        // 258, which still fits BIT(10).
        const std::vector<SqlRow> b_rows = {{Num("1"), Bits("1010"), Bits("11")},
                                            {Num("2"), Num("5"), Hex("\x01\x02")},
                                            {Num("3"), Hex("\x01\x02"), Null()}};
        const RowLoadResult rb = LoadBothWays(db, "b", b, b_rows, k.sql_mode);
        EXPECT_FALSE(rb.local_infile);
        // Adding 0 turns the BIT value into a number; selected plainly it would come back as raw
        // bytes.
        EXPECT_EQ(db.Rows("SELECT id, f + 0, n FROM b_local ORDER BY id"),
                  (std::vector<std::string>{"1|10|3", "2|5|258", "3|258|\\N"}));
    }
}

TEST(RowLoadTest, DuplicateKeysEndAsTheInsertsWould) {
    TestDb db;
    // The third row repeats key 1 with another text, so the text that is left tells which of the
    // two was kept.
    const std::vector<SqlRow> rows = {
        {Num("1"), Str("first")}, {Num("2"), Str("other")}, {Num("1"), Str("last")}};
    struct Case {
        DuplicateRule rule;
        const char* kept;  // nullptr: the load fails
    };
    int n = 0;
    for (const Case& k :
         {Case{DuplicateRule::kIgnore, "first"}, Case{DuplicateRule::kReplace, "last"},
          Case{DuplicateRule::kFail, nullptr}}) {
        for (bool local : {true, false}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(k.rule)) + (local ? " LOCAL" : " INSERT"));
            // A table for each pairing of rule and way, d0 to d5, so no load meets the rows of an
            // earlier one.
            const std::string name = "d" + std::to_string(n++);
            db.Exec("CREATE TABLE " + name + " (id INT PRIMARY KEY, s VARCHAR(10)) ENGINE=InnoDB");
            Connection c(WithLocal(db.settings(), local));
            const RowTable t =
                Table(db, name, {"id", "s"}, {ColumnClass::kNumber, ColumnClass::kText}, k.rule);
            ListedRows supply(rows);
            if (k.kept) {
                const RowLoadResult r = LoadRows(c, t, supply);
                // The duplicate rule does not change the way taken: a connection that offers LOCAL
                // still gets a LOAD.
                EXPECT_EQ(r.local_infile, local);
                EXPECT_EQ(db.Rows("SELECT id, s FROM " + name + " ORDER BY id"),
                          (std::vector<std::string>{"1|"s + k.kept, "2|other"}));
            } else {
                // For LOAD DATA LOCAL the server turns a duplicate key into a warning and skips
                // the row. The failure expected here therefore has to come out of LoadRows as a
                // DbError, with the code and text an INSERT would give.
                try {
                    LoadRows(c, t, supply);
                    ADD_FAILURE() << "a duplicate key loaded";
                } catch (const DbError& e) {
                    EXPECT_EQ(e.code(), 1062u);
                    EXPECT_NE(std::string(e.what()).find("Duplicate entry '1'"), std::string::npos)
                        << e.what();
                }
            }
        }
    }
}

TEST(RowLoadTest, StrictModeFailsOnAValueAsTheInsertWould) {
    TestDb db;
    for (bool local : {true, false}) {
        const std::string name = local ? "s_local" : "s_insert";
        db.Exec("CREATE TABLE " + name + " (id INT PRIMARY KEY, s VARCHAR(3)) ENGINE=InnoDB");
        Connection c(WithLocal(db.settings(), local));
        // Strictness belongs to the session, so it is set on the connection that loads, not
        // through `db`.
        c.Exec("SET SESSION sql_mode='STRICT_TRANS_TABLES'");
        // The first row fits VARCHAR(3) and the second does not, so "at row 2" shows that the
        // message counts the supplied rows.
        ListedRows supply({{Num("1"), Str("abc")}, {Num("2"), Str("too long")}});
        try {
            LoadRows(c, Table(db, name, {"id", "s"}, {ColumnClass::kNumber, ColumnClass::kText}),
                     supply);
            ADD_FAILURE() << name << ": a value too long loaded";
        } catch (const DbError& e) {
            // INSERT: 1406 "Data too long ...", LOAD: 1265 "Data truncated ...".
            EXPECT_TRUE(e.code() == 1406u || e.code() == 1265u) << name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("for column 's' at row 2"), std::string::npos)
                << e.what();
        }
    }
}

TEST(RowLoadTest, ValuesThatAreNotWhatTheySayAreRefused) {
    TestDb db;
    db.Exec("CREATE TABLE r (id INT, s VARCHAR(40), n INT); CREATE TABLE victim (x INT)");
    // In turn: a number with a statement behind it, a hex literal given as a number, an empty
    // number, a bit string with the digit 2, and a charset name with a quote in it. The kind and
    // the charset end up in statement text outside any quotes, so they have to be checked first.
    const std::vector<SqlRow> bad = {
        {Num("1"), Str("a"), Num("1); DROP TABLE victim; --")},
        {Num("1"), Str("a"), Num("0x10")},
        {Num("1"), Str("a"), Num("")},
        {Num("1"), Str("a"), Bits("102")},
        {Num("1"), Str("a', 1); DROP TABLE victim; --", "utf8mb4'"), Null()},
    };
    for (bool local : {true, false}) {
        Connection c(WithLocal(db.settings(), local));
        for (const SqlRow& row : bad) {
            // One bad row to a load, so that each has to be refused on its own account and not
            // because of a neighbour.
            ListedRows supply({row});
            EXPECT_THROW(
                LoadRows(c,
                         Table(db, "r", {"id", "s", "n"},
                               {ColumnClass::kNumber, ColumnClass::kText, ColumnClass::kNumber}),
                         supply),
                SqlValueError);
        }
        // Two values for three columns is an error in the shape of the row, not in a value, hence
        // DbError.
        ListedRows short_row({{Num("1"), Str("a")}});
        EXPECT_THROW(
            LoadRows(c,
                     Table(db, "r", {"id", "s", "n"},
                           {ColumnClass::kNumber, ColumnClass::kText, ColumnClass::kNumber}),
                     short_row),
            DbError);
    }
    // Neither way may have stored a row of a refused load.
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM r"), "0");
    // `r` and `victim` are both still there, so the DROP inside the values did not run.
    EXPECT_EQ(db.conn().Tables().size(), 2u);
}

// Table "f" of one text column, to load into.
RowTable FileTable(const TestDb& db) { return Table(db, "f", {"line"}, {ColumnClass::kText}); }

TEST(RowLoadTest, TheConnectionServesNoFileButItsOwnStream) {
    TestDb db;
    db.Exec("CREATE TABLE f (line TEXT)");
    const std::string passwd = "LOAD DATA LOCAL INFILE '/etc/passwd' INTO TABLE f (line)";
    // Counts how often it is asked for data and reports the end of the stream at once. A count of
    // 0 later shows that the load was turned away before its source was touched.
    struct Counting : LocalInfileSource {
        size_t Read(char*, size_t) override {
            ++reads;
            return 0;
        }
        int reads = 0;
    } source;
    // Off by default: the server refuses, or the client does.
    EXPECT_FALSE(ConnectionSettings().local_infile);
    EXPECT_THROW(db.conn().Exec(passwd), DbError);
    // Handing over a source does not switch LOCAL on; the connection's setting still decides.
    EXPECT_THROW(db.conn().ExecLocalInfile(passwd, "/etc/passwd", source), DbError);

    Connection c(WithLocal(db.settings(), true));
    c.Open();
    EXPECT_TRUE(c.LocalInfile());
    // A statement of its own (a dump's, a hostile server's request) outside a load.
    try {
        c.Exec(passwd);
        ADD_FAILURE() << "the server read /etc/passwd";
    } catch (const DbError& e) {
        // The code tells a refusal by the client from an error of the server. This connection does
        // offer LOCAL, so the server may well ask for the file.
        EXPECT_EQ(e.code(), kLocalInfileRejected) << e.what();
    }
    // A request for another name than the load in progress issued.
    try {
        // The statement names /etc/passwd while the load is registered under another name. The
        // request has to match that name, or it is refused even though a source stands ready.
        c.ExecLocalInfile(passwd, "plug-catalogue-rows.tsv", source);
        ADD_FAILURE() << "the server read /etc/passwd";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), kLocalInfileRejected) << e.what();
    }
    EXPECT_EQ(source.reads, 0);
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM f"), "0");
    // The connection goes on, and a load of its own still works.
    MadeRows rows(3, [](uint64_t i) { return SqlRow{Str("line " + std::to_string(i))}; });
    EXPECT_TRUE(LoadRows(c, FileTable(db), rows).local_infile);
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM f"), "3");
    c.Reopen();  // the handler comes with every handle
    // Without the handler on the new handle, the client library's default one would open the named
    // file.
    EXPECT_THROW(c.Exec(passwd), DbError);
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM f"), "3");
}

TEST(RowLoadTest, WhatTheSupplyThrowsComesOutUnchanged) {
    TestDb db;
    db.Exec("CREATE TABLE f (line TEXT)");
    for (bool local : {true, false}) {
        Connection c(WithLocal(db.settings(), local));
        // The break comes well into the load, at row 4000 of 5000, when thousands of rows have
        // already been taken.
        MadeRows rows(
            5000, [](uint64_t i) { return SqlRow{Str("line " + std::to_string(i))}; }, 4000);
        try {
            LoadRows(c, FileTable(db), rows);
            ADD_FAILURE() << "the load ended well";
        } catch (const MadeRows::SupplyFailed& e) {
            // Catching the exact type and comparing the text shows that the error was neither
            // wrapped nor replaced by the DbError of the load it broke off.
            EXPECT_STREQ(e.what(), "the dump broke off at row 4000");
        }
        EXPECT_EQ(rows.given(), 4000u);  // nothing asked for after it
        EXPECT_EQ(db.Scalar("SELECT 1"), "1");
        // A connection left in the middle of a load or with an unread answer could not run this
        // query.
        EXPECT_EQ(c.Open("SELECT 2").Next(), true);
    }
}

// The fallback when the server refuses LOCAL: a server of this test's own, as
// local_infile is a global setting.
TEST(RowLoadTest, AServerThatRefusesLocalGetsInserts) {
    // Declared before `db`, so it is up when the database is made and, as locals are destroyed in
    // reverse order, is still there when the database goes.
    testing_support::OwnServer server;
    TestDb db;
    db.Exec("SET GLOBAL local_infile=0; CREATE TABLE f (line TEXT)");
    Connection c(WithLocal(db.settings(), true));
    struct Empty : LocalInfileSource {
        size_t Read(char*, size_t) override { return 0; }
    } empty;
    try {
        // Shows first that this server really refuses LOCAL, although the client offers it.
        // Otherwise the INSERTs below could have some other cause.
        c.ExecLocalInfile("LOAD DATA LOCAL INFILE 'x' INTO TABLE f (line)", "x", empty);
        ADD_FAILURE() << "the server took LOCAL";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), 4166u) << e.what();
    }
    MadeRows rows(1000, [](uint64_t i) { return SqlRow{Str("line\t" + std::to_string(i))}; });
    const RowLoadResult r = LoadRows(c, FileTable(db), rows);
    EXPECT_FALSE(r.local_infile);
    EXPECT_EQ(r.rows, 1000u);
    EXPECT_EQ(r.rows_by_insert, 1000u);
    // The lines differ by their number, so 1000 distinct ones mean that no row was lost in the
    // change to INSERTs. The supply cannot be rewound, so rows already taken from it have to be
    // kept.
    EXPECT_EQ(db.Scalar("SELECT COUNT(DISTINCT line) FROM f"), "1000");
}

// Which way a table's rows go: a MyISAM table of many narrow rows by INSERTs,
// anything else by LOAD; the rows stored are the same either way (and a
// string's introducer names an alias of a character set, utf8, right).
TEST(RowLoadTest, NarrowRowsOfAMyIsamTableGoByInserts) {
    TestDb db;
    struct Case {
        const char* engine;
        uint64_t rows;
        size_t filler;
        bool by_insert;
    };
    // Against the first case, each of the others changes one thing: the width, the count or the
    // engine. A narrow row has 5 bytes of text, two letters of 2 bytes and a digit, and a wide one
    // has 65.
    const Case cases[] = {
        {"MyISAM", 5000, 0, true},  {"MyISAM", 5000, 60, false},  // wide rows
        {"MyISAM", 4000, 0, false},                               // too few to matter: one LOAD
        {"Aria", 5000, 0, false},   {"InnoDB", 5000, 0, false},
    };
    int n = 0;
    for (const Case& k : cases) {
        const std::string name = "w"s + std::to_string(n++);
        SCOPED_TRACE(name + " on " + k.engine);
        db.Exec("CREATE TABLE " + name +
                " (id INT, s VARCHAR(100) CHARACTER SET utf8mb3) ENGINE=" + k.engine);
        Connection c(WithLocal(db.settings(), true));
        const std::string filler(k.filler, 'x');
        MadeRows rows(k.rows, [&](uint64_t i) {
            return SqlRow{Num(std::to_string(i)),
                          Str("\xd0\x81\xd0\xb6" + filler + std::to_string(i % 7), "utf8")};
        });
        const RowLoadResult r =
            LoadRows(c,
                     Table(db, name, {"id", "s"}, {ColumnClass::kNumber, ColumnClass::kText},
                           DuplicateRule::kFail, "utf8"),
                     rows);
        EXPECT_EQ(r.local_infile, !k.by_insert);
        // The choice holds for the table as a whole: its rows go by INSERT to the last one, or
        // none does.
        EXPECT_EQ(r.rows_by_insert, k.by_insert ? k.rows : 0u);
        EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM " + name), std::to_string(k.rows));
        // Row 8 ends in 1, as 8 % 7 = 1.
        EXPECT_EQ(db.Scalar("SELECT HEX(s) FROM " + name + " WHERE id = 8"),
                  ToHex("\xd0\x81\xd0\xb6" + filler + "1"));
    }
}

// The INSERTs of such a table go while the next batch is made: a batch that
// failed comes out first even when the rows after it break off, and the
// connection is free again either way.
TEST(RowLoadTest, ABatchThatFailedComesOutBeforeWhatFollows) {
    TestDb db;
    db.Exec("CREATE TABLE d (id INT PRIMARY KEY, n INT) ENGINE=MyISAM");
    // With 0 the supply does not fail. With 200000 it breaks off long after the duplicate, so two
    // errors compete.
    for (uint64_t broken_at : {uint64_t{0}, uint64_t{200000}}) {
        SCOPED_TRACE(broken_at);
        // MyISAM has no transactions, so rows stored before the failure would still be there in
        // the second round.
        db.Exec("TRUNCATE d");
        Connection c(WithLocal(db.settings(), true));
        MadeRows rows(
            300000,
            [](uint64_t i) {
                // Row 10 repeats the key of row 9, so the failure lies near the very start.
                return SqlRow{Num(std::to_string(i == 10 ? 9 : i)), Num("1")};
            },
            broken_at);
        try {
            LoadRows(c, Table(db, "d", {"id", "n"}, {ColumnClass::kNumber, ColumnClass::kNumber}),
                     rows);
            ADD_FAILURE() << "the load ended well";
        } catch (const DbError& e) {
            // SupplyFailed is no DbError, so if it came out first it would pass this handler and
            // fail the test.
            EXPECT_EQ(e.code(), 1062u) << e.what();
        }
        if (!broken_at) {
            // Checked just for the supply that does not break, since the other one cannot give
            // 300000 rows anyway.
            EXPECT_LT(rows.given(), 300000u);  // stopped a batch after it
        }
        // The INSERT sent while rows were being made has to have its answer read even on failure,
        // or this query would be out of step.
        EXPECT_EQ(c.Open("SELECT 2").Next(), true);
    }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro, Clang answers through __has_feature. That call sits in an #if of its own,
// because a compiler without it could not parse the line.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The peak of the process's resident memory, in KiB.
long PeakKib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        // The line reads "VmHWM:", a number and "kB". The key of another line is dropped together
        // with the rest of that line.
        if (key == "VmHWM:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 20, '\n');
    }
    // Reached when the file cannot be read or has no such entry.
    return 0;
}

TEST(RowLoadTest, ManyRowsStreamInBoundedMemory) {
    TestDb db;
    db.Exec("CREATE TABLE m (id INT PRIMARY KEY, s VARCHAR(200), n DOUBLE) ENGINE=MyISAM");
    Connection c(WithLocal(db.settings(), true));
    // Connects before the first measurement, so that what the connection itself needs is not
    // charged to the rows.
    c.Open();
    // The peak does not go down again, so the difference below is what the load added beyond the
    // highest point before it.
    const long before = PeakKib();
    constexpr uint64_t kRows = 200000;
    const std::string filler(100, 'x');  // 200,000 rows of over 100 bytes: 20 MB
    MadeRows rows(kRows, [&](uint64_t i) {
        return SqlRow{Num(std::to_string(i)), Str(filler + std::to_string(i)), Num("1.5e3")};
    });
    const RowLoadResult r =
        LoadRows(c,
                 Table(db, "m", {"id", "s", "n"},
                       {ColumnClass::kNumber, ColumnClass::kText, ColumnClass::kNumber}),
                 rows);
    // The table is MyISAM, but its rows of over 100 bytes are wide enough to go by LOAD.
    EXPECT_TRUE(r.local_infile);
    EXPECT_EQ(r.rows, kRows);
    EXPECT_EQ(r.rows_by_insert, 0u);
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM m"), std::to_string(kRows));
    // (AddressSanitizer keeps freed memory in quarantine: no measure there.)
    if (!kSanitized) {
        // The limit is 8 MiB against some 20 MB of row data, so a load that held its rows could
        // not stay under it.
        EXPECT_LT(PeakKib() - before, 8 * 1024) << "the rows were gathered";
    }
}

}  // namespace
