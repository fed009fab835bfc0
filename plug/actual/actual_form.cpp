/*
 * Runs the dialog in which the user scans a library and then applies what the scan left in the
 * table svactual. FormCreate reads the settings and opens the connection, so it must run before a
 * scan or an apply. Both runs start from a button click and take the same path: Confirm stores the
 * two choices in remove_missing and add_new, Reconnect tests the connection, and RunScan or
 * RunApply writes back to the controls through a report object. Rows feeds the list from the
 * table, and a local guard brings the buttons and the list up to date when a run ends.
 */
#include "plug/actual/actual_form.h"

#include <array>
#include <ctime>

#include "platform/ini.h"
#include "platform/pump.h"
#include "platform/text.h"
#include "plug/actual/apply.h"
#include "plug/catalogue/sql_escape.h"
#include "plug/config/host_config.h"
#include "plug/config/settings.h"
#include "plug/config/texts.h"

namespace plug::actual {

namespace {

using Text = ActualText;

constexpr std::string_view kHostCaption = "Shelvana";
constexpr int kEsc = 27;

// Esc, seen before the controls, closes the dialog with the negative result.
void CancelOnEsc(ui::Form& f, int& key) {
    if (key != kEsc) return;
    f.SetModalResult(ui::mrCancel);
    // The key is passed by reference: zeroing it takes the Esc from whoever reads it after this
    // call.
    key = 0;
}

// A scan's report through the dialog's controls.
class FormScanReport : public ScanReport {
  public:
    explicit FormScanReport(ActualDialog& f) : f_(f) {}
    void Line(const std::string& text, bool stamp) override { f_.AddLog(text, stamp); }
    void ClearLog() override { f_.log_memo_->Clear(); }
    void Progress(int percent) override { f_.progress_bar_->SetPosition(percent); }
    void ShowProgress(bool on) override { f_.progress_bar_->SetVisible(on); }
    void Status(const std::string& text) override { f_.status_panel_->SetCaption(text); }
    // A row count passed here spares the list its own COUNT query; without one, Rows::Reload asks
    // the server.
    void ListChanged(std::optional<int64_t> rows) override { f_.RefreshList(rows); }
    // RunScan is called straight from the button's click, so this is what lets a click on Stop be
    // handled during a scan: it enters ScanOrStop a second time, which finds scanning set and
    // cancels the token.
    void Pump() override { platform::ProcessMessages(); }

  private:
    ActualDialog& f_;
};

class FormApplyReport : public ApplyReport {
  public:
    explicit FormApplyReport(ActualDialog& f) : f_(f) {}
    void Line(const std::string& text, bool stamp) override { f_.AddLog(text, stamp); }
    bool AskRemoveOrphans() override {
        ui::MessageBoxArgs box{std::string(kHostCaption),
                               f_.texts_[Text::kAskRemoveOrphans],
                               ui::Buttons::kYesNo,
                               ui::Icon::kInformation,
                               2,
                               f_.handle()};
        // Only an explicit Yes counts as consent; any other result of the box returns false.
        return ui::CurrentUi().ShowMessageBox(box) == ui::mrYes;
    }

  private:
    ActualDialog& f_;
};

}  // namespace

// ---------------------------------------------------------------- pre-check

bool ActualPreCheck(const std::string& ini_name) {
    // Read as a plain settings file, not through FromLangFile's code pages.
    const platform::IniFile lang(LanguageFilePath());
    PrecheckTexts texts;
    // The text already in texts is passed as the default, so a key absent from the language file
    // keeps its built-in wording.
    for (PrecheckText id : {PrecheckText::kNoFormat, PrecheckText::kOnlyArchives})
        texts[id] = lang.ReadString(kLangSection, std::string(PrecheckTexts::Key(id)), texts[id]);
    const settings::Formats f = settings::ReadFormats(platform::IniFile(ini_name));
    // One switched-on format among 1 to 8 is enough to pass. Entry 9 does not count by itself:
    // with only f[9] set the user gets the kOnlyArchives text, and with nothing set the kNoFormat
    // text.
    for (int i = 1; i <= 8; ++i)
        if (f[i]) return true;
    ui::MessageBoxArgs box{
        std::string(kHostCaption),
        f[9] ? texts[PrecheckText::kOnlyArchives] : texts[PrecheckText::kNoFormat],
        ui::Buttons::kOk,
        ui::Icon::kWarning,
        2,
        0};
    ui::CurrentUi().ShowMessageBox(box);
    return false;
}

// ---------------------------------------------------------------- confirm dialog

ConfirmActualDialog::ConfirmActualDialog() : Form("TCONFIRMACTUALFORM") {
    const ActualTexts texts;
    SetCaption(texts[Text::kConfirmTitle]);
    client_width = 289;
    client_height = 105;
    SetSize(295, 134);
    resizable = false;
    has_minimize = false;
    owned_by_foreground = false;
    key_preview = true;
    // Both boxes are made without a caption because scanning and applying word them differently;
    // Confirm fills them in before showing the form. They start checked each time, since Confirm
    // makes a new form for every question.
    missing_box_ = &Add<ui::CheckBox>(nullptr, "CBDELETED");
    missing_box_->SetBounds(16, 12, 260, 17);
    missing_box_->SetChecked(true);
    add_box_ = &Add<ui::CheckBox>(nullptr, "CBADD");
    add_box_->SetBounds(16, 38, 260, 17);
    add_box_->SetChecked(true);
    ok_button_ = &Add<ui::Button>(nullptr, "RzButton1");
    ok_button_->SetCaption(texts[Text::kOkButton]);
    ok_button_->SetBounds(56, 70, 80, 25);
    ok_button_->modal_result = ui::mrOk;
    ok_button_->is_default = true;
    cancel_button_ = &Add<ui::Button>(nullptr, "RzButton2");
    cancel_button_->SetCaption(texts[Text::kCancelButton]);
    cancel_button_->SetBounds(152, 70, 80, 25);
    cancel_button_->modal_result = ui::mrCancel;
    active_control = ok_button_;  // the focus on "Ок" when it shows
}

void ConfirmActualDialog::FormKeyPress(int& key) { CancelOnEsc(*this, key); }

void ConfirmActualDialog::CenterOver(const ui::Form& owner) {
    // Centres this form on the owner's middle, in whole pixels. With an owner at left 100 and 800
    // wide, and this form 295 wide, the left edge is 100 + 400 - 147 = 353.
    SetPosition(owner.left() + owner.width() / 2 - width() / 2,
                owner.top() + owner.height() / 2 - height() / 2);
}

// ---------------------------------------------------------------- the list

// svactual as the list shows it: the row count, and rows fetched a page at a
// time as the view asks for them, so a table of any size is never loaded whole.
class ActualDialog::Rows {
  public:
    static constexpr int kPage = 200;
    Rows(ActualDialog& f) : f_(f) {}

    int Count() const { return count_; }
    // `rows`: the table's row count when the caller knows it.
    void Reload(std::optional<int64_t> rows = std::nullopt) {
        // Resetting page_first_ is what drops the cached page: page_ keeps its old rows, but the
        // next call of Row sees -1 and loads again.
        page_first_ = -1;
        count_ = 0;
        // db_ is null until FormCreate makes it. Leaving the count at zero also keeps Row from
        // reaching Load, which relies on db_ being there.
        if (!f_.db_ || !f_.db_->IsOpen()) return;
        if (rows) {
            count_ = static_cast<int>(*rows);
            return;
        }
        try {
            auto q = f_.db_->Open("SELECT COUNT(*) FROM " + Table());
            if (q.Next()) count_ = static_cast<int>(q.Int(size_t{0}));
        } catch (const std::exception&) {
            count_ = 0;  // the list shows nothing rather than a failure per cell
        }
    }
    // Returns null for a row outside the count, and for one that its page did not deliver. The
    // pointer leads into page_, so it holds only until another page is loaded; callers copy what
    // they need at once.
    const std::array<std::string, 6>* Row(int row) {
        if (row < 0 || row >= count_) return nullptr;
        // Pages start at multiples of kPage. Row 437 lies on the page from 437 / 200 * 200 = 400,
        // which covers rows 400 to 599, and is then found at index 37. Neighbouring rows are
        // served from the same page without another query.
        if (page_first_ < 0 || row < page_first_ || row >= page_first_ + int(page_.size()))
            Load(row / kPage * kPage);
        const int i = row - page_first_;
        return i >= 0 && i < int(page_.size()) ? &page_[size_t(i)] : nullptr;
    }

  private:
    std::string Table() const { return catalogue::SqlTable(f_.library_, "svactual"); }
    void Load(int first) {
        page_.clear();
        page_first_ = first;
        try {
            // The order of these columns is the order of the array in page_, and the list's cell
            // callback uses its column number as the index. Columns here, in scan_list_->columns
            // and in ApplyLanguage must change together.
            auto q = f_.db_->Open("SELECT bookid, author, title, filename, filetype, Status FROM " +
                                  Table() + " LIMIT " + std::to_string(kPage) + " OFFSET " +
                                  std::to_string(first));
            while (q.Next())
                page_.push_back(
                    {q.Str(size_t{0}), q.Str(1), q.Str(2), q.Str(3), q.Str(4), q.Str(5)});
        } catch (const std::exception&) {
            // Cells of a page that cannot be read stay empty.
        }
    }

    ActualDialog& f_;
    int count_ = 0;
    int page_first_ = -1;
    std::vector<std::array<std::string, 6>> page_;
};

// ---------------------------------------------------------------- the dialog

ActualDialog::ActualDialog(std::string library, std::string ini_name)
    : Form("TACTUALFORM"), library_(std::move(library)), ini_name_(std::move(ini_name)) {
    SetCaption(texts_[Text::kWindowTitle]);
    client_width = 784;
    client_height = 529;
    SetSize(800, 568);
    key_preview = true;
    owned_by_foreground = true;
    // Made before the list's callbacks are set, since they go through rows_. It runs no query yet:
    // the count stays 0 until the first Reload.
    rows_ = std::make_unique<Rows>(*this);

    grid_panel_ = &AddContainer(nullptr, ui::Kind::kPanel, "GridScan");
    grid_panel_->SetBounds(8, 8, 768, 290);
    scan_list_ = &Add<ui::ListView>(grid_panel_, "ScanGrid");
    scan_list_->SetBounds(0, 0, 768, 290);
    scan_list_->columns = {
        {"bookid", "", 70, ui::Align::kLeft},     {"author", "", 170, ui::Align::kLeft},
        {"title", "", 220, ui::Align::kLeft},     {"filename", "", 170, ui::Align::kLeft},
        {"filetype", "", 50, ui::Align::kCenter}, {"Status", "", 80, ui::Align::kCenter, true}};
    scan_list_->alternate_rows = true;
    // Called for one cell at a time, so the text is fetched on demand and returned as a copy. In
    // the status column "1" becomes the missing text and "2" the new text; another value is shown
    // as stored.
    scan_list_->cell = [this](int row, int column) -> std::string {
        const auto* r = rows_->Row(row);
        if (!r || column < 0 || column > 5) return {};
        if (column == 5)
            return (*r)[5] == "1"   ? texts_[Text::kStatusMissing]
                   : (*r)[5] == "2" ? texts_[Text::kStatusNew]
                                    : (*r)[5];
        return (*r)[size_t(column)];
    };
    // Picks the image by the same status values as the cell text: "1" gives image 0, "2" gives
    // image 1, and anything else, or a row that could not be read, gives -1.
    scan_list_->row_image = [this](int row) {
        const auto* r = rows_->Row(row);
        return !r ? -1 : (*r)[5] == "1" ? 0 : (*r)[5] == "2" ? 1 : -1;
    };
    log_memo_ = &Add<ui::Memo>(nullptr, "MLog");
    log_memo_->SetBounds(8, 304, 768, 140);
    log_memo_->read_only = true;
    log_memo_->vertical_scroll = true;
    progress_bar_ = &Add<ui::ProgressBar>(nullptr, "pb1");
    progress_bar_->SetBounds(8, 450, 768, 16);
    progress_bar_->SetRange(0, 100);
    button_panel_ = &AddContainer(nullptr, ui::Kind::kPanel, "RzPanel1");
    button_panel_->SetBounds(0, 470, 784, 36);
    scan_button_ = &Add<ui::Button>(button_panel_, "BtnScan");
    scan_button_->SetBounds(184, 6, 130, 25);
    scan_button_->on_click = [this] { ScanOrStop(); };
    apply_button_ = &Add<ui::Button>(button_panel_, "BtnActual");
    apply_button_->SetBounds(327, 6, 130, 25);
    apply_button_->on_click = [this] { ApplyScan(); };
    // Stays off until FormActivate or the end of a scan finds rows to apply.
    apply_button_->SetEnabled(false);
    close_button_ = &Add<ui::Button>(button_panel_, "BtnClose1");
    close_button_->SetBounds(470, 6, 130, 25);
    close_button_->modal_result = ui::mrOk;
    status_panel_ = &AddContainer(nullptr, ui::Kind::kPanel, "PSTATUS");
    status_panel_->SetBounds(0, 507, 784, 22);
    follow_timer_ = &AddTimer("Timer1", 100);
    follow_timer_->on_timer = [this] { FollowHostWindow(); };
}

// Defined here and not in the header because unique_ptr can destroy Rows only where that class is
// complete.
ActualDialog::~ActualDialog() = default;

void ActualDialog::ApplyLanguage(const std::string& lng) {
    texts_ = ActualTexts::FromLangFile(lng);
    scan_button_->SetCaption(texts_[Text::kScan]);
    apply_button_->SetCaption(texts_[Text::kApply]);
    close_button_->SetCaption(texts_[Text::kClose]);
    const Text captions[] = {Text::kColumnBookId,   Text::kColumnAuthor, Text::kColumnTitle,
                             Text::kColumnFileName, Text::kColumnType,   Text::kColumnStatus};
    // Goes by position, so captions must follow the order of scan_list_->columns.
    for (size_t i = 0; i < std::size(captions); ++i)
        scan_list_->SetColumnCaption(i, texts_[captions[i]]);
    status_panel_->SetCaption(" " + texts_[Text::kTotalBooks] + ": 0");
}

void ActualDialog::FormCreate() {
    activated = false;
    {
        const platform::IniFile ini(ini_name_);
        formats = settings::ReadFormats(ini);
        replacement = settings::ReadReplacement(ini);
    }
    // The number range lands in a different group depending on the alternative that matches:
    // "fb2-100-200" gives "100-200" in group 1, while "abc-100-200" gives it in group 2. Code that
    // uses the match has to look at both.
    multi_arc_regex = "fb2[-\\.](\\d+[-]\\d+)|(\\d+[-]\\d+)";
    ApplyLanguage(LanguageFilePath());
    // The connection object is made outside the try and only opened inside it. If opening fails
    // the dialog still comes up, with the reason in its log, an empty list and both Scan and Apply
    // disabled.
    db_ = std::make_unique<catalogue::Connection>(ReadMySqlSettings(library_));
    try {
        db_->Open();
        RefreshList();  // dbAfterConnect: the list shows what the last scan left
    } catch (const std::exception& e) {
        // Nothing can be scanned or applied without the server.
        AddLog(FailureLine(texts_, e.what()), true);
        scan_button_->SetEnabled(false);
    }
    follow_timer_->SetEnabled(true);
}

void ActualDialog::RefreshList(std::optional<int64_t> rows) {
    // Reload must come first: it drops the cached page and settles the count that the list is then
    // given. In the other order the list would get the old count.
    rows_->Reload(rows);
    scan_list_->SetRowCount(rows_->Count());
}

void ActualDialog::ShowTotal() {
    // Shows the count Rows holds and asks the server nothing, so RefreshList has to run before it.
    status_panel_->SetCaption(" " + texts_[Text::kTotalBooks] + ": " +
                              std::to_string(rows_->Count()));
}

void ActualDialog::FormActivate() {
    SetCaption(texts_[Text::kDialogTitle] + " " + library_);
    // The title is set at each activation, but the rest runs once after FormCreate. Without the
    // flag, coming back to the dialog would scroll the list and could enable Apply in the middle
    // of a run.
    if (activated) return;
    if (scan_list_->row_count() > 0 && scan_list_->selected() < 0) scan_list_->SetSelected(0);
    scan_list_->SetTopRow(std::max(0, scan_list_->selected()));
    ShowTotal();
    apply_button_->SetEnabled(scan_list_->row_count() > 0);
    activated = true;
}

void ActualDialog::FormKeyPress(int& key) { CancelOnEsc(*this, key); }

bool ActualDialog::WMSysCommand(unsigned command) {
    // Windows uses the low four bits of a system command internally, so they are masked off before
    // comparing: 0xF022 is compared as 0xF020.
    if ((command & 0xFFF0) != ui::kScMinimize) return false;
    ui::CurrentUi().SendWindowMessage(host_window, ui::kWmUser, 0, 0);
    // The dialog stays hidden only as long as the host window does: when FollowHostWindow finds
    // the host visible, it shows the dialog again.
    Hide();
    return true;
}

void ActualDialog::FollowHostWindow() {
    // Without a host window there is nothing to follow. A handle that names no
    // window is none: were the dialog to follow its "visibility", it would hide
    // itself for good and its modal loop would never end.
    ui::Ui& u = ui::CurrentUi();
    if (!host_window || !u.IsWindow(host_window)) return;
    // The dialog is shown or hidden only when its state differs from the host's, so a tick with
    // nothing to change leaves it alone. When both are visible and the host is in the foreground,
    // the dialog is brought in front of it.
    const bool host_visible = u.IsWindowVisible(host_window);
    if (host_visible && !visible())
        Show();
    else if (!host_visible && visible())
        Hide();
    else if (visible() && u.ForegroundWindow() == host_window)
        BringToFront();
}

void ActualDialog::AddLog(const std::string& s, bool showtime) {
    // A line without a time gets 16 spaces instead, which sets it apart from the stamped ones.
    log_memo_->Add(showtime ? platform::LocalTimeText("%H:%M:%S") + ": " + s
                            : std::string(16, ' ') + s);
}

bool ActualDialog::Confirm(const std::string& deleted, const std::string& add) {
    auto c = ui::MakeForm<ConfirmActualDialog>();
    c->missing_box_->SetCaption(deleted);
    c->add_box_->SetCaption(add);
    c->CenterOver(*this);
    // Anything but OK leaves add_new and remove_missing as the previous question set them. OK with
    // both boxes cleared still returns true, and the run then starts with both choices off.
    if (c->ShowModal() != ui::mrOk) return false;
    add_new = c->add_box_->checked();
    remove_missing = c->missing_box_->checked();
    return true;
}

void ActualDialog::ScanOrStop() {
    // The same button starts and stops. During a scan this call comes from inside the running one,
    // so it only cancels the token and returns; the outer call does the tidying up once Scan ends.
    if (scanning) {
        cancel.Cancel();
        return;
    }
    if (!Confirm(texts_[Text::kFindMissing], texts_[Text::kFindNew])) return;
    // The token is a member and outlives a run, so a cancellation from the last scan has to be
    // cleared before a new one starts.
    cancel.Reset();
    scanning = true;
    scan_button_->SetCaption(texts_[Text::kStop]);
    close_button_->SetEnabled(false);
    apply_button_->SetEnabled(false);
    // Whatever ends the scan, the dialog is idle again afterwards.
    struct Idle {
        ActualDialog& f;
        // Runs on a normal return and when an exception unwinds the call. RefreshList comes before
        // the last two steps because the Apply button and the total both depend on the new row
        // count.
        ~Idle() {
            f.scan_button_->SetCaption(f.texts_[Text::kScan]);
            f.close_button_->SetEnabled(true);
            f.scanning = false;
            f.RefreshList();
            f.apply_button_->SetEnabled(f.scan_list_->row_count() > 0);
            f.ShowTotal();
        }
    } idle{*this};
    Scan();
}

// Sends a trivial statement to find out whether the connection still works. A lost connection is
// reopened; another database error is rethrown. That error, or a failure of Reopen itself, leaves
// the inner handler and is caught by the outer one, which logs it and returns false.
bool ActualDialog::Reconnect() {
    try {
        try {
            db_->Exec("DO 1");
        } catch (const catalogue::DbError& e) {
            if (!e.ConnectionLost()) throw;
            db_->Reopen();  // a connection lost since the last run is made anew
        }
        return true;
    } catch (const std::exception& e) {
        AddLog(FailureLine(texts_, e.what()), true);
        return false;
    }
}

run::Outcome ActualDialog::Scan() {
    if (!Reconnect()) {
        // Clears the counts of an earlier scan, so that they are not taken for the result of this
        // one.
        last_scan_ = ScanCounts{};
        last_outcome_ = run::Outcome::Failed("no connection to the server");
        return last_outcome_;
    }
    ScanOptions o = ReadScanOptions(ini_name_, library_);
    // The formats held by the dialog replace those just read from the settings file, as does the
    // replacement below, so the values in its members decide. Entry 0 is left as ReadScanOptions
    // gave it.
    for (size_t i = 1; i < o.formats.on.size(); ++i) o.formats.on[i] = formats.on[i];
    o.replacement = replacement;
    o.missing = remove_missing;
    o.added = add_new;
    FormScanReport report(*this);
    last_outcome_ = RunScan({*db_, std::move(o), texts_, last_scan_}, report, cancel);
    SetCaption(texts_[Text::kDialogTitle] + " " + library_);
    return last_outcome_;
}

void ActualDialog::ApplyScan() {
    if (!Confirm(texts_[Text::kRemoveMissing], texts_[Text::kAddNew])) return;
    platform::ProcessMessages();
    close_button_->SetEnabled(false);
    scan_button_->SetEnabled(false);
    apply_button_->SetEnabled(false);
    // Set up before Reconnect, so the early return on a failed connection also gives the buttons
    // back.
    struct Idle {
        ActualDialog& f;
        ~Idle() {
            f.RefreshList();
            f.ShowTotal();
            f.close_button_->SetEnabled(true);
            f.scan_button_->SetEnabled(true);
            f.apply_button_->SetEnabled(true);
        }
    } idle{*this};
    if (!Reconnect()) return;
    FormApplyReport report(*this);
    // (The dialog offers no stop while it applies: the token stays as it is.)
    const run::CancelToken no_stop;
    RunApply({*db_, library_, {remove_missing, add_new}, texts_}, report, no_stop);
}

}  // namespace plug::actual
