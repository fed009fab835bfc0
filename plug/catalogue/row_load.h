#pragma once
// Writes rows read as data into a table with statements of our own: LOAD DATA
// LOCAL INFILE streamed from memory through the connector's local-infile
// callbacks where the server and the account allow it, otherwise multi-row
// INSERTs with every value escaped. The rows go in the order given, so that
// duplicate keys end as a replay of the rows' INSERTs would end them.
//
//   RowTable t;
//   t.database = "lib"; t.table = "libbook";
//   t.columns = {"BookId", "Title"};
//   t.classes = {ColumnClass::kNumber, ColumnClass::kText};
//   t.duplicates = DuplicateRule::kIgnore;
//   t.charset = "utf8mb4";
//   const RowLoadResult r = LoadRows(conn, t, supply);   // throws DbError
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
enum class ColumnClass { kText, kNumber, kBinary, kBit, kTemporal, kOther };

struct RowTable {
    std::string database, table;       // unquoted names
    std::vector<std::string> columns;  // the columns the rows fill, in the rows' order
    std::vector<ColumnClass> classes;  // each column's class, as many as columns
    DuplicateRule duplicates = DuplicateRule::kFail;
    // The character set the rows' strings are in (a MySQL name, lower case).
    std::string charset = "utf8mb4";
};

// Where the rows come from: Next fills `row` (as many values as columns) and
// answers true, or answers false at the end. What it throws ends the load
// and comes out of LoadRows as it was thrown.
class RowSupply {
  public:
    virtual ~RowSupply() = default;
    virtual bool Next(SqlRow& row) = 0;
};

struct RowLoadResult {
    uint64_t rows = 0;           // rows the supply gave
    bool local_infile = false;   // they went by LOAD DATA LOCAL INFILE
};

// Loads every row of `rows` into the table on `conn`, in order. A server or
// account that refuses LOCAL gets the rows by INSERTs instead. Throws DbError
// with the server's message when the rows cannot be loaded (a duplicate key
// under kFail among them).
RowLoadResult LoadRows(Connection& conn, const RowTable& table, RowSupply& rows);

}  // namespace plug::catalogue
