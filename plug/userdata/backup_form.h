#pragma once
// The backup and restore dialog, in export mode (backup = true: the chosen
// data sets of the library are written to a backup file) or import mode (a
// backup file is loaded into the library). Its result is OK once a run has
// succeeded; a failed or cancelled run leaves it at Cancel.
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

class TBACKUPFORM : public ui::Form {
  public:
    // The library database (the export's LibBaseName) and its settings file (LibIniName).
    TBACKUPFORM(std::string library, std::string ini_name);
    ~TBACKUPFORM() override;

    bool backup = true;       // export mode; set before the dialog is shown
    ui::Handle CallForm = 0;  // the host window that receives the minimize message
    // The library and the shared and staging databases.
    Databases dbs;
    // Test hooks of the import run.
    RestoreHooks restore_hooks;

    // Texts, named like their keys in the language file.
    std::string pl_fl1_0000, pl_fl1_0001, pl_fl1_0002, pl_fl1_0003, pl_fl1_0004, pl_fl1_0005,
        pl_fl1_0006, pl_fl1_0007, pl_fl1_0008, pl_fl1_0009, pl_fl1_0010, pl_fl1_0011, pl_fl1_0012,
        pl_fl1_0013, pl_fl1_0014, pl_fl1_0015, pl_fl1_0016, pl_fl1_0017, pl_fl1_0018, pl_fl1_0019,
        pl_fl1_0020, pl_fl1_0021, pl_fl1_0022, pl_fl1_0023, pl_fl1_0024, pl_fl1_0025, pl_fl1_0026,
        pl_fl1_0027, pl_fl1_0028, pl_fl1_0029, pl_fl1_0030;

    void SetLang(const std::string& lng);
    void FormCreate() override;
    void FormActivate() override;
    void FormKeyPress(int& key) override;
    void FormResize() override;
    bool WMSysCommand(unsigned command) override;
    void BtnStartClick();
    // The export run: false when the file choice was cancelled or the run failed.
    bool BackUpAll();
    // The import run: false when the file choice was cancelled or the run failed.
    bool RestoreAll();
    // ",svrating,..." of the ticked library data sets, without the first comma.
    std::string SetBackUpTable() const;
    void AddLog(const std::string& s, bool outtime);

    // The connection, open when BtnStart is enabled.
    catalogue::Connection* db() { return db_.get(); }

    // Controls.
    ui::CheckGroup* CGTables;
    ui::Memo* MLog;
    ui::ProgressBar* PB1;
    ui::Container* RzPanel3;
    ui::Button *BtnStart, *BtnCancel;
    // The file dialogs' set-up (filter from SetLang, default extension "sql").
    ui::FileChooserSpec SaveDialog1, OpenDialog1;

  private:
    Texts CurrentTexts() const;
    DataSets Chosen() const;

    std::string ini_name_;
    std::unique_ptr<catalogue::Connection> db_;
};

// The proposed backup name: DBNAME + "_" + yymmddhhmmss of the local time.
std::string ProposedBackupName(const std::string& library);

}  // namespace plug::userdata
