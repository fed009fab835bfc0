#pragma once
// Reads a mysqldump of one table as data, never as code: the file's bytes are
// parsed here, by the lexical rules a server applies to them (the session's
// reading character set, ANSI_QUOTES, NO_BACKSLASH_ESCAPES, conditional
// comments /*!NNNNN ... */ and /*M!NNNNNN ... */ by the version of the server
// the rows go to), into the table's definition and its rows of literals. What
// such a file may hold beyond them (the session SETs mysqldump and
// mariadb-dump write, DROP TABLE IF EXISTS, LOCK/UNLOCK TABLES, DISABLE/ENABLE
// KEYS, autocommit and COMMIT) is understood as a hint; anything else refuses
// the file (DumpRefused), and so does a file cut short. The caller writes
// every statement the server runs itself: the definition as TableDef::Sql
// gives it, the rows through the row loader (row_load.h).
//
// The bytes stream through a buffer: memory stays flat whatever the size of
// the file or of one INSERT; only one value is held whole.
//
// A backup of the user's data (the reader made with a BackupLayout) is read by the same
// rules with what such a file holds beyond a dump of one table: a head that
// drops, makes and chooses one database, several tables of a list, and the
// definitions the server reports for them (foreign keys on tables of that one
// database, CHECK constraints, generated columns, expression defaults,
// partitions by HASH or KEY), their expressions made only of the table's
// columns, literals, operators and a list of functions that read nothing but
// the row and the clock. Its settings are only the ones the format writes.
//
//   FileSource src(path);
//   DumpReader reader(src, "libbook", {server_version, is_mariadb});
//   for (DumpEvent e; (e = reader.Next()) != DumpEvent::kEnd;) {
//       if (e == DumpEvent::kCreateTable) conn.Exec(reader.table().Sql("lib"));
//       if (e == DumpEvent::kRows) ... while (reader.NextRow(row)) ... reader.rows() ...
//   }   // DumpRefused when the file may not load
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plug/catalogue/row_load.h"
#include "plug/catalogue/sql_value.h"
#include "plug/catalogue/statement_reader.h"

namespace plug::catalogue {

// Why a dump file may not load.
enum class DumpRefusal {
    kCutShort,      // the file ends inside a statement, or without its closing comment
    kCharset,       // a reading character set in which a quote can be part of a character
    kSetting,       // a session variable a dump does not need
    kGlobal,        // a global setting
    kStatement,     // a statement a dump of one table does not hold
    kOtherTable,    // another table (or another database's)
    kTableOption,   // a table option or engine a dump does not need
    kColumn,        // a column type or attribute outside the list
    kKey,           // a key definition beyond plain, unique, primary and full-text keys
    kValue,         // something other than a literal among the values
    kColumnCount,   // a row with more or fewer values than columns
    kNoDefinition,  // rows before the table's definition
    kSyntax,        // a statement that does not parse
    kTooLong,       // a statement or value longer than the reader holds
};

class DumpRefused : public std::runtime_error {
  public:
    DumpRefused(DumpRefusal why, std::string detail, uint64_t line)
        : std::runtime_error(detail), why_(why), detail_(std::move(detail)), line_(line) {}
    DumpRefusal why() const { return why_; }
    const std::string& detail() const { return detail_; }  // a name or the text met, may be ""
    uint64_t line() const { return line_; }                // from 1

  private:
    DumpRefusal why_;
    std::string detail_;
    uint64_t line_;
};

// The layout of a backup file (its format is the user data's): the head
//     DROP DATABASE IF EXISTS db; CREATE DATABASE [IF NOT EXISTS] db; USE db;
// then sections, each its settings' saves and SET NAMES, FOREIGN_KEY_CHECKS=0
// and SQL_MODE='NO_AUTO_VALUE_ON_ZERO', per table DROP TABLE IF EXISTS,
// CREATE TABLE, LOCK TABLES, DISABLE KEYS, INSERT [IGNORE] INTO, ENABLE KEYS
// and UNLOCK TABLES, and the saved settings restored. The file is whole when
// it ends in the end marker (nothing after it, not even a comment), or, for
// files written without one, after the head or a whole section.
struct BackupLayout {
    std::string database;             // the one database the head names (as written)
    std::vector<std::string> tables;  // the tables it may hold, lower case
    std::string end_marker;           // the comment line that ends a whole file
};

// The server the rows go to: conditional comments are read as it reads them.
struct DumpReaderOptions {
    unsigned long server_version = 101100;  // 10.11.0 -> 101100
    bool mariadb = true;
};

struct ColumnDef {
    std::string name;                     // as written, quotes removed
    std::string type;                     // lower case: "int", "varchar", "double precision", ...
    std::vector<std::string> args;        // the type's arguments, as we write them
    std::vector<std::string> attributes;  // the rest, as we write it (SQL text)
    ColumnClass cls = ColumnClass::kOther;

    // `name` type(args) attributes, as a definition or ALTER TABLE ... MODIFY
    // takes it.
    std::string Sql() const;
};

// A foreign key of a backup's table. The file names its parent without a
// database: the parent is the caller's to place (parent_database).
struct ForeignKeyDef {
    std::string name;  // the constraint's, "" for none
    std::vector<std::string> columns;
    std::string parent;                       // the parent table's name, as written
    std::string parent_database;              // "": the child table's own database
    std::vector<std::string> parent_columns;  // as written
    std::string actions;  // " ON DELETE ...", " ON UPDATE ...", as we write them

    // [CONSTRAINT `name`] FOREIGN KEY (...) REFERENCES `db`.`parent` (...)
    // actions, for a child table in `database`.
    std::string Sql(std::string_view database) const;
};

struct TableDef {
    std::string name;  // as written, quotes removed (a backup's: its list's name)
    std::vector<ColumnDef> columns;
    std::vector<std::string> keys;     // each key's definition, as we write it
    std::vector<std::string> options;  // each table option, as we write it
    std::string engine;                // "MyISAM", "Aria", "InnoDB" or "" (the server's default)
    // A backup's only (a dump of one table has none of them):
    std::vector<ForeignKeyDef> foreign_keys;
    std::vector<std::string> checks;  // each [CONSTRAINT `n`] CHECK (...), as we write it
    std::string partitions;           // PARTITION BY ..., as we write it; "" for none

    // CREATE TABLE `database`.`name` (...): every name quoted, every literal
    // written anew, for a session that reads backslash escapes and no
    // ANSI_QUOTES.
    std::string Sql(std::string_view database) const;
    // The column's index, by name without regard to case.
    std::optional<size_t> Column(std::string_view name) const;
};

// What the next statement of the file does. A backup's head gives no event:
// the reader checks it, and the caller makes its own database before reading.
enum class DumpEvent {
    kEnd,          // the file is read, and whole
    kDropTable,    // DROP TABLE IF EXISTS the table
    kCreateTable,  // the table's definition: table()
    kDisableKeys,  // ALTER TABLE ... DISABLE KEYS
    kEnableKeys,   // ALTER TABLE ... ENABLE KEYS
    kRows,         // an INSERT or REPLACE: rows() tells its shape; NextRow gives its rows
    kSession,      // a session setting that changes the reading or the load: session()
};

// The session state a replay of the file would have, as far as it matters to
// the rows: how strings are read and how the server stores them.
struct DumpSession {
    std::string charset = "utf8mb4";  // the reading character set, lower case
    // The connection's character set, which a definition's literals pass
    // through (SET NAMES sets both, character_set_client the first alone),
    // and its collation when the file named one.
    std::string connection = "utf8mb4";
    std::string connection_collation;
    bool ansi_quotes = false;
    bool no_backslash_escapes = false;
    // The sql_mode words that change how rows are stored (NO_AUTO_VALUE_ON_ZERO,
    // the strict modes, ...) when the file set sql_mode; nullopt: it did not.
    std::optional<std::vector<std::string>> store_modes;
    std::optional<std::string> time_zone;  // "+00:00", "SYSTEM"; nullopt: not set

    // The SET of character_set_client and character_set_connection (and
    // collation_connection when the file named one) under which a definition
    // we write reads its literals as a replay of the file would.
    std::string CharsetSql() const;
};

struct DumpRows {
    DuplicateRule duplicates = DuplicateRule::kFail;
    std::vector<size_t> columns;  // the table's columns the values fill, in order
};

class DumpReader {
  public:
    // `table`: the one table the file may name (without regard to case).
    DumpReader(ByteSource& source, std::string table, DumpReaderOptions options = {});
    // A backup file of this layout.
    DumpReader(ByteSource& source, BackupLayout backup, DumpReaderOptions options = {});
    ~DumpReader();
    DumpReader(const DumpReader&) = delete;
    DumpReader& operator=(const DumpReader&) = delete;

    // The next statement that matters. Throws DumpRefused, and plug::FileIoError
    // when the bytes cannot be read.
    DumpEvent Next();
    // After kRows: the next row, false after the statement's last one. Rows of
    // the INSERTs that follow with the same shape come on, as one run.
    bool NextRow(SqlRow& row);

    const TableDef& table() const;  // after kCreateTable
    // The table the last statement was on: in a backup, the one a kDropTable
    // drops (lower case, from the layout's list).
    const std::string& subject() const;
    const DumpRows& rows() const;  // after kRows
    // After kRows: the row loader's table for them, in `database` (their
    // columns' names and classes, the duplicate rule, the reading character set).
    RowTable LoadTable(std::string database) const;
    const DumpSession& session() const;
    // The statement being read starts on this line (from 1).
    uint64_t line() const;
    // The part of the file read, in percent.
    int Percent() const;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plug::catalogue
