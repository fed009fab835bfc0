#pragma once
// A library on the private server with a collection folder, a settings file and
// a host configuration of its own, and the scan run on it with a report that
// keeps its lines.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plug/actual/scan.h"
#include "plug/catalogue/connection.h"
#include "tests/support/recording_report.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_db.h"

namespace actual_test {

namespace act = plug::actual;
using plug::catalogue::Connection;

struct ScanLog : testing_support::RecordingReport<act::ScanReport> {
    void ClearLog() override { lines.clear(); }
};

class Library;
// The apply's case: books 1 to 3, marks of 1, 2 and 77 (gone from the
// catalogue), svactual listing 1 missing and 3 new.
void SeedApplyCase(Library& lib);
// The marks and svactual rows as "marks/id:status,...".
std::string ApplyState(Library& lib);

// A scan's counts with its outcome.
struct Scanned : act::ScanCounts {
    plug::run::Outcome outcome;
};
// A scan on `conn`, stopped by the log's token.
Scanned RunScan(plug::catalogue::Connection& conn, const act::ScanOptions& o, ScanLog& log);

// A book of the catalogue.
struct Book {
    int64_t id;
    std::string file_name;
    std::string md5;
    std::string ext = "fb2";
    std::string title = "Title";
    std::string author = "Author";
};

class Library {
  public:
    Library();
    ~Library();
    testing_support::TestDb db;
    testing_support::TempDir dir;
    std::string ini;   // the settings file
    std::string coll;  // the collection folder (a BookLocation entry)
    Connection& conn() { return db.conn(); }
    std::string T(std::string_view table) const;
    void Exec(const std::string& sql) { conn().Exec(sql); }
    std::string Scalar(const std::string& sql) { return db.Scalar(sql); }
    // Rows as "v1|v2|..." sorted (NULL as "\N").
    std::vector<std::string> Rows(const std::string& sql);

    void AddBook(const Book& b);
    // A "downloaded" mark; nullopt: a mark without a date.
    void Mark(int64_t id, std::optional<std::string> date = "2024-01-01 10:00:00");
    // Writes a file of the collection (relative to `coll`).
    std::string File(const std::string& rel, const std::string& content = "book");

    // The settings file: formats (index 1..9), extra folders.
    void WriteSettings(const std::string& formats = "111111111", const std::string& dlpath = "",
                       const std::vector<std::string>& more_locations = {});
    act::ScanOptions Options(bool missing = true, bool added = true);
    Scanned Scan(bool missing = true, bool added = true, ScanLog* log = nullptr);
    // svactual as "bookid|status" lines, sorted.
    std::vector<std::string> Actual();
    // The whole rows of svactual, sorted.
    std::vector<std::string> ActualRows();
};

act::ActualTexts DefaultTexts();

}  // namespace actual_test
