#pragma once
// Writes rows read as data into a table with statements of our own: LOAD DATA
// LOCAL INFILE streamed from memory through the connector's local-infile
// callbacks where the connection, the server and the account allow it,
// otherwise multi-row INSERTs with every value written by us. A MyISAM table
// whose first 4096 rows are narrow (under 48 bytes a row) gets INSERTs too:
// LOAD DATA LOCAL is an IGNORE load, each of whose rows MyISAM writes with a
// call of its own, which for rows of a few numbers costs the server twice
// what the INSERTs do. The INSERTs go in batches of up to 1 MiB, each made
// while the server runs the one before. The rows go in
// the order given, so that duplicate keys end as a replay of the rows' INSERTs
// would end them.
//
//   RowTable t;
//   t.database = "lib"; t.table = "libbook";
//   t.columns = {"BookId", "Title"};
//   t.classes = {ColumnClass::kNumber, ColumnClass::kText};
//   t.duplicates = DuplicateRule::kIgnore;
//   t.charset = "utf8mb4";
//   const RowLoadResult r = LoadRows(conn, t, supply);   // throws DbError
//
// Both ways store the same. A row with a value that a LOAD field cannot carry
// so that the server stores what the INSERT stores goes by INSERT instead, and
// the LOAD resumes at the next row it can carry (rows stay in order; after 64
// such turns the rest of the table goes by INSERTs). What a field carries:
//   NULL              \N
//   number            its text into a kNumber column (not beyond 1e300, a
//                     literal INSERT refuses); into a kBinary column only a
//                     plain integer (-12 and 0, not +12, 012, .5 or 1e3, which
//                     INSERT stores as 12, 12, 0.5 and 1000); into other
//                     classes nothing (kText holds ENUM, whose INSERT of 2
//                     picks the second member and a LOAD field "2" the member
//                     named "2")
//   string            its bytes when its character set is the table's
//                     `charset`, or into a kBinary column (which keeps bytes
//                     as they are); another character set (binary too) into
//                     another class of column goes by INSERT
//   hex (X'..', 0x..) into kNumber: the unsigned number of its 1..8 bytes, by
//                     INSERT too (what 0x.. means there, while MariaDB takes
//                     X'0A' for the string "\n" even there; X'' and longer
//                     ones go by INSERT as X'..'); into kBinary, or any class
//                     when `charset` is "binary": its bytes; else by INSERT
//   bits (b'..')      like hex: into kNumber the number of up to 64 digits,
//                     elsewhere the bytes the server makes of the digits (by
//                     INSERT always as b'..')
// A table with a kBit column goes by INSERTs only (LOAD DATA stores a BIT
// field's text as bytes, INSERT a number as a number), and so does a table
// whose `charset` LOAD DATA is not trusted with (see RowTable::charset).
// LOCAL loads skip (as IGNORE) rows that INSERT fails on: under kFail, a row
// skipped fails the load with the server's warning, and so does any warning
// where the sql_mode would fail the INSERT on it (STRICT_ALL_TABLES, or
// STRICT_TRANS_TABLES on a transactional table).
#include <cstdint>
#include <string>
#include <vector>

#include "plug/catalogue/sql_value.h"

namespace plug::catalogue {

class Connection;

// What a row with a key already in the table does, as INSERT (kFail: the
// statement fails with the server's "Duplicate entry" error), INSERT IGNORE
// (the first row stays) and REPLACE (the last row stays) do.
enum class DuplicateRule { kFail, kIgnore, kReplace };

// How a column takes a value: hexadecimal and bit literals stand for a
// number in a numeric column and for bytes elsewhere.
//   kText      CHAR, VARCHAR, TEXT types (a character set other than binary),
//              and ENUM, SET and JSON as the dump reader classes them
//   kNumber    the integer, DECIMAL and floating-point types (not YEAR: a
//              LOAD field "0" makes 2000 where INSERT's 0 makes 0000)
//   kBinary    BINARY, VARBINARY, BLOB types
//   kBit       BIT
//   kTemporal  DATE, TIME, DATETIME, TIMESTAMP, YEAR
//   kOther     anything else (spatial types, ...)
enum class ColumnClass { kText, kNumber, kBinary, kBit, kTemporal, kOther };

struct RowTable {
    std::string database, table;       // unquoted names
    std::vector<std::string> columns;  // the columns the rows fill, in the rows' order
    std::vector<ColumnClass> classes;  // each column's class, as many as columns
    DuplicateRule duplicates = DuplicateRule::kFail;
    // The character set the rows' strings are in (a MySQL name, lower case):
    // the LOAD file's. LOAD DATA is used only with utf8, utf8mb3, utf8mb4,
    // latin1, cp1251, cp866, koi8r, ascii and binary, whose bytes \t, \n and
    // \\ are never part of a multi-byte character; others go by INSERTs.
    std::string charset = "utf8mb4";
};

// Where the rows come from: Next fills `row` (as many values as columns) and
// answers true, or answers false at the end. What it throws ends the load
// and comes out of LoadRows as it was thrown (the rows the server had by then
// stay in the table). Next may run inside the connector's local-infile
// callback: it must not use the connection.
class RowSupply {
  public:
    virtual ~RowSupply() = default;
    virtual bool Next(SqlRow& row) = 0;
};

struct RowLoadResult {
    uint64_t rows = 0;            // rows the supply gave
    bool local_infile = false;    // the server took LOAD DATA LOCAL INFILE for them
    uint64_t rows_by_insert = 0;  // of them, the ones sent by INSERTs (all without LOCAL)
};

// Loads every row of `rows` into the table on `conn`, in order, in one pass
// over the supply. A connection without settings().local_infile, or a server
// or account that refuses LOCAL (MariaDB 1148 or 4166, MySQL 3948, client
// 2068), gets the rows by INSERTs instead, so long as the refused LOAD took
// none of them. Throws DbError with the server's message when the rows cannot
// be loaded: a duplicate key under kFail among them (LOAD DATA LOCAL skips
// the row and loads the ones after it, then LoadRows fails with the server's
// "Duplicate entry" warning, where INSERTs would have stopped at it: the
// caller fails the file either way), a row of another number of values than
// columns (1136). Throws SqlValueError for a value that is not what its kind
// says: a number that is no number literal, bits that are not 0 and 1, a
// character set name that is no name.
RowLoadResult LoadRows(Connection& conn, const RowTable& table, RowSupply& rows);

}  // namespace plug::catalogue
