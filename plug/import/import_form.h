#pragma once
// The import dialog: the options, the start and cancel command that runs the
// download stage (download_stage.h), the loading stage (the dumps and our
// conversion scripts replayed on a worker thread, the alias stage between two
// loads, the book counts) and the new-book selection with its summary; the
// log and its file, the notifications to the host window, the automatic run.
// Its result is OK only after a run that succeeded. The work without UI lives
// beside it: the files to load (load_plan.h), what the catalogue holds before
// and after the load (catalogue_facts.h) and the new-book selection
// (new_books.h); the dialog calls them and shows their results.
//
//   auto f = ui::MakeForm<ImportDialog>(library, ini_path);
//   f->host_window = host_wnd;
//   f->auto_run = f->save_log = auto_run;
//   bool ok = f->ShowModal() == ui::mrOk;
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "plug/catalogue/connection.h"
#include "plug/import/download_stage.h"
#include "plug/import/import_texts.h"

namespace plug::import {

namespace ui = platform::ui;

// Notifications to the host window (both parameters 0).
inline constexpr unsigned kMsgImportStart = ui::kWmUser + 257;
inline constexpr unsigned kMsgImportDone = ui::kWmUser + 258;
inline constexpr unsigned kMsgImportCancelled = ui::kWmUser + 259;
inline constexpr unsigned kMsgImportFailed = ui::kWmUser + 260;

class ImportDialog : public ui::Form, public StageView {
  public:
    // The library database (the export's LibBaseName) and its settings file (LibIniName).
    ImportDialog(std::string library, std::string ini_name);
    ~ImportDialog() override;

    // Set by the export before the dialog is shown.
    ui::Handle host_window = 0;
    bool auto_run = false;
    bool save_log = false;

    // The texts (built-in until ApplyLanguage reads the language file).
    ImportTexts texts_;

    // Flags.
    bool options_ready = false;
    bool running = false;
    bool cancelled = false;
    bool load_failed = false;
    bool ask_file_date = true;
    int exit_result = ui::mrOk;
    // Whether the last run succeeded (every stage, the selection included).
    bool run_ok = false;

    // Counters and texts of the loading stage and the selection.
    int32_t books_before = 0, books_after = 0, new_books = 0;
    std::string previous_date, previous_last_id, last_id;
    // The log file the last run saved ("" when none).
    std::string log_file;

    // Handlers and stages.
    void ApplyLanguage(const std::string& lng);
    void FormCreate() override;
    void FormActivate() override;
    void FormDestroy() override;
    void FormResize() override;
    bool WMSysCommand(unsigned command) override;
    void OptionsChanged(size_t item);
    void StartOrCancel();
    void CloseTimerFired();
    void AddLog(const std::string& s) override;
    bool LoadCatalogue();
    // Shows the newest arrival's date and keeps the previous import's highest id
    // (catalogue_facts.h).
    void ReadCatalogueDate();
    // The new-book selection (new_books.h), its lines in the log.
    void SelectNewBooks(int64_t lastid);
    void ShowSummary();
    // The files LoadCatalogue loads, in order (load_plan.h: dumps from sql_folder, our
    // scripts from the plug-in's folder).
    std::vector<std::string> LoadList() const;
    // The folder of the plug-in's own scripts (load_plan.h), from the settings file.
    std::string PluginFolder() const;
    DownloadStage& stage() { return *stage_; }
    catalogue::Connection* db() { return db_.get(); }

    // StageView.
    void AppendLog(const std::string& text) override;
    void ShowFileDate(const std::string& text, Tone tone) override;
    void ShowTotalProgress(int percent) override;
    void ShowFileProgress(int percent) override;
    void ShowDownloadProgress(const net::Progress& p) override;
    void ClearDownloadProgress() override;
    void ShowUnpackBar(bool unpacking) override;
    void EnableButtons() override;
    void DisableStart() override;
    void ProcessMessages() override;

    // Controls.
    ui::Container* panel_;
    ui::Label *catalogue_date_label_, *file_date_label_;
    ui::ProgressBar *total_bar_, *file_bar_, *download_bar_;
    ui::Memo* log_memo_;
    ui::CheckGroup* options_;
    ui::Button *start_button_, *exit_button_;
    ui::Timer* close_timer_;

  private:
    // A log line without a time stamp; one ending in "..." waits for AppendLog.
    void Line(std::string text);
    void FlushLine();
    void Send(unsigned msg);
    void SaveLog();
    void ClosingSteps();
    bool RunStages();
    // Loads one file on the worker while this thread pumps; false when it failed.
    bool LoadOnWorker(const std::string& path, bool patch);
    bool LoadAliases(const std::string& path);

    std::string library_, ini_name_;
    std::unique_ptr<catalogue::Connection> db_;
    std::unique_ptr<DownloadStage> stage_;
    ui::Worker worker_;
    bool activated_ = false;
    std::optional<std::string> pending_;
};

// "importdb_" + the library (made a safe file name) + "_" + yyyymmddhhnnss +
// ".txt" in `folder`; a name already taken gets "_2", "_3", ... before ".txt".
std::string ImportLogFileName(const std::string& folder, const std::string& library);
// A date and time as the server returns it ("2024-03-01 04:00:01") as the
// dialog shows it ("01.03.2024 4:00:01", the time left out at midnight); the
// text unchanged when it is no such date.
std::string ShowServerDate(const std::string& text);

}  // namespace plug::import
