#pragma once
// Reads a backup file (backup_format.h) statement by statement and admits only
// what the format writes: the head that switches to the staging database, the
// sections' settings, and per table of the format its DROP TABLE, CREATE TABLE
// (with whatever definition the server reports for such a table, but for
// options that keep its rows elsewhere), locks, key switches and INSERT
// statements of literal values, all on bare table names (so on the staging
// database). Anything else is refused: a plain
// dump of a library, a file that names another database, an empty or binary
// file. The restore runs exactly the statements read here, so nothing the
// check did not see reaches the server.
//
//     BackupReader r(path);
//     while (auto s = r.Next()) conn.Exec(s->text);
//     r.CheckComplete();   // throws BadBackupFile for a file cut short
//
// The file is split into statements by catalogue::StatementReader, through its
// fixed buffer: memory is bounded by the longest statement. Each statement is
// then read token by token, with the same quote and comment rules
// (catalogue/sql_lexer.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plug/catalogue/statement_reader.h"

namespace plug::userdata {

class BadBackupFile : public std::runtime_error {
  public:
    BadBackupFile(bool cut_short, const std::string& message)
        : std::runtime_error(message), cut_short_(cut_short) {}
    // The file is of the format but ends too early (otherwise it is no backup file).
    bool cut_short() const { return cut_short_; }

  private:
    bool cut_short_;
};

enum class StatementKind {
    kDropDatabase,    // DROP DATABASE IF EXISTS importtmp
    kCreateDatabase,  // CREATE DATABASE IF NOT EXISTS importtmp
    kUse,             // USE importtmp
    kSetting,         // a /*!40101 SET ... */ line of a section's preamble or footer
    kDropTable,
    kCreateTable,
    kLockTable,
    kUnlockTables,
    kKeys,  // /*!40000 ALTER TABLE t DISABLE|ENABLE KEYS */
    kInsert,
};

struct BackupStatement {
    StatementKind kind;
    std::string table;  // lower case, for the statements on a table
    std::string text;   // as in the file, without its ";"
    uint64_t line = 0;  // where it starts, from 1
    // A CREATE TABLE's foreign key parents named without a database: where
    // the name stands in `text`, and the name (lower case).
    struct Parent {
        size_t offset;
        std::string table;
    };
    std::vector<Parent> parents;
};

class BackupReader {
  public:
    // Throws plug::FileIoError when the file cannot be opened.
    explicit BackupReader(const std::string& path);
    ~BackupReader();
    BackupReader(const BackupReader&) = delete;
    BackupReader& operator=(const BackupReader&) = delete;

    // The next statement; nullopt at the end of the file. Throws BadBackupFile
    // for a statement the format does not write, a head that is not the
    // format's, a binary file or one that ends inside a statement or comment,
    // and FileIoError when the file cannot be read.
    std::optional<BackupStatement> Next();
    // After the last statement: throws BadBackupFile(cut_short) unless the file
    // is complete: it ends with the end marker, or (files of the earlier
    // plug-in) its last statement ends a section or the head and no table's
    // rows are left open.
    void CheckComplete() const;

    // Percentage of the file read.
    int Percent() const;
    bool marker_seen() const { return marker_; }
    // The tables the file created so far (lower case, file order).
    const std::vector<std::string>& created() const { return created_; }

  private:
    [[noreturn]] void Refuse(const std::string& what, uint64_t line) const;
    BackupStatement Classify(std::string_view text, uint64_t line);

    // The file's bytes (a binary file is refused as they are read) and the
    // statements they split into.
    class Source;
    std::unique_ptr<Source> source_;
    std::unique_ptr<catalogue::StatementReader> reader_;

    // Where the file stands in its layout.
    int head_ = 0;               // head statements seen (3 when complete)
    bool marker_ = false;        // the end marker was read
    uint64_t after_marker_ = 0;  // the line of a comment after it, if any
    bool section_end_ = false;   // the last statement was a footer's last line
    std::string locked_;         // the table whose rows are being written, if any
    StatementKind last_ = StatementKind::kUse;
    std::vector<std::string> created_;
};

// Reads a whole file through BackupReader: returns the tables it creates (lower
// case, file order) or throws BadBackupFile / FileIoError.
std::vector<std::string> CheckBackupFile(const std::string& path);

}  // namespace plug::userdata
