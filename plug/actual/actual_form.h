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
#include "plug/actual/actual_texts.h"
#include "plug/actual/scan.h"
#include "plug/catalogue/connection.h"
#include "plug/run/run.h"

namespace plug::actual {

namespace ui = platform::ui;

// The export's check before the dialog opens: false (after a message box)
// when no file-name format the scan can use (1 to 8) is switched on.
bool ActualPreCheck(const std::string& ini_name);

class ConfirmActualDialog : public ui::Form {
  public:
    ConfirmActualDialog();
    void FormKeyPress(int& key) override;
    // Places the dialog centred over its owner.
    void CenterOver(const ui::Form& owner);
    ui::CheckBox *missing_box_, *add_box_;
    ui::Button *ok_button_, *cancel_button_;
};

class ActualDialog : public ui::Form {
  public:
    // The library database (the export's LibBaseName) and its settings file (LibIniName).
    ActualDialog(std::string library, std::string ini_name);
    ~ActualDialog() override;

    ui::Handle host_window = 0;  // the host window
    std::string replacement, multi_arc_regex;
    run::CancelToken cancel;  // the stop command's
    bool scanning = false, activated = false, add_new = true, remove_missing = true;
    settings::Formats formats;  // the file-name formats the scan looks for

    // The texts (built-in until ApplyLanguage reads the language file).
    ActualTexts texts_;

    void ApplyLanguage(const std::string& lng);
    void FormCreate() override;
    void FormActivate() override;
    void FormKeyPress(int& key) override;
    bool WMSysCommand(unsigned command) override;
    void FollowHostWindow();
    void ScanOrStop();
    void ApplyScan();
    void AddLog(const std::string& s, bool showtime);
    // The scan with the current choice (remove_missing, add_new), stopped by `cancel`.
    run::Outcome Scan();

    // Reads svactual's row count again and shows it in the list and the status panel.
    // Shows svactual again; `rows`: its row count when known, else it is counted.
    void RefreshList(std::optional<int64_t> rows = std::nullopt);
    // The connection; null or closed when it could not be opened.
    catalogue::Connection* db() { return db_.get(); }
    // Makes the connection anew when it was lost since the last run; false
    // (the failure logged) when the server cannot be reached.
    bool Reconnect();
    // What the last scan found and how it ended (for the tests and the host's terminal).
    const ScanCounts& last_scan() const { return last_scan_; }
    const run::Outcome& last_outcome() const { return last_outcome_; }

    // Controls.
    ui::Container *grid_panel_, *button_panel_, *status_panel_;
    ui::ListView* scan_list_;
    ui::Memo* log_memo_;
    ui::ProgressBar* progress_bar_;
    ui::Button *scan_button_, *apply_button_, *close_button_;
    ui::Timer* follow_timer_;

  private:
    class Rows;
    void ShowTotal();
    // Shows the confirm dialog with the two captions; false unless left with "Ок".
    bool Confirm(const std::string& deleted, const std::string& add);

    std::string library_, ini_name_;
    std::unique_ptr<catalogue::Connection> db_;
    std::unique_ptr<Rows> rows_;
    ScanCounts last_scan_;
    run::Outcome last_outcome_;
};

}  // namespace plug::actual
