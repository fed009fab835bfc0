#include "plug/import/import_form.h"

#include <cmath>
#include <fstream>

#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "plug/alias/dump.h"
#include "plug/alias/prepare.h"
#include "plug/config/host_config.h"
#include "plug/config/settings.h"
#include "plug/import/catalogue_facts.h"
#include "plug/import/import_texts.h"
#include "plug/import/load_plan.h"
#include "plug/import/loader.h"
#include "plug/import/new_books.h"
#include "plug/misc/paths.h"

namespace plug::import {

namespace {

using Text = ImportText;

}  // namespace

std::string ImportLogFileName(const std::string& folder, const std::string& library) {
    const std::string base = folder + "importdb_" + SafeFileName(library) + "_" +
                             platform::LocalTimeText("%Y%m%d%H%M%S");
    std::string name = base + ".txt";
    for (int n = 2; platform::FileExists(name); ++n) name = base + "_" + std::to_string(n) + ".txt";
    return name;
}

std::string ShowServerDate(const std::string& text) {
    int y, mo, d, h = 0, mi = 0, s = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) < 3) return text;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, mo, y);
    std::string out = buf;
    if (h || mi || s) {
        std::snprintf(buf, sizeof buf, " %d:%02d:%02d", h, mi, s);
        out += buf;
    }
    return out;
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
    download_bar_ = &Add<ui::ProgressBar>(panel_, "PB3");
    download_bar_->SetBounds(8, 71, 462, 17);
    log_memo_ = &Add<ui::Memo>(panel_, "MLOG");
    log_memo_->SetBounds(8, 94, 462, 218);
    log_memo_->read_only = true;
    log_memo_->vertical_scroll = true;
    options_ = &Add<ui::CheckGroup>(panel_, "CGOPTIONS");
    options_->SetBounds(8, 318, 462, 73);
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
    options_ready = false;
    running = false;
    exit_button_->modal_result = ui::mrCancel;
    ApplyLanguage(LanguageFilePath());
    stage_ = std::make_unique<DownloadStage>(*this, texts_);

    platform::IniFile ini(ini_name_);
    const auto options = settings::ReadImportOptions(ini);
    options_->SetChecked(0, options.download);
    options_->SetChecked(1, options.autoclose);
    options_ready = true;
    db_ = std::make_unique<catalogue::Connection>(ReadMySqlSettings(library_));
    catalogue_date_label_->SetCaption("");
    file_date_label_->SetCaption("");
    file_bar_->SetVisible(false);
    download_bar_->SetVisible(true);
    log_memo_->Clear();
    try {
        stage_->ReadSettings(ini);
    } catch (const std::exception& e) {
        AddLog(e.what());
    }
    ask_file_date = stage_->net.getdatadb;
    SetCaption(library_);
    try {
        db_->Open();
    } catch (const std::exception& e) {
        // Logged, not shown in a box: an automatic run must never wait on one.
        AddLog(texts_[Text::kConnectFailed] + " " + e.what());
    }
    start_button_->SetEnabled(false);
}

void ImportDialog::FormActivate() {
    // The steps of showing run once: a later activation (the user coming back
    // to the window, also during a run) changes nothing.
    if (activated_) return;
    activated_ = true;
    close_timer_->SetEnabled(false);
    SetCaption(texts_[Text::kDialogTitle] + " " + library_);
    ProcessMessages();
    if (db_->IsOpen()) ReadCatalogueDate();
    if (ask_file_date)
        stage_->ReadServerFileDate();
    else
        ShowFileDate(texts_[Text::kFileDateOff], Tone::kPlain);
    start_button_->SetEnabled(db_->IsOpen());
    if (db_->IsOpen() && auto_run) StartOrCancel();
}

void ImportDialog::FormDestroy() {
    worker_.Join();
    if (db_) db_->Close();
}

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
    download_bar_->SetBounds(p3.left, p3.top, total_bar_->bounds().width, p3.height);
    const int half = panel_->bounds().width / 2;
    const int top = options_->bounds().top + options_->bounds().height + 8;
    const auto& s = start_button_->bounds();
    start_button_->SetBounds(half - s.width - 10, top, s.width, s.height);
    const auto& x = exit_button_->bounds();
    exit_button_->SetBounds(half + 10, top, x.width, x.height);
}

bool ImportDialog::WMSysCommand(unsigned command) {
    if (command != ui::kScMinimize || host_window == 0) return false;
    ui::CurrentUi().SendWindowMessage(host_window, ui::kWmUser, 0, 0);
    return true;
}

void ImportDialog::OptionsChanged(size_t) {
    if (!options_ready) return;
    platform::IniFile ini(ini_name_);
    settings::WriteImportOptions(ini, {options_->Checked(0), options_->Checked(1)});
}

void ImportDialog::Send(unsigned msg) {
    if (host_window != 0) ui::CurrentUi().SendWindowMessage(host_window, msg, 0, 0);
}

void ImportDialog::AddLog(const std::string& s) {
    Line(platform::LocalTimeText("%H:%M:%S") + ": " + s);
}

void ImportDialog::Line(std::string text) {
    FlushLine();
    // A line that ends in dots waits for its outcome ("Ok", a count), which
    // the next step appends: it enters the log complete, so that the log only
    // ever grows by whole lines.
    std::string_view t = text;
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    if (t.ends_with("..."))
        pending_ = std::move(text);
    else
        log_memo_->Add(std::move(text));
}

void ImportDialog::FlushLine() {
    if (pending_) log_memo_->Add(std::move(*pending_));
    pending_.reset();
}

void ImportDialog::AppendLog(const std::string& text) {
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

void ImportDialog::ShowFileDate(const std::string& text, Tone) {
    file_date_label_->SetCaption(text);
}
void ImportDialog::ShowTotalProgress(int percent) { total_bar_->SetPosition(percent); }
void ImportDialog::ShowFileProgress(int percent) { file_bar_->SetPosition(percent); }
void ImportDialog::ShowDownloadProgress(const net::Progress& p) {
    download_bar_->SetPosition(p.total > 0 ? static_cast<int>(p.received * 100 / p.total) : 0);
}
void ImportDialog::ClearDownloadProgress() { download_bar_->SetPosition(0); }
void ImportDialog::ShowUnpackBar(bool unpacking) {
    file_bar_->SetVisible(unpacking);
    download_bar_->SetVisible(!unpacking);
}
void ImportDialog::EnableButtons() {
    if (running) return;  // a run (or its cancelling) sets the buttons itself
    start_button_->SetEnabled(db_ && db_->IsOpen());
    exit_button_->SetEnabled(true);
}
void ImportDialog::DisableStart() { start_button_->SetEnabled(false); }
void ImportDialog::ProcessMessages() { ui::CurrentUi().ProcessMessages(); }

void ImportDialog::StartOrCancel() {
    if (running) {
        // Cancelling: the running stage notices cancelled at its next check; until it
        // has returned neither button does anything.
        if (!cancelled) {
            cancelled = true;
            stage_->cancelled = true;
            start_button_->SetEnabled(false);
            exit_button_->SetEnabled(false);
        }
        return;
    }
    Send(kMsgImportStart);
    pending_.reset();
    log_memo_->Clear();
    total_bar_->SetPosition(0);
    file_bar_->SetPosition(0);
    ClearDownloadProgress();
    ShowUnpackBar(false);
    load_failed = false;
    cancelled = false;
    stage_->cancelled = false;
    start_button_->SetCaption(texts_[Text::kCancel]);
    exit_button_->SetEnabled(false);
    exit_button_->modal_result = ui::mrCancel;
    running = true;
    run_ok = false;

    bool ok = false;
    try {
        ok = RunStages();
    } catch (const std::exception& e) {
        AddLog(texts_[Text::kUpdateFailed] + " " + e.what());
        ok = false;
        start_button_->SetEnabled(true);
    }
    FlushLine();
    running = false;
    run_ok = ok && !cancelled;
    start_button_->SetCaption(texts_[Text::kStart]);
    if (cancelled) start_button_->SetEnabled(true);
    exit_button_->SetEnabled(true);
    if (run_ok) exit_button_->modal_result = ui::mrOk;
    Send(cancelled ? kMsgImportCancelled : run_ok ? kMsgImportDone : kMsgImportFailed);
    ClosingSteps();
    if (run_ok && options_->Checked(1)) SetModalResult(ui::mrOk);
}

bool ImportDialog::RunStages() {
    bool ok;
    if (options_->Checked(0)) {
        ok = stage_->DownloadDumps();
        if (ok) {
            file_date_label_->SetCaption("");
            ok = LoadCatalogue();
            if (!ok) AddLog(texts_[Text::kImportFailed]);
        }
        file_date_label_->SetCaption("");
        start_button_->SetEnabled(true);
    } else {
        const size_t n = stage_->table_files.size();
        stage_->progress_step =
            static_cast<uint8_t>(n ? std::nearbyint(100.0 / static_cast<double>(n)) : 0);
        stage_->total_progress = 0;
        ok = LoadCatalogue();
        if (!ok) AddLog(texts_[Text::kImportFailed]);
        file_date_label_->SetCaption("");
    }
    if (!ok) return false;
    const auto last = platform::ParseInteger(previous_last_id);
    if (!last) throw std::runtime_error("PrevBookId: " + previous_last_id);
    SelectNewBooks(*last);
    ShowSummary();
    return true;
}

void ImportDialog::SaveLog() {
    log_file.clear();
    try {
        const std::string name = ImportLogFileName(platform::HostFolder(), library_);
        std::ofstream out(platform::ToPath(name), std::ios::binary);
        out << platform::EncodeCodePage(log_memo_->Text(), platform::AnsiCodePage());
        out.close();
        if (out) log_file = name;
    } catch (...) {
        // A log that cannot be saved does not change the run's result.
    }
}

void ImportDialog::ClosingSteps() {
    if (save_log) SaveLog();
    if (auto_run) {
        exit_result = run_ok ? ui::mrOk : ui::mrCancel;
        close_timer_->SetEnabled(true);
    }
}

void ImportDialog::CloseTimerFired() {
    close_timer_->SetEnabled(false);
    SetModalResult(exit_result);
}

std::string ImportDialog::PluginFolder() const {
    platform::IniFile ini(ini_name_);
    return import::PluginFolder(ini);
}

std::vector<std::string> ImportDialog::LoadList() const {
    return import::LoadList(
        {stage_->sql_folder, PluginFolder(), stage_->table_files, stage_->packed_files}, texts_);
}

bool ImportDialog::LoadOnWorker(const std::string& path, bool patch) {
    LoadOptions o;
    o.patch_header = patch;
    o.error = [this](const std::string& m) { Post([this, m] { AddLog(m); }); };
    o.progress = [this](int p) { Post([this, p] { file_bar_->SetPosition(p); }); };
    LoadResult result;
    catalogue::Connection& db = *db_;
    worker_.Start([&result, &db, path, o] { result = LoadScriptFile(db, path, o); });
    while (worker_.Running()) {
        ProcessMessages();
        ui::CurrentUi().WaitForWork(10);
    }
    worker_.Join();
    ProcessMessages();  // what the worker posted last
    if (!result.ok()) load_failed = true;
    return result.ok();
}

bool ImportDialog::LoadAliases(const std::string& path) {
    const std::string& sql_folder = stage_->sql_folder;
    const std::string dump = sql_folder + std::string(alias::kAliasDumpName);
    const std::string old = sql_folder + std::string(alias::kAliasDumpOldName);
    // A ".old" left by a run that ended before its put-back is older than the
    // dump just downloaded, which must not be lost under it.
    if (platform::FileExists(dump) && platform::FileExists(old)) platform::DeleteFileAt(old);
    struct PutBack {
        const std::string& sql_folder;
        ~PutBack() { alias::PutBackAliasDump(sql_folder); }
    } put_back{sql_folder};
    Line(alias::PrepareAliasDump(*db_, library_, sql_folder, texts_[Text::kPasses],
                                 texts_[Text::kReplacements]));
    AddLog(texts_[Text::kImporting] + " " + platform::ExtractFileName(path) + " ...");
    return LoadOnWorker(dump, false);
}

bool ImportDialog::LoadCatalogue() {
    load_failed = false;
    start_button_->SetEnabled(false);
    books_before = static_cast<int32_t>(CountBooksOrZero(*db_, library_));
    ShowUnpackBar(true);
    try {
        const std::vector<std::string> list = LoadList();
        for (const auto& f : list) {
            if (!platform::FileExists(f)) throw FileIoError(texts_[Text::kMissingFile] + " " + f);
            if (std::filesystem::file_size(platform::ToPath(f)) == 0) {
                AddLog(texts_[Text::kEmptyDump]);
                return false;
            }
        }
        for (const auto& f : list) {
            AddLog(texts_[Text::kImporting] + " " + platform::ExtractFileName(f) + " ...");
            if (!LoadOnWorker(f, true)) return false;
            if (platform::ExtractFileName(f).find("libavtoraliase") != std::string::npos &&
                !LoadAliases(f))
                return false;
            stage_->total_progress += stage_->progress_step;
            total_bar_->SetPosition(stage_->total_progress);
            ProcessMessages();
            AppendLog(texts_[Text::kOk]);
            ProcessMessages();
        }
        total_bar_->SetPosition(100);
        file_bar_->SetPosition(100);
        AddLog(texts_[Text::kLoadDone]);
        last_id = LastBookId(*db_, library_);
        if (last_id != previous_last_id && !last_id.empty()) {
            platform::IniFile ini(ini_name_);
            settings::WriteNewsBookIds(ini, last_id, previous_last_id);
        }
    } catch (const std::exception& e) {
        // Whatever stops the stage is told and fails it: a half-loaded
        // catalogue is never reported as updated.
        AddLog(e.what());
        load_failed = true;
        return false;
    }
    books_after = static_cast<int32_t>(CountBooks(*db_, library_));
    return true;
}

void ImportDialog::ReadCatalogueDate() {
    catalogue_date_label_->SetCaption(texts_[Text::kAskingLastArrival]);
    ProcessMessages();
    const CatalogueFacts facts = ReadCatalogueFacts(*db_, library_, ini_name_);
    const std::string& date = facts.newest_date;
    if (!date.empty()) {
        previous_date = ShowServerDate(date);
        catalogue_date_label_->SetCaption(texts_[Text::kLastArrival] + ": " + previous_date);
    } else {
        catalogue_date_label_->SetCaption(texts_[Text::kNoLastArrival]);
        previous_date = texts_[Text::kDateUnknown];
    }
    previous_last_id = facts.previous_last_id;
}

void ImportDialog::SelectNewBooks(int64_t lastid) {
    new_books = 0;
    struct ToDialog : SelectionLog {
        ImportDialog& f;
        explicit ToDialog(ImportDialog& form) : f(form) {}
        void Line(const std::string& text, bool stamp) override {
            if (stamp)
                f.AddLog(text);
            else
                f.Line(text);
        }
        void Append(const std::string& text) override { f.AppendLog(text); }
    } log(*this);
    new_books =
        static_cast<int32_t>(import::SelectNewBooks(*db_, library_, lastid, texts_, log).new_books);
}

void ImportDialog::ShowSummary() {
    FlushLine();
    log_memo_->Add("");
    log_memo_->Add(texts_[Text::kPreviousUpdate] + ": " + previous_date);
    log_memo_->Add(texts_[Text::kLastUpdate] + ": " + stage_->server_date);
    log_memo_->Add("");
    log_memo_->Add(texts_[Text::kBooksInLibrary] + ": " + std::to_string(books_before));
    log_memo_->Add(texts_[Text::kNewBooksAdded] + ": " +
                   std::to_string(books_after - books_before));
    log_memo_->Add(texts_[Text::kAddedToNew] + ": " + std::to_string(new_books));
    if (!previous_last_id.empty() && previous_last_id != last_id) {
        const auto prev = platform::ParseInteger(previous_last_id);
        log_memo_->Add(texts_[Text::kNewIdRange] + ": " +
                       (prev ? std::to_string(*prev + 1) : previous_last_id + "+1") + "-" +
                       last_id);
    }
}

}  // namespace plug::import
