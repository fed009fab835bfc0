#pragma once
// The backup and restore dialog, in backup mode (backup_mode = true: the backup
// run writes the chosen data sets of the library to a backup file) or restore
// mode (the restore run loads a backup file into the library). Each run blocks
// the dialog until it ends; the dialog has no stop command. Its result is OK
// once a run has succeeded; a failed run or a cancelled file choice leaves it
// at Cancel.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "plug/catalogue/connection.h"
#include "plug/userdata/backup_format.h"
#include "plug/userdata/restore.h"
#include "plug/userdata/run_log.h"

namespace plug::userdata {

namespace ui = platform::ui;

class BackupDialog : public ui::Form {
  public:
    // The library database (the exported call's LibBaseName) and its settings file (LibIniName).
    BackupDialog(std::string library, std::string ini_name);
    ~BackupDialog() override;

    bool backup_mode = true;     // backup mode; set before the dialog is shown
    ui::Handle host_window = 0;  // the host window that receives the minimize message
    // The library and the shared and staging databases.
    Databases databases;
    // Test hooks of the restore run.
    RestoreHooks restore_hooks;

    // The texts (built-in until ApplyLanguage reads the language file).
    BackupTexts texts_;

    void ApplyLanguage(const std::string& lng);
    void FormCreate() override;
    void FormActivate() override;
    void FormKeyPress(int& key) override;
    void FormResize() override;
    bool WMSysCommand(unsigned command) override;
    void StartRun();
    // The backup run: false when the file choice was cancelled or the run failed.
    bool RunBackup();
    // The restore run: false when the file choice was cancelled or the run failed.
    bool RunRestore();
    // ",svrating,..." of the ticked library data sets, without the first comma.
    std::string ChosenTableList() const;
    void AddLog(const std::string& s, bool outtime);

    // The connection, open when start_button_ is enabled.
    catalogue::Connection* db() { return db_.get(); }

    // Controls.
    ui::CheckGroup* data_sets_;
    ui::Memo* log_memo_;
    ui::ProgressBar* progress_bar_;
    ui::Container* button_panel_;
    ui::Button *start_button_, *exit_button_;
    // The file dialogs' set-up (filter from ApplyLanguage, default extension "sql").
    ui::FileChooserArgs save_chooser_, open_chooser_;

  private:
    DataSets Chosen() const;

    std::string ini_name_;
    std::unique_ptr<catalogue::Connection> db_;
    // The runs' token: nothing cancels it, as nothing in the dialog stops a run.
    run::CancelToken cancel_;
};

// The proposed backup file name: DBNAME + "_" + yymmddhhmmss of the local time.
std::string ProposedBackupName(const std::string& library);

}  // namespace plug::userdata
