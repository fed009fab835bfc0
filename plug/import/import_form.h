#pragma once
// The import dialog: the options, the start and cancel command that runs the
// download stage (download_stage.h), the loading stage (the dumps and our
// conversion scripts replayed on a worker thread, the alias stage between two
// loads, the book counts) and the new-book selection with its summary; the
// log and its file, the notifications to the host window, the automatic run.
// Its result is OK only after a run that succeeded.
//
//   auto f = ui::MakeForm<TIMPORTFORM>(library, ini_path);
//   f->CallForm = host_window;
//   f->autorun = f->savelog = auto_run;
//   bool ok = f->ShowModal() == ui::mrOk;
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "plug/catalogue/connection.h"
#include "plug/import/download_stage.h"

namespace plug::import {

namespace ui = platform::ui;

// Notifications to the host window (both parameters 0).
inline constexpr unsigned kMsgImportStart = ui::kWmUser + 257;
inline constexpr unsigned kMsgImportDone = ui::kWmUser + 258;
inline constexpr unsigned kMsgImportCancelled = ui::kWmUser + 259;
inline constexpr unsigned kMsgImportFailed = ui::kWmUser + 260;

class TIMPORTFORM : public ui::Form, public StageView {
  public:
    // The library database (the export's LibBaseName) and its settings file (LibIniName).
    TIMPORTFORM(std::string library, std::string ini_name);
    ~TIMPORTFORM() override;

    // Set by the export before the dialog is shown.
    ui::Handle CallForm = 0;
    bool autorun = false;
    bool savelog = false;

    // Texts, named like their keys in the language file.
    std::string pl_fl2_0000, pl_fl2_0001, pl_fl2_0002, pl_fl2_0003, pl_fl2_0004, pl_fl2_0005,
        pl_fl2_0006, pl_fl2_0007, pl_fl2_0008, pl_fl2_0009, pl_fl2_0010, pl_fl2_0011, pl_fl2_0012,
        pl_fl2_0013, pl_fl2_0014, pl_fl2_0015, pl_fl2_0016, pl_fl2_0017, pl_fl2_0018, pl_fl2_0019,
        pl_fl2_0020, pl_fl2_0021, pl_fl2_0022, pl_fl2_0023, pl_fl2_0024, pl_fl2_0025, pl_fl2_0026,
        pl_fl2_0027, pl_fl2_0028, pl_fl2_0029, pl_fl2_0030, pl_fl2_0031, pl_fl2_0032, pl_fl2_0033,
        pl_fl2_0034, pl_fl2_0035, pl_fl2_0036, pl_fl2_0037, pl_fl2_0038, pl_fl2_0039, pl_fl2_0040,
        pl_fl2_0041, pl_fl2_0042, pl_fl2_0043, pl_fl2_0044, pl_fl2_0045, pl_fl2_0046;

    // Flags.
    bool init = false;
    bool working = false;
    bool brk = false;
    bool errordb = false;
    bool GetDataDB = true;
    int mrexit = ui::mrOk;
    // Whether the last run succeeded (every stage, the selection included).
    bool run_ok = false;

    // Counters and texts of the loading stage and the selection.
    int32_t prevbookcount = 0, lastbookcount = 0, lastnewscount = 0;
    std::string prevdate, PrevBookId, LastBookId;
    // The log file the last run saved ("" when none).
    std::string log_file;

    // Handlers and stages.
    void SetLang(const std::string& lng);
    void FormCreate() override;
    void FormActivate() override;
    void FormDestroy() override;
    void FormResize() override;
    bool WMSysCommand(unsigned command) override;
    void CGOPTIONSChange(size_t item);
    void BtnStartClick();
    void Timer1Timer();
    void AddLog(const std::string& s) override;
    bool LoadDB();
    void GetDateFromBase();
    void ExtractNewBook(int64_t lastid);
    void ShowInfo();
    // The files LoadDB loads, in order (dumps from sqlpath, our scripts from
    // the plug-in's folder).
    std::vector<std::string> LoadList() const;
    // The folder of the plug-in's own scripts.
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
    ui::Container* RzPanel1;
    ui::Label *LBBASEDATE, *LBFILEDATE;
    ui::ProgressBar *PB1, *PB2, *PB3;
    ui::Memo* MLOG;
    ui::CheckGroup* CGOPTIONS;
    ui::Button *BtnStart, *BtnExit;
    ui::Timer* Timer1;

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
    int64_t CountBooks();
    std::string Table(std::string_view name) const;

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
