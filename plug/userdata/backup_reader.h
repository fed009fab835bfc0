#pragma once
// Reads a backup file (backup_format.h) as data, never as code: the dump
// reader in its backup mode (catalogue/dump_reader.h) parses it into the
// tables' definitions and their rows of literals, and admits only what the
// format writes: the head that makes and chooses the staging database, the
// sections' settings, and per table of the format its DROP TABLE, CREATE
// TABLE (with the definitions the server reports for such a table: keys,
// foreign keys on tables of the library, CHECK constraints, generated
// columns, expression defaults, partitions by HASH or KEY), locks, key
// switches and INSERTs of literal values, all on bare table names. Anything
// else is refused: a plain dump of a library, a file that names another
// database, an empty or binary file. The restore writes every statement the
// server runs itself, from what is read here.
//
//     BackupReader r(path);
//     for (DumpEvent e; (e = r.Next()) != DumpEvent::kEnd;)
//         ... r.table() ... while (r.NextRow(row)) ...
//     // BadBackupFile for a file that is no backup or one cut short
//
// The bytes stream through the dump reader's buffer: memory stays flat
// whatever the size of the file.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "plug/catalogue/dump_reader.h"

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

class BackupReader {
  public:
    // Throws plug::FileIoError when the file cannot be opened.
    explicit BackupReader(const std::string& path);
    ~BackupReader();
    BackupReader(const BackupReader&) = delete;
    BackupReader& operator=(const BackupReader&) = delete;

    // The next statement that matters (the head and the settings give none);
    // kEnd once the file is read, and whole. Throws BadBackupFile for what
    // the format does not write, a binary file or one cut short, and
    // FileIoError when the file cannot be read.
    catalogue::DumpEvent Next();
    // After kRows: the next row, false after the statement's last one. Throws
    // as Next does.
    bool NextRow(catalogue::SqlRow& row);

    const catalogue::TableDef& table() const { return reader_->table(); }  // after kCreateTable
    const catalogue::DumpRows& rows() const { return reader_->rows(); }    // after kRows
    // After kRows: the row loader's table for them in `database`.
    catalogue::RowTable LoadTable(std::string database) const {
        return reader_->LoadTable(std::move(database));
    }
    const catalogue::DumpSession& session() const { return reader_->session(); }
    // The table a kDropTable drops (lower case).
    const std::string& subject() const { return reader_->subject(); }
    // Percentage of the file read.
    int Percent() const { return reader_->Percent(); }
    // The tables the file created so far (lower case, file order).
    const std::vector<std::string>& created() const { return created_; }

  private:
    // The file's bytes (a binary file is refused as they are read).
    class Source;
    std::unique_ptr<Source> source_;
    std::unique_ptr<catalogue::DumpReader> reader_;
    std::vector<std::string> created_;
};

// Reads a whole file through BackupReader: returns the tables it creates (lower
// case, file order) or throws BadBackupFile / FileIoError.
std::vector<std::string> CheckBackupFile(const std::string& path);

}  // namespace plug::userdata
