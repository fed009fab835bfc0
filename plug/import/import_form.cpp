/*
 * Shows an import as a modal dialog and drives it from the window's own thread. FormCreate builds
 * the connection and the run, the first FormActivate reads the catalogue facts and the server
 * date, and StartOrCancel then calls the run and stays inside that call until it ends. Meanwhile
 * the run reports through the ImportReport methods, which update the controls, and Pump lets
 * clicks in, so a second StartOrCancel can arrive nested in the first. The flag `running` tells
 * the two apart, and cancel_ carries the request to the run.
 */
#include "plug/import/import_form.h"

#include <fstream>

#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "plug/config/host_config.h"
#include "plug/config/settings.h"
#include "plug/import/import_texts.h"
#include "plug/misc/paths.h"

namespace plug::import {

namespace {

using Text = ImportText;

}  // namespace

// Joins `folder` as it stands, so it must end in a separator. The name is only found free, not
// reserved: the file appears when the caller creates it.
std::string ImportLogFileName(const std::string& folder, const std::string& library) {
    const std::string base = folder + "importdb_" + SafeFileName(library) + "_" +
                             platform::LocalTimeText("%Y%m%d%H%M%S");
    std::string name = base + ".txt";
    // With base.txt and base_2.txt both present, the loop passes over them and ends on base_3.txt.
    for (int n = 2; platform::FileExists(name); ++n) name = base + "_" + std::to_string(n) + ".txt";
    return name;
}

ImportDialog::ImportDialog(std::string library, std::string ini_name)
    : Form("TIMPORTFORM"), library_(std::move(library)), ini_name_(std::move(ini_name)) {
    client_width = 481;
    client_height = 432;
    SetSize(497, 471);
    owned_by_foreground = true;

    panel_ = &AddContainer(nullptr, ui::Kind::kPanel, "RzPanel1");
    panel_->SetBounds(0, 0, 481, 432);
    catalogue_date_label_ = &Add<ui::Label>(panel_, "LBBASEDATE");
    catalogue_date_label_->SetBounds(8, 10, 462, 13);
    catalogue_date_label_->bold = true;
    file_date_label_ = &Add<ui::Label>(panel_, "LBFILEDATE");
    file_date_label_->SetBounds(8, 29, 462, 13);
    file_date_label_->bold = true;
    total_bar_ = &Add<ui::ProgressBar>(panel_, "PB1");
    total_bar_->SetBounds(8, 48, 462, 17);
    file_bar_ = &Add<ui::ProgressBar>(panel_, "PB2");
    file_bar_->SetBounds(8, 71, 462, 17);
    // Takes the same rectangle as file_bar_; ShowFileBar keeps just one of the two visible.
    download_bar_ = &Add<ui::ProgressBar>(panel_, "PB3");
    download_bar_->SetBounds(8, 71, 462, 17);
    log_memo_ = &Add<ui::Memo>(panel_, "MLOG");
    log_memo_->SetBounds(8, 94, 462, 218);
    log_memo_->read_only = true;
    log_memo_->vertical_scroll = true;
    options_ = &Add<ui::CheckGroup>(panel_, "CGOPTIONS");
    options_->SetBounds(8, 318, 462, 73);
    // The order is fixed: item 0 is the download option, item 1 the automatic closing. FormCreate,
    // OptionsChanged and StartOrCancel address them by these indexes, and ApplyLanguage fills in
    // the captions.
    options_->SetItems({{"", true}, {"", false}});
    options_->on_change = [this](size_t i) { OptionsChanged(i); };
    start_button_ = &Add<ui::Button>(panel_, "BtnStart");
    start_button_->SetBounds(120, 399, 110, 25);
    start_button_->SetEnabled(false);
    start_button_->on_click = [this] { StartOrCancel(); };
    exit_button_ = &Add<ui::Button>(panel_, "BtnExit");
    exit_button_->SetBounds(250, 399, 110, 25);
    close_timer_ = &AddTimer("Timer1", 1000);
    close_timer_->on_timer = [this] { CloseTimerFired(); };
}

ImportDialog::~ImportDialog() = default;

void ImportDialog::ApplyLanguage(const std::string& lng) {
    texts_ = ImportTexts::FromLangFile(lng);
    start_button_->SetCaption(texts_[Text::kStart]);
    exit_button_->SetCaption(texts_[Text::kExit]);
    options_->SetItemText(0, texts_[Text::kOptionDownload]);
    options_->SetItemText(1, texts_[Text::kOptionAutoClose]);
}

void ImportDialog::FormCreate() {
    // Keeps OptionsChanged from writing while the boxes are being filled. Otherwise, if SetChecked
    // fires on_change, setting item 0 would save item 1 in its old state before the stored value
    // reached it.
    options_ready_ = false;
    running = false;
    exit_button_->modal_result = ui::mrCancel;
    // Must come before the run is made below, which is handed texts_.
    ApplyLanguage(LanguageFilePath());
    platform::IniFile ini(ini_name_);
    const auto options = settings::ReadImportOptions(ini);
    options_->SetChecked(0, options.download);
    options_->SetChecked(1, options.autoclose);
    options_ready_ = true;
    catalogue::ConnectionSettings settings = ReadMySqlSettings(library_);
    settings.multi_statements = false;  // every statement of the import is one of ours
    // (A run with no connection beside this one loads the dumps' rows on it;
    // it serves the server nothing but the row loader's own stream.)
    settings.local_infile = true;
    db_ = std::make_unique<catalogue::Connection>(settings);
    run_ = std::make_unique<ImportRun>(*db_, library_, ini_name_, texts_, *this, cancel_);
    catalogue_date_label_->SetCaption("");
    file_date_label_->SetCaption("");
    file_bar_->SetVisible(false);
    download_bar_->SetVisible(true);
    log_memo_->Clear();
    run_->ReadSettings();
    SetCaption(library_);
    try {
        db_->Open();
    } catch (const std::exception& e) {
        // Logged, not shown in a box: an automatic run must never wait on one.
        Line(texts_[Text::kConnectFailed] + " " + e.what(), true);
    }
    // Stays off even when the connection opened; FormActivate enables it after its reads.
    start_button_->SetEnabled(false);
}

void ImportDialog::FormActivate() {
    // The steps of showing run once: a later activation (the user coming back
    // to the window, also during a run) changes nothing.
    if (activated_) return;
    // Set before ProcessMessages, which may deliver another activation while this one is still at
    // work.
    activated_ = true;
    close_timer_->SetEnabled(false);
    SetCaption(texts_[Text::kDialogTitle] + " " + library_);
    ui::CurrentUi().ProcessMessages();
    if (db_->IsOpen()) run_->ReadCatalogueFacts();
    if (run_->stage().settings().net.getdatadb)
        run_->ReadServerFileDate();
    else
        Status(texts_[Text::kFileDateOff], Tone::kPlain);
    start_button_->SetEnabled(db_->IsOpen());
    exit_button_->SetEnabled(true);
    // An automatic run takes place inside this call, which returns only when the import has ended.
    if (db_->IsOpen() && auto_run) StartOrCancel();
}

void ImportDialog::FormDestroy() {
    // db_ is null when FormCreate did not get as far as making it.
    if (db_) db_->Close();
}

// A message box of the host (or of a stage) may have taken the top-most flag
// from the application's windows; each repaint gives it back.
void ImportDialog::FormPaint() { ui::CurrentUi().RestoreTopMosts(); }

// The constants are the margins of the constructor's layout: at 481 x 432 they give back a width
// of 462, a log height of 218, options at 318 and buttons at 399, with lefts of 120 and 250. In a
// low window the log keeps 20 pixels and the options stop right below it: at height 200 they sit
// at 94 + 20 = 114, not at 86.
void ImportDialog::FormResize() {
    const int w = client_width, h = client_height;
    panel_->SetBounds(0, 0, w, h);
    for (ui::Control* c :
         {static_cast<ui::Control*>(total_bar_), static_cast<ui::Control*>(file_bar_)}) {
        const auto& b = c->bounds();
        c->SetBounds(b.left, b.top, w - 19, b.height);
    }
    const auto& m = log_memo_->bounds();
    log_memo_->SetBounds(m.left, m.top, w - 19, std::max(20, h - 214));
    const auto& g = options_->bounds();
    options_->SetBounds(g.left, std::max(m.top + 20, h - 114), w - 19, g.height);
    const auto& p3 = download_bar_->bounds();
    // Copies the width the loop above has just given total_bar_, so it has to follow that loop.
    // The button row likewise reads the options' new place.
    download_bar_->SetBounds(p3.left, p3.top, total_bar_->bounds().width, p3.height);
    const int half = panel_->bounds().width / 2;
    const int top = options_->bounds().top + options_->bounds().height + 8;
    const auto& s = start_button_->bounds();
    start_button_->SetBounds(half - s.width - 10, top, s.width, s.height);
    const auto& x = exit_button_->bounds();
    exit_button_->SetBounds(half + 10, top, x.width, x.height);
}

// Hands minimizing over to the host window. Without a host, or for another command, it sends
// nothing and returns false.
bool ImportDialog::WMSysCommand(unsigned command) {
    if (command != ui::kScMinimize || host_window == 0) return false;
    ui::CurrentUi().SendWindowMessage(host_window, ui::kWmUser, 0, 0);
    return true;
}

void ImportDialog::OptionsChanged(size_t) {
    if (!options_ready_) return;
    platform::IniFile ini(ini_name_);
    settings::WriteImportOptions(ini, {options_->Checked(0), options_->Checked(1)});
}

void ImportDialog::Send(unsigned msg) {
    if (host_window != 0) ui::CurrentUi().SendWindowMessage(host_window, msg, 0, 0);
}

void ImportDialog::Line(const std::string& text, bool stamp) {
    // A line still waiting for its outcome goes in first, so the log keeps the order of the calls.
    FlushLine();
    std::string line = stamp ? platform::LongTimeNow() + ": " + text : text;
    // A line that ends in dots waits for its outcome ("Ok", a count), which
    // the next step appends: it enters the log complete, so that the log only
    // ever grows by whole lines.
    std::string_view t = line;
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    // Trailing spaces are skipped for this test only and stay in the line: "Loading... " followed
    // by Append("Ok") is logged as "Loading... Ok".
    if (t.ends_with("..."))
        pending_ = std::move(line);
    else
        log_memo_->Add(std::move(line));
}

void ImportDialog::FlushLine() {
    if (pending_) log_memo_->Add(std::move(*pending_));
    // Moving the string out leaves the optional engaged; without the reset the next flush would
    // add another line.
    pending_.reset();
}

// Completes the waiting line if there is one. Otherwise the text extends the last line already in
// the log, or becomes the first line of an empty one.
void ImportDialog::Append(const std::string& text) {
    if (pending_) {
        *pending_ += text;
        FlushLine();
        return;
    }
    std::vector<std::string> lines = log_memo_->lines();
    if (lines.empty()) {
        log_memo_->Add(text);
        return;
    }
    lines.back() += text;
    log_memo_->SetLines(std::move(lines));
}

void ImportDialog::Progress(int percent) { total_bar_->SetPosition(percent); }
void ImportDialog::Pump() { ui::CurrentUi().ProcessMessages(); }
// The server date's request in blue, the date in green, "not determined" in red.
void ImportDialog::Status(const std::string& text, Tone tone) {
    file_date_label_->SetTextColor(tone == Tone::kBusy   ? ui::kBlue
                                   : tone == Tone::kGood ? ui::kGreen
                                   : tone == Tone::kBad  ? ui::kRed
                                                         : ui::kSystemColor);
    file_date_label_->SetCaption(text);
}
void ImportDialog::CatalogueDate(const std::string& text) {
    catalogue_date_label_->SetCaption(text);
}
void ImportDialog::FileProgress(int percent) { file_bar_->SetPosition(percent); }
void ImportDialog::DownloadProgress(const net::Progress& p) {
    // Multiplies before dividing, as the integer quotient alone would be 0 until the end: 512 of
    // 2048 gives 25. A total of 0 or less leaves the bar at 0.
    download_bar_->SetPosition(p.total > 0 ? static_cast<int>(p.received * 100 / p.total) : 0);
}
void ImportDialog::ShowFileBar(bool file_bar) {
    file_bar_->SetVisible(file_bar);
    download_bar_->SetVisible(!file_bar);
}
void ImportDialog::Cancellable(bool can) {
    // Once a cancel has been asked for, a late call from the run must not enable the button again.
    if (running && !cancel_.Cancelled()) start_button_->SetEnabled(can);
}

void ImportDialog::StartOrCancel() {
    if (running) {
        // Cancelling: the run notices at its next check; until it has
        // returned neither button does anything.
        if (!cancel_.Cancelled()) {
            cancel_.Cancel();
            start_button_->SetEnabled(false);
            exit_button_->SetEnabled(false);
        }
        return;
    }
    Send(kMsgImportStart);
    // A line left waiting would otherwise be flushed into the log cleared here.
    pending_.reset();
    log_memo_->Clear();
    total_bar_->SetPosition(0);
    file_bar_->SetPosition(0);
    DownloadProgress({});
    ShowFileBar(false);
    // The token stays cancelled after a cancelled run, and would stop the next one at its first
    // check.
    cancel_.Reset();
    start_button_->SetCaption(texts_[Text::kCancel]);
    exit_button_->SetEnabled(false);
    // An earlier successful run may have left the exit button answering OK.
    exit_button_->modal_result = ui::mrCancel;
    // From here to the return of Run, a click on the same button means cancel.
    running = true;
    run_ok = false;

    const run::Outcome outcome = run_->Run(options_->Checked(0));
    // Brings a line still without its outcome into the log before ClosingSteps saves it.
    FlushLine();
    running = false;
    // A cancel request counts even when the run finished all the same: the host is then told of a
    // cancel, and run_ok stays false.
    const bool cancelled = cancel_.Cancelled() || outcome.cancelled();
    run_ok = outcome.done() && !cancelled;
    start_button_->SetCaption(texts_[Text::kStart]);
    start_button_->SetEnabled(db_->IsOpen());
    exit_button_->SetEnabled(true);
    if (run_ok) exit_button_->modal_result = ui::mrOk;
    Send(cancelled ? kMsgImportCancelled : run_ok ? kMsgImportDone : kMsgImportFailed);
    ClosingSteps();
    if (run_ok && options_->Checked(1)) SetModalResult(ui::mrOk);
}

void ImportDialog::SaveLog() {
    log_file.clear();
    try {
        const std::string name = ImportLogFileName(platform::HostFolder(), library_);
        std::ofstream out(platform::ToPath(name), std::ios::binary);
        out << platform::EncodeCodePage(log_memo_->Text(), platform::AnsiCodePage());
        out.close();
        // Checked after close, since the last buffered bytes are written there and can fail, for
        // example on a full disk. log_file therefore names only a log that was written whole.
        if (out) log_file = name;
    } catch (...) {
        // A log that cannot be saved does not change the run's result.
    }
}

void ImportDialog::ClosingSteps() {
    if (save_log) SaveLog();
    if (auto_run) {
        // Set before the timer starts, because CloseTimerFired closes the dialog with this value a
        // second later, also after a run that failed.
        exit_result_ = run_ok ? ui::mrOk : ui::mrCancel;
        close_timer_->SetEnabled(true);
    }
}

void ImportDialog::CloseTimerFired() {
    // Switched off first so that the timer closes the dialog once.
    close_timer_->SetEnabled(false);
    SetModalResult(exit_result_);
}

}  // namespace plug::import
