#pragma once
// The import dialog: the options, the start and cancel command, the log and
// its file, the notifications to the host window, the automatic run. The
// import itself is a run without a window (import_run.h); the dialog starts
// it, turns its report calls into control updates and its cancel command into
// the run's CancelToken. Its result is OK only after a run that succeeded.
//
//   auto f = ui::MakeForm<ImportDialog>(library, ini_path);
//   f->host_window = host_wnd;
//   f->auto_run = f->save_log = auto_run;
//   bool ok = f->ShowModal() == ui::mrOk;
#include <memory>
#include <optional>
#include <string>

#include "platform/ui.h"
#include "plug/catalogue/connection.h"
#include "plug/import/import_report.h"
#include "plug/import/import_run.h"
#include "plug/import/import_texts.h"
#include "plug/run/run.h"

namespace plug::import {

namespace ui = platform::ui;

// Notifications to the host window (both parameters 0).
inline constexpr unsigned kMsgImportStart = ui::kWmUser + 257;
inline constexpr unsigned kMsgImportDone = ui::kWmUser + 258;
inline constexpr unsigned kMsgImportCancelled = ui::kWmUser + 259;
inline constexpr unsigned kMsgImportFailed = ui::kWmUser + 260;

class ImportDialog : public ui::Form, public ImportReport {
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

    bool running = false;
    // Whether the last run succeeded (every stage, the selection included).
    bool run_ok = false;
    // The log file the last run saved ("" when none).
    std::string log_file;

    // Handlers.
    void ApplyLanguage(const std::string& lng);
    void FormCreate() override;
    void FormActivate() override;
    void FormDestroy() override;
    void FormResize() override;
    void FormPaint() override;
    bool WMSysCommand(unsigned command) override;
    void OptionsChanged(size_t item);
    void StartOrCancel();
    void CloseTimerFired();

    ImportRun& import_run() { return *run_; }
    const ImportSummary& summary() const { return run_->summary(); }
    catalogue::Connection* db() { return db_.get(); }

    // ImportReport: the log, the bars and the labels.
    void Line(const std::string& text, bool stamp) override;
    void Append(const std::string& text) override;
    void Progress(int percent) override;
    void Pump() override;
    void Status(const std::string& text, Tone tone) override;
    void CatalogueDate(const std::string& text) override;
    void FileProgress(int percent) override;
    void DownloadProgress(const net::Progress& p) override;
    void ShowFileBar(bool file_bar) override;
    void Cancellable(bool can) override;

    // Controls.
    ui::Container* panel_;
    ui::Label *catalogue_date_label_, *file_date_label_;
    ui::ProgressBar *total_bar_, *file_bar_, *download_bar_;
    ui::Memo* log_memo_;
    ui::CheckGroup* options_;
    ui::Button *start_button_, *exit_button_;
    ui::Timer* close_timer_;

  private:
    void FlushLine();
    void Send(unsigned msg);
    void SaveLog();
    void ClosingSteps();

    std::string library_, ini_name_;
    std::unique_ptr<catalogue::Connection> db_;
    std::unique_ptr<ImportRun> run_;
    run::CancelToken cancel_;
    bool options_ready_ = false;
    bool activated_ = false;
    int exit_result_ = ui::mrOk;
    std::optional<std::string> pending_;
};

// "importdb_" + the library (made a safe file name) + "_" + yyyymmddhhnnss +
// ".txt" in `folder`; a name already taken gets "_2", "_3", ... before ".txt".
std::string ImportLogFileName(const std::string& folder, const std::string& library);

}  // namespace plug::import
