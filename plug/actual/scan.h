#pragma once
// The collection scan: lists in `svactual` every marked book whose file is
// missing from the collection (status 1) and every collection file of a book
// that is not marked (status 2).
//
// The collection is walked once; the marked books are read with their authors
// in one query and tested against indexes of the file names; the files are
// identified against the catalogue with a few set-based queries over working
// tables private to the connection; `svactual` is emptied and written in
// batches inside one transaction, so a failed scan leaves the previous result.
//
//   ScanCounts counts;
//   run::Outcome o = RunScan({conn, ReadScanOptions(ini_path, library), texts, counts},
//                            report, cancel);
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plug/actual/actual_texts.h"
#include "plug/catalogue/connection.h"
#include "plug/config/settings.h"
#include "plug/run/run.h"

namespace plug::actual {

struct ScanOptions {
    std::string library;
    settings::Formats formats;
    std::string replacement = std::string(settings::kDefaultReplacement);
    // The multi-book archive lookups' own pattern (Main/Regex).
    std::string range_regex = std::string(settings::kDefaultRegex);
    // dlpath (when set) first, then the searched BookLocation folders, resolved.
    std::vector<std::string> collection_folders;
    // The searched BookLocation folders alone, resolved.
    std::vector<std::string> book_locations;
    std::string dlpath;   // resolved, empty when not set
    bool missing = true;  // look for marked books without a file (ISDELETED)
    bool added = true;    // look for files of unmarked books (ISADD)
};
ScanOptions ReadScanOptions(const std::string& ini_name, const std::string& library);

// What the scan tells its dialog while it runs, beside the log, the progress
// and the stop command of every run.
class ScanReport : public run::Report {
  public:
    virtual void ClearLog() {}
    virtual void ShowProgress(bool on) {}
    virtual void Status(const std::string& text) {}
    // svactual changed: the list shows it again. `rows`: how many rows it
    // holds now, when the scan knows it (the list then need not count them).
    virtual void ListChanged(std::optional<int64_t> rows) {}
};

// The counts the scan's log and dialog show, beside its outcome.
struct ScanCounts {
    int64_t marks = 0;  // rows of svdownloaddata
    int64_t marks_without_book = 0;
    int64_t marked_books = 0;               // marked books that are in the catalogue
    int64_t missing = 0;                    // rows written with status 1
    int64_t identified = 0;                 // identified files (a book stored twice counts twice)
    int64_t added = 0;                      // rows written with status 2
    std::vector<std::string> unidentified;  // files no rule identified, full paths
    int64_t actual_rows = 0;                // rows of svactual at the end
};

// What a scan works on.
struct ScanArgs {
    catalogue::Connection& conn;  // its default database need not be the library
    ScanOptions options;
    ActualTexts texts;
    ScanCounts& counts;  // where the run puts its counts, from zero
};

// Runs the scan. Never throws: a failure ends the scan with its message logged
// and returned (the server's or the system's). Between steps of the walk and
// of the queries the window is given its turn (Report::Pump) and the token is
// asked; cancelled, the scan ends so and svactual keeps the previous result.
run::Outcome RunScan(const ScanArgs& args, ScanReport& report, const run::CancelToken& cancel);

// A failure's line ("Ошибка: message").
std::string FailureLine(const ActualTexts& t, const std::string& message);

}  // namespace plug::actual
