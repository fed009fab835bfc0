#pragma once
// The import as a run without a window: the dumps downloaded and unpacked
// (download_stage.h), the dumps and our conversion scripts loaded in the
// order of the load plan (load_plan.h, loader.h) with the alias stage between
// two loads, the book counts and the highest id (catalogue_facts.h), the
// new-book selection (new_books.h) and the summary lines. Loading runs on a
// worker thread while the calling thread keeps giving the report its turn;
// every report call is made on the calling thread.
//
//   ImportRun run(db, library, ini_name, texts, report, cancel);
//   run.ReadSettings();
//   run.ReadCatalogueFacts();        // the newest arrival, the previous highest id
//   run.stage().ReadServerFileDate();
//   const run::Outcome o = run.Run(download);
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "plug/catalogue/connection.h"
#include "plug/import/download_stage.h"
#include "plug/import/import_report.h"
#include "plug/import/import_texts.h"
#include "plug/misc/run.h"

namespace plug::import {

// What a run found, for the summary and the caller.
struct ImportSummary {
    int64_t books_before = 0, books_after = 0;
    int64_t new_books = 0;               // distinct books the selection put in svnews
    std::string previous_date;           // the newest arrival before the run, as shown
    std::string previous_last_id = "0";  // the highest book id before the run
    std::string last_id;                 // the highest book id after the load
};

// A date and time as the server returns it ("2024-03-01 04:00:01") as the
// dialog shows it ("01.03.2024 4:00:01", the time left out at midnight); the
// text unchanged when it is no such date.
std::string ShowServerDate(const std::string& text);

class ImportRun {
  public:
    ImportRun(catalogue::Connection& db, std::string library, std::string ini_name,
              ImportTexts texts, ImportReport& report, const run::CancelToken& cancel);

    // Reads the import settings and the table list; a problem is logged.
    void ReadSettings();
    // Shows the catalogue's newest arrival and keeps the previous highest id.
    void ReadCatalogueFacts();
    // The whole import: the downloads and unpacking when `download`, then the
    // loading, the new-book selection and the summary. Done only when every
    // stage succeeded; an error of any stage is logged and fails the run.
    run::Outcome Run(bool download);

    DownloadStage& stage() { return stage_; }
    // Runs before each statement of the conversion ("convert"), of the new
    // catalogue's preparation ("prepare") and of the swap ("swap"): where a
    // test makes the server go away. The conversion's calls come from the
    // loading thread.
    struct Hooks {
        std::function<void(std::string_view step)> before;
    } hooks;
    const ImportSummary& summary() const { return summary_; }

  private:
    run::Outcome LoadCatalogue();
    // The checks of the loaded dumps, then the new catalogue beside the old one.
    void PrepareConversion();
    void DropNewCatalogue();
    void FinishAfterSwap();
    // Loads one file on a worker thread; the outcome of LoadScriptFile. A
    // downloaded dump is checked against `dump_table`; the conversion stops
    // at its first failing statement.
    run::Outcome LoadFile(const std::string& path, bool patch, const std::string& dump_table,
                          bool conversion);
    run::Outcome LoadAliases(const std::string& path);
    void SelectNewBooks(int64_t last_id);
    void ReportSummary();

    catalogue::Connection& db_;
    std::string library_, ini_name_;
    ImportTexts texts_;
    ImportReport& report_;
    const run::CancelToken& cancel_;
    DownloadStage stage_;
    ImportSummary summary_;
    bool loading_started_ = false;  // the catalogue's tables may have been touched
};

}  // namespace plug::import
