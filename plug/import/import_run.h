#pragma once
// The import as a run without a window: the dumps downloaded and unpacked
// (download_stage.h), the dumps and our conversion scripts loaded in the
// order of the load plan (load_plan.h) with the alias stage after the alias
// dump, the book counts and the highest id (catalogue_facts.h), the new-book
// selection (new_books.h) and the summary lines. The stages and the rules by
// which they overlap and end are those of import_pipeline.h: each dump loads
// on a worker as soon as it is unpacked, while the calling thread goes on
// with the downloads; the conversion runs on another worker as soon as the
// dumps it reads are in; the log (log_sequence.h) still tells the stages one
// after the other. Every report call is made on the calling thread.
//
// A refusal (a dump that may not load, a table that shrank, a library
// another import holds) is an outcome like any other: its line comes from
// the dialog's texts and is logged where it was met, once (Refuse).
//
// One import of a library runs at a time, wherever it is started: the run
// holds a server-side lock named after the library database (ImportLockName)
// from its first step to its last, and a run that finds it taken changes
// nothing. The run works with the connections the server grants the account
// (PlanWorkers), down to every stage one after the other on the run's own.
//
//   ImportRun run(db, library, ini_name, texts, report, cancel);
//   run.ReadSettings();
//   run.ReadCatalogueFacts();        // the newest arrival, the previous highest id
//   run.ReadServerFileDate();
//   const run::Outcome o = run.Run(download);
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "plug/catalogue/connection.h"
#include "plug/import/download_stage.h"
#include "plug/import/import_pipeline.h"
#include "plug/import/import_report.h"
#include "plug/import/import_texts.h"
#include "plug/run/run.h"

namespace plug::import {

// What a run found, for the summary and the caller.
struct ImportSummary {
    int64_t books_before = 0, books_after = 0;
    int64_t new_books = 0;               // distinct books the selection put in svnews
    std::string previous_date;           // the newest arrival before the run, as shown
    std::string previous_last_id = "0";  // the highest book id before the run
    std::string last_id;                 // the highest book id after the load
};

// The name of the server-side lock an import of `library` holds: a fixed
// prefix and the database name, lower-cased (a server that ignores the case
// of database names takes "Lib" for "lib"); a name too long for the server's
// 64 characters gives the prefix and a hash of it instead. The same on every
// machine, as every import of the library, from anywhere, must meet it.
std::string ImportLockName(std::string_view library);

// A date and time as the server returns it ("2024-03-01 04:00:01") as the
// dialog shows it ("01.03.2024 4:00:01", the time left out at midnight); the
// text unchanged when it is no such date.
std::string ShowServerDate(const std::string& text);

class Mailbox;
class LogSequence;
struct LoadOptions;
class UniqueKeysTurn;

class ImportRun {
  public:
    ImportRun(catalogue::Connection& db, std::string library, std::string ini_name,
              ImportTexts texts, ImportReport& report, const run::CancelToken& cancel);
    ~ImportRun();
    ImportRun(const ImportRun&) = delete;
    ImportRun& operator=(const ImportRun&) = delete;

    // Reads the import settings and the table list; a problem is logged.
    void ReadSettings();
    // Shows the catalogue's newest arrival and keeps the previous highest id.
    void ReadCatalogueFacts();
    // Shows the date of the server's files (DownloadStage::ReadServerFileDate).
    void ReadServerFileDate();
    // The whole import: the downloads and unpacking when `download`, then the
    // loading, the new-book selection and the summary. Done only when every
    // stage succeeded; an error of any stage is logged and fails the run, and
    // so does a dump table that its load leaves with fewer than half the rows
    // it had (kDumpTableShrunk), or the library's lock found taken
    // (kImportRunning: then nothing at all is done).
    run::Outcome Run(bool download);

    DownloadStage& stage() { return stage_; }
    // Runs before each statement of the conversion ("convert"), of the new
    // catalogue's preparation ("prepare") and of the swap ("swap"): where a
    // test makes the server go away. The conversion's calls come from the
    // loading thread.
    struct Hooks {
        std::function<void(std::string_view step)> before;
        // Runs on a loader's thread before each dump is loaded (its file
        // name): where a test holds a load while the other stages go on.
        std::function<void(const std::string& file)> loading;
    } hooks;
    const ImportSummary& summary() const { return summary_; }

  private:
    // The report as the download stage sees it: whenever it gives the window
    // its turn, the work the loading's workers sent arrives first.
    class Relay : public ImportReport {
      public:
        Relay(ImportReport& out, Mailbox& mail) : out_(out), mail_(mail) {}
        void Line(const std::string& text, bool stamp) override { out_.Line(text, stamp); }
        void Append(const std::string& text) override { out_.Append(text); }
        void Progress(int percent) override { out_.Progress(percent); }
        void Pump() override;
        void Status(const std::string& text, Tone tone) override { out_.Status(text, tone); }
        void CatalogueDate(const std::string& text) override { out_.CatalogueDate(text); }
        void FileProgress(int percent) override { out_.FileProgress(percent); }
        void DownloadProgress(const net::Progress& p) override { out_.DownloadProgress(p); }
        void ShowFileBar(bool file_bar) override { out_.ShowFileBar(file_bar); }
        void Cancellable(bool can) override { out_.Cancellable(can); }

      private:
        ImportReport& out_;
        Mailbox& mail_;
    };

    // The files to load and who loads what, before the run starts its workers.
    struct LoadingPlan {
        std::vector<std::string> list;           // each entry's file (load_plan.h)
        std::map<std::string, size_t> producer;  // each dump table, and the entry that loads it
        std::string refused;                     // why nothing can be loaded
    };
    LoadingPlan PlanLoading(bool download);
    // The rows of each dump table counted, the connections the server grants
    // opened (into `granted`), and the workers planned onto them.
    std::vector<WorkerPlan> PrepareWorkers(
        const LoadingPlan& plan, std::vector<std::unique_ptr<catalogue::Connection>>& granted);
    // The download and unpack stages (or none, for a run without downloads),
    // each file placed in `p` as it arrives; their end told to `p`.
    void Fetch(Pipeline& p, bool download);
    // After a loading that succeeded: the new-book selection, the swap, the
    // clean-up and the summary.
    run::Outcome Complete();

    // A worker: its stages in order, up to the first that does not succeed.
    void RunWorker(Pipeline& p, const WorkerPlan& plan, catalogue::Connection& conn,
                   const std::vector<std::string>& list);
    // One stage; a fault it did not expect (a server error, a file that cannot
    // be read) ends it failed, logged after every entry's lines.
    run::Outcome RunStage(Pipeline& p, Stage stage, catalogue::Connection& conn,
                          const std::vector<std::string>& list);
    run::Outcome PrepareCatalogue(Pipeline& p, catalogue::Connection& conn);
    // The dumps, each taken in the list's order by the loader's connection or
    // a side loader's (side_loaders_), whichever is free first.
    run::Outcome LoadDumps(Pipeline& p, catalogue::Connection& conn,
                           const std::vector<std::string>& list);
    // One dump entry loaded on `conn`; `progress`: its file's progress shown;
    // `unique_keys_turn`: see LoadOptions.
    run::Outcome LoadEntry(Pipeline& p, catalogue::Connection& conn,
                           const std::vector<std::string>& list, size_t entry, bool progress,
                           UniqueKeysTurn* unique_keys_turn);
    run::Outcome Convert(Pipeline& p, catalogue::Connection& conn,
                         const std::vector<std::string>& list);
    run::Outcome BuildKeys(Pipeline& p, catalogue::Connection& conn);
    // The conversion's statements on `conn` and strands_ at once, each after
    // the earlier ones that write a table it names or name a table it
    // writes; nullopt when the scripts do not allow it (a session statement
    // after the first that names a table), and nothing has run.
    struct ConversionGate;
    // Waits until `table` is loaded (`rows`: until its rows are in, its keys
    // may still come), and checks it once (a dump table the conversion
    // reads: its columns; libbook: its book count). A check that fails on
    // rows alone waits for the load: when that fails, it is what tells.
    run::Outcome Ready(Pipeline& p, catalogue::Connection& conn, ConversionGate& g,
                       const std::string& table, bool rows = false);
    std::optional<run::Outcome> ConvertSideBySide(Pipeline& p, catalogue::Connection& conn,
                                                  const std::vector<std::string>& list,
                                                  ConversionGate& gate);
    // Gives the window its turn and takes the workers' posts until every one is done.
    void AwaitWorkers(Pipeline& p, std::vector<std::thread>& threads);
    // The library's lock taken on db_ (waiting up to `seconds` for it):
    // whether this run holds it now. Throws when the server cannot tell.
    bool TakeLock(int seconds);
    void ReleaseLock();
    run::Outcome LoadAliases(catalogue::Connection& conn, size_t entry, const std::string& path);
    // The loading options every load of the run has.
    LoadOptions Options() const;
    // A load's report: its failures in the entry's block of the log, the
    // part of its file read on the file bar when `progress`.
    class EntryReport;
    // From a worker: work for the calling thread, and the log lines of a
    // table-list entry (kEndBlock: after every entry's).
    void Post(std::function<void()> work);
    static constexpr size_t kEndBlock = static_cast<size_t>(-1);
    // Where a refusal met on the calling thread goes: straight to the report.
    static constexpr size_t kNow = static_cast<size_t>(-2);
    void Say(size_t entry, const std::string& text, bool stamp);
    void SayOk(size_t entry);  // the entry's step done: "Ok"
    // The entry's lines go unsaid: its work was stopped by the other worker's failure.
    void Discard(size_t entry);
    // The run refused, `message` (from the texts) logged at `where`: an
    // entry's block, kEndBlock or kNow.
    run::Outcome Refuse(size_t where, const std::string& message);
    // `say`: tell the log the catalogue was kept (when the loading had shown).
    void DropNewCatalogue(bool say);
    void FinishAfterSwap();
    void SelectNewBooks(int64_t last_id);
    void ReportSummary();

    catalogue::Connection& db_;
    std::string library_, ini_name_;
    ImportTexts texts_;
    ImportReport& report_;
    const run::CancelToken& cancel_;
    std::unique_ptr<Mailbox> mail_;
    Relay relay_;
    DownloadStage stage_;
    LogSequence* log_ = nullptr;                   // the loading's log, during a run
    const std::vector<size_t>* blocks_ = nullptr;  // its block for each entry
    size_t end_block_ = 0;
    // Each dump table's rows before its load replaces it (of those that
    // exist), by entry: a load that leaves fewer than half refuses the run.
    std::map<size_t, int64_t> rows_before_;
    // The granted connections beyond the plan's, during a run (kSideLoaders,
    // kConversionStrands).
    std::vector<catalogue::Connection*> side_loaders_, strands_;
    ImportSummary summary_;
    bool loading_started_ = false;  // the catalogue's tables may have been touched
    bool lock_held_ = false;        // db_'s session holds ImportLockName(library_)
};

}  // namespace plug::import
