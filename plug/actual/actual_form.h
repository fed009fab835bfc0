#pragma once
// The actualization dialog: scans the collection against the catalogue's
// "downloaded" marks (svactual lists what disagrees) and applies the result.
// Long work runs on the dialog's thread and processes pending messages between
// its steps, so that the scan button can stop a running scan. The confirm
// dialog asks which half of a scan or of an apply to run.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "plug/actual/scan.h"
#include "plug/catalogue/connection.h"

namespace plug::actual {

namespace ui = platform::ui;

// The dialog's texts pl_fl4_0000.. in key order, as built in.
const std::vector<std::string_view>& ActualTextDefaults();

// The export's check before the dialog opens: false (after a message box)
// when no file-name format the scan can use (1 to 8) is switched on.
bool ActualPreCheck(const std::string& ini_name);

class TCONFIRMACTUALFORM : public ui::Form {
  public:
    TCONFIRMACTUALFORM();
    void FormKeyPress(int& key) override;
    // Places the dialog centred over its owner.
    void CenterOver(const ui::Form& owner);
    ui::CheckBox *CBDELETED, *CBADD;
    ui::Button *RzButton1, *RzButton2;
};

class TACTUALFORM : public ui::Form {
  public:
    // The library database (the export's LibBaseName) and its settings file (LibIniName).
    TACTUALFORM(std::string library, std::string ini_name);
    ~TACTUALFORM() override;

    ui::Handle CallForm = 0;  // the host window
    std::string Replacement, Regex;
    bool brk = false, wrk = false, actived = false, ISADD = true, ISDELETED = true;
    bool ff1 = true, ff2 = true, ff3 = true, ff4 = true, ff5 = true, ff6 = true, ff7 = true,
         ff8 = true, ff9 = true;

    // Texts, named like their keys in the language file.
    std::string pl_fl4_0000, pl_fl4_0001, pl_fl4_0002, pl_fl4_0003, pl_fl4_0004, pl_fl4_0005,
        pl_fl4_0006, pl_fl4_0007, pl_fl4_0008, pl_fl4_0009, pl_fl4_0010, pl_fl4_0011, pl_fl4_0012,
        pl_fl4_0013, pl_fl4_0014, pl_fl4_0015, pl_fl4_0016, pl_fl4_0017, pl_fl4_0018, pl_fl4_0019,
        pl_fl4_0020, pl_fl4_0021, pl_fl4_0022, pl_fl4_0023, pl_fl4_0024, pl_fl4_0025, pl_fl4_0026,
        pl_fl4_0027, pl_fl4_0028, pl_fl4_0029, pl_fl4_0030, pl_fl4_0031, pl_fl4_0032, pl_fl4_0033,
        pl_fl4_0034, pl_fl4_0035, pl_fl4_0036, pl_fl4_0037, pl_fl4_0038;

    void SetLang(const std::string& lng);
    void FormCreate() override;
    void FormActivate() override;
    void FormKeyPress(int& key) override;
    bool WMSysCommand(unsigned command) override;
    void Timer1Timer();
    void BtnScanClick();
    void BtnActualClick();
    void AddLog(const std::string& s, bool showtime);
    // The scan with the current choice (ISDELETED, ISADD).
    ScanResult Scan();

    // Reads svactual's row count again and shows it in the list and the status panel.
    // Shows svactual again; `rows`: its row count when known, else it is counted.
    void RefreshList(std::optional<int64_t> rows = std::nullopt);
    // The connection; null or closed when it could not be opened.
    catalogue::Connection* db() { return db_.get(); }
    // What the last scan found (for the tests and the host's terminal).
    const ScanResult& last_scan() const { return last_scan_; }

    // Controls.
    ui::Container *GridScan, *RzPanel1, *PSTATUS;
    ui::ListView* ScanGrid;
    ui::Memo* MLog;
    ui::ProgressBar* pb1;
    ui::Button *BtnScan, *BtnActual, *BtnClose1;
    ui::Timer* Timer1;

  private:
    class Rows;
    Texts CurrentTexts() const;
    void ShowTotal();
    // Shows the confirm dialog with the two captions; false unless left with "Ок".
    bool Confirm(const std::string& deleted, const std::string& add);

    std::string library_, ini_name_;
    std::unique_ptr<catalogue::Connection> db_;
    std::unique_ptr<Rows> rows_;
    ScanResult last_scan_;
};

}  // namespace plug::actual
