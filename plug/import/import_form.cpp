#include "plug/import/import_form.h"

#include <cmath>
#include <fstream>

#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "plug/catalogue/sql_escape.h"
#include "plug/catalogue/statement_reader.h"
#include "plug/config/host_config.h"
#include "plug/config/settings.h"
#include "plug/alias/dump.h"
#include "plug/alias/prepare.h"
#include "plug/import/import_texts.h"
#include "plug/import/loader.h"
#include "plug/misc/utils.h"

namespace plug::import {

namespace {

using TextField = std::string TIMPORTFORM::*;
const TextField kTextFields[] = {
    &TIMPORTFORM::pl_fl2_0000, &TIMPORTFORM::pl_fl2_0001, &TIMPORTFORM::pl_fl2_0002,
    &TIMPORTFORM::pl_fl2_0003, &TIMPORTFORM::pl_fl2_0004, &TIMPORTFORM::pl_fl2_0005,
    &TIMPORTFORM::pl_fl2_0006, &TIMPORTFORM::pl_fl2_0007, &TIMPORTFORM::pl_fl2_0008,
    &TIMPORTFORM::pl_fl2_0009, &TIMPORTFORM::pl_fl2_0010, &TIMPORTFORM::pl_fl2_0011,
    &TIMPORTFORM::pl_fl2_0012, &TIMPORTFORM::pl_fl2_0013, &TIMPORTFORM::pl_fl2_0014,
    &TIMPORTFORM::pl_fl2_0015, &TIMPORTFORM::pl_fl2_0016, &TIMPORTFORM::pl_fl2_0017,
    &TIMPORTFORM::pl_fl2_0018, &TIMPORTFORM::pl_fl2_0019, &TIMPORTFORM::pl_fl2_0020,
    &TIMPORTFORM::pl_fl2_0021, &TIMPORTFORM::pl_fl2_0022, &TIMPORTFORM::pl_fl2_0023,
    &TIMPORTFORM::pl_fl2_0024, &TIMPORTFORM::pl_fl2_0025, &TIMPORTFORM::pl_fl2_0026,
    &TIMPORTFORM::pl_fl2_0027, &TIMPORTFORM::pl_fl2_0028, &TIMPORTFORM::pl_fl2_0029,
    &TIMPORTFORM::pl_fl2_0030, &TIMPORTFORM::pl_fl2_0031, &TIMPORTFORM::pl_fl2_0032,
    &TIMPORTFORM::pl_fl2_0033, &TIMPORTFORM::pl_fl2_0034, &TIMPORTFORM::pl_fl2_0035,
    &TIMPORTFORM::pl_fl2_0036, &TIMPORTFORM::pl_fl2_0037, &TIMPORTFORM::pl_fl2_0038,
    &TIMPORTFORM::pl_fl2_0039, &TIMPORTFORM::pl_fl2_0040, &TIMPORTFORM::pl_fl2_0041,
    &TIMPORTFORM::pl_fl2_0042, &TIMPORTFORM::pl_fl2_0043, &TIMPORTFORM::pl_fl2_0044,
    &TIMPORTFORM::pl_fl2_0045, &TIMPORTFORM::pl_fl2_0046,
};
static_assert(std::size(kTextFields) == kImportTextCount);

// Lines of our own, beside the dialog's texts (they have no language key).
constexpr const char* kMissingFile = "Файл не найден:";
constexpr const char* kCriterionRefused =
    "Условие критерия должно быть одним выражением; критерий пропущен:";

// Whether the text is exactly one statement (a criterion's condition may not
// end the statement and start another).
bool SingleStatement(const std::string& sql) {
    catalogue::TextSource src(sql);
    catalogue::StatementReader reader(src);
    int n = 0;
    while (reader.Next()) ++n;
    return n == 1 && !reader.fault();
}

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

TIMPORTFORM::TIMPORTFORM(std::string library, std::string ini_name)
    : Form("TIMPORTFORM"), library_(std::move(library)), ini_name_(std::move(ini_name)) {
    client_width = 481;
    client_height = 432;
    SetSize(497, 471);
    owned_by_foreground = true;

    RzPanel1 = &AddContainer(nullptr, ui::Kind::kPanel, "RzPanel1");
    RzPanel1->SetBounds(0, 0, 481, 432);
    LBBASEDATE = &Add<ui::Label>(RzPanel1, "LBBASEDATE");
    LBBASEDATE->SetBounds(8, 10, 462, 13);
    LBBASEDATE->bold = true;
    LBFILEDATE = &Add<ui::Label>(RzPanel1, "LBFILEDATE");
    LBFILEDATE->SetBounds(8, 29, 462, 13);
    LBFILEDATE->bold = true;
    PB1 = &Add<ui::ProgressBar>(RzPanel1, "PB1");
    PB1->SetBounds(8, 48, 462, 17);
    PB2 = &Add<ui::ProgressBar>(RzPanel1, "PB2");
    PB2->SetBounds(8, 71, 462, 17);
    PB3 = &Add<ui::ProgressBar>(RzPanel1, "PB3");
    PB3->SetBounds(8, 71, 462, 17);
    MLOG = &Add<ui::Memo>(RzPanel1, "MLOG");
    MLOG->SetBounds(8, 94, 462, 218);
    MLOG->read_only = true;
    MLOG->vertical_scroll = true;
    CGOPTIONS = &Add<ui::CheckGroup>(RzPanel1, "CGOPTIONS");
    CGOPTIONS->SetBounds(8, 318, 462, 73);
    CGOPTIONS->SetItems({{"", true}, {"", false}});
    CGOPTIONS->on_change = [this](size_t i) { CGOPTIONSChange(i); };
    BtnStart = &Add<ui::Button>(RzPanel1, "BtnStart");
    BtnStart->SetBounds(120, 399, 110, 25);
    BtnStart->SetEnabled(false);
    BtnStart->on_click = [this] { BtnStartClick(); };
    BtnExit = &Add<ui::Button>(RzPanel1, "BtnExit");
    BtnExit->SetBounds(250, 399, 110, 25);
    Timer1 = &AddTimer("Timer1", 1000);
    Timer1->on_timer = [this] { Timer1Timer(); };

    const auto& defaults = ImportTextDefaults();
    for (size_t i = 0; i < std::size(kTextFields); ++i)
        this->*kTextFields[i] = std::string(defaults[i]);
}

TIMPORTFORM::~TIMPORTFORM() = default;

void TIMPORTFORM::SetLang(const std::string& lng) {
    auto texts = ReadLangTexts(lng, ImportLangFamily());
    for (size_t i = 0; i < std::size(kTextFields); ++i) this->*kTextFields[i] = texts[i];
    BtnStart->SetCaption(pl_fl2_0003);
    BtnExit->SetCaption(pl_fl2_0005);
    CGOPTIONS->SetItemText(0, pl_fl2_0001);
    CGOPTIONS->SetItemText(1, pl_fl2_0002);
}

void TIMPORTFORM::FormCreate() {
    init = false;
    working = false;
    BtnExit->modal_result = ui::mrCancel;
    SetLang(LanguageFilePath());
    std::vector<std::string> texts;
    for (auto f : kTextFields) texts.push_back(this->*f);
    stage_ = std::make_unique<DownloadStage>(*this, std::move(texts));

    platform::IniFile ini(ini_name_);
    const auto options = settings::ReadImportOptions(ini);
    CGOPTIONS->SetChecked(0, options.download);
    CGOPTIONS->SetChecked(1, options.autoclose);
    init = true;
    db_ = std::make_unique<catalogue::Connection>(ReadMySqlSettings(library_));
    LBBASEDATE->SetCaption("");
    LBFILEDATE->SetCaption("");
    PB2->SetVisible(false);
    PB3->SetVisible(true);
    MLOG->Clear();
    try {
        stage_->loadconf(ini);
    } catch (const std::exception& e) {
        AddLog(e.what());
    }
    GetDataDB = stage_->net.getdatadb;
    SetCaption(library_);
    try {
        db_->Open();
    } catch (const std::exception& e) {
        // Logged, not shown in a box: an automatic run must never wait on one.
        AddLog(pl_fl2_0023 + " " + e.what());
    }
    BtnStart->SetEnabled(false);
}

void TIMPORTFORM::FormActivate() {
    // The steps of showing run once: a later activation (the user coming back
    // to the window, also during a run) changes nothing.
    if (activated_) return;
    activated_ = true;
    Timer1->SetEnabled(false);
    SetCaption(pl_fl2_0000 + " " + library_);
    ProcessMessages();
    if (db_->IsOpen()) GetDateFromBase();
    if (GetDataDB)
        stage_->GetDateFromFile();
    else
        ShowFileDate(pl_fl2_0022, Tone::kPlain);
    BtnStart->SetEnabled(db_->IsOpen());
    if (db_->IsOpen() && autorun) BtnStartClick();
}

void TIMPORTFORM::FormDestroy() {
    worker_.Join();
    if (db_) db_->Close();
}

void TIMPORTFORM::FormResize() {
    const int w = client_width, h = client_height;
    RzPanel1->SetBounds(0, 0, w, h);
    for (ui::Control* c : {static_cast<ui::Control*>(PB1), static_cast<ui::Control*>(PB2)}) {
        const auto& b = c->bounds();
        c->SetBounds(b.left, b.top, w - 19, b.height);
    }
    const auto& m = MLOG->bounds();
    MLOG->SetBounds(m.left, m.top, w - 19, std::max(20, h - 214));
    const auto& g = CGOPTIONS->bounds();
    CGOPTIONS->SetBounds(g.left, std::max(m.top + 20, h - 114), w - 19, g.height);
    const auto& p3 = PB3->bounds();
    PB3->SetBounds(p3.left, p3.top, PB1->bounds().width, p3.height);
    const int half = RzPanel1->bounds().width / 2;
    const int top = CGOPTIONS->bounds().top + CGOPTIONS->bounds().height + 8;
    const auto& s = BtnStart->bounds();
    BtnStart->SetBounds(half - s.width - 10, top, s.width, s.height);
    const auto& x = BtnExit->bounds();
    BtnExit->SetBounds(half + 10, top, x.width, x.height);
}

bool TIMPORTFORM::WMSysCommand(unsigned command) {
    if (command != ui::kScMinimize || CallForm == 0) return false;
    ui::CurrentUi().SendWindowMessage(CallForm, ui::kWmUser, 0, 0);
    return true;
}

void TIMPORTFORM::CGOPTIONSChange(size_t) {
    if (!init) return;
    platform::IniFile ini(ini_name_);
    settings::WriteImportOptions(ini, {CGOPTIONS->Checked(0), CGOPTIONS->Checked(1)});
}

void TIMPORTFORM::Send(unsigned msg) {
    if (CallForm != 0) ui::CurrentUi().SendWindowMessage(CallForm, msg, 0, 0);
}

void TIMPORTFORM::AddLog(const std::string& s) {
    Line(platform::LocalTimeText("%H:%M:%S") + ": " + s);
}

void TIMPORTFORM::Line(std::string text) {
    FlushLine();
    // A line that ends in dots waits for its outcome ("Ok", a count), which
    // the next step appends: it enters the log complete, so that the log only
    // ever grows by whole lines.
    std::string_view t = text;
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    if (t.ends_with("..."))
        pending_ = std::move(text);
    else
        MLOG->Add(std::move(text));
}

void TIMPORTFORM::FlushLine() {
    if (pending_) MLOG->Add(std::move(*pending_));
    pending_.reset();
}

void TIMPORTFORM::AppendLog(const std::string& text) {
    if (pending_) {
        *pending_ += text;
        FlushLine();
        return;
    }
    std::vector<std::string> lines = MLOG->lines();
    if (lines.empty()) {
        MLOG->Add(text);
        return;
    }
    lines.back() += text;
    MLOG->SetLines(std::move(lines));
}

void TIMPORTFORM::ShowFileDate(const std::string& text, Tone) { LBFILEDATE->SetCaption(text); }
void TIMPORTFORM::ShowTotalProgress(int percent) { PB1->SetPosition(percent); }
void TIMPORTFORM::ShowFileProgress(int percent) { PB2->SetPosition(percent); }
void TIMPORTFORM::ShowDownloadProgress(const net::Progress& p) {
    PB3->SetPosition(p.total > 0 ? static_cast<int>(p.received * 100 / p.total) : 0);
}
void TIMPORTFORM::ClearDownloadProgress() { PB3->SetPosition(0); }
void TIMPORTFORM::ShowUnpackBar(bool unpacking) {
    PB2->SetVisible(unpacking);
    PB3->SetVisible(!unpacking);
}
void TIMPORTFORM::EnableButtons() {
    if (working) return;  // a run (or its cancelling) sets the buttons itself
    BtnStart->SetEnabled(db_ && db_->IsOpen());
    BtnExit->SetEnabled(true);
}
void TIMPORTFORM::DisableStart() { BtnStart->SetEnabled(false); }
void TIMPORTFORM::ProcessMessages() { ui::CurrentUi().ProcessMessages(); }

void TIMPORTFORM::BtnStartClick() {
    if (working) {
        // Cancelling: the running stage notices brk at its next check; until it
        // has returned neither button does anything.
        if (!brk) {
            brk = true;
            stage_->brk = true;
            BtnStart->SetEnabled(false);
            BtnExit->SetEnabled(false);
        }
        return;
    }
    Send(kMsgImportStart);
    pending_.reset();
    MLOG->Clear();
    PB1->SetPosition(0);
    PB2->SetPosition(0);
    ClearDownloadProgress();
    ShowUnpackBar(false);
    errordb = false;
    brk = false;
    stage_->brk = false;
    BtnStart->SetCaption(pl_fl2_0004);
    BtnExit->SetEnabled(false);
    BtnExit->modal_result = ui::mrCancel;
    working = true;
    run_ok = false;

    bool ok = false;
    try {
        ok = RunStages();
    } catch (const std::exception& e) {
        AddLog(pl_fl2_0017 + " " + e.what());
        ok = false;
        BtnStart->SetEnabled(true);
    }
    FlushLine();
    working = false;
    run_ok = ok && !brk;
    BtnStart->SetCaption(pl_fl2_0003);
    if (brk) BtnStart->SetEnabled(true);
    BtnExit->SetEnabled(true);
    if (run_ok) BtnExit->modal_result = ui::mrOk;
    Send(brk ? kMsgImportCancelled : run_ok ? kMsgImportDone : kMsgImportFailed);
    ClosingSteps();
    if (run_ok && CGOPTIONS->Checked(1)) SetModalResult(ui::mrOk);
}

bool TIMPORTFORM::RunStages() {
    bool ok;
    if (CGOPTIONS->Checked(0)) {
        ok = stage_->DownLoadBase();
        if (ok) {
            LBFILEDATE->SetCaption("");
            ok = LoadDB();
            if (!ok) AddLog(pl_fl2_0016);
        }
        LBFILEDATE->SetCaption("");
        BtnStart->SetEnabled(true);
    } else {
        const size_t n = stage_->tblnamelist.size();
        stage_->delta =
            static_cast<uint8_t>(n ? std::nearbyint(100.0 / static_cast<double>(n)) : 0);
        stage_->totalprogress = 0;
        ok = LoadDB();
        if (!ok) AddLog(pl_fl2_0016);
        LBFILEDATE->SetCaption("");
    }
    if (!ok) return false;
    const auto last = platform::ParseInteger(PrevBookId);
    if (!last) throw std::runtime_error("PrevBookId: " + PrevBookId);
    ExtractNewBook(*last);
    ShowInfo();
    return true;
}

void TIMPORTFORM::SaveLog() {
    log_file.clear();
    try {
        const std::string name = ImportLogFileName(platform::HostFolder(), library_);
        std::ofstream out(platform::ToPath(name), std::ios::binary);
        out << platform::EncodeCodePage(MLOG->Text(), platform::AnsiCodePage());
        out.close();
        if (out) log_file = name;
    } catch (...) {
        // A log that cannot be saved does not change the run's result.
    }
}

void TIMPORTFORM::ClosingSteps() {
    if (savelog) SaveLog();
    if (autorun) {
        mrexit = run_ok ? ui::mrOk : ui::mrCancel;
        Timer1->SetEnabled(true);
    }
}

void TIMPORTFORM::Timer1Timer() {
    Timer1->SetEnabled(false);
    SetModalResult(mrexit);
}

std::string TIMPORTFORM::Table(std::string_view name) const {
    return catalogue::SqlTable(library_, name);
}

std::string TIMPORTFORM::PluginFolder() const {
    std::string plugfile;
    {
        platform::IniFile ini(ini_name_);
        plugfile = settings::ReadPlugFileName(ini);
    }
    // The host names the plug-in relative to its plugins folder, with back-slashes.
#ifndef _WIN32
    for (char& c : plugfile)
        if (c == '\\') c = '/';
#endif
    const std::string rel = std::string(".") + platform::kPathDelim + "plugins" +
                            platform::kPathDelim + platform::ExtractFilePath(plugfile);
    std::string folder = platform::FromPath(platform::ToPath(ExpandPath(rel)).lexically_normal());
    return platform::IncludeTrailingDelim(folder);
}

std::vector<std::string> TIMPORTFORM::LoadList() const {
    std::vector<std::string> list;
    const std::string plugin = PluginFolder();
    for (size_t i = 0; i < stage_->tblnamelist.size(); ++i) {
        const std::string& t = stage_->tblnamelist[i];
        if (!IsPlainFileName(t)) throw FileIoError("Недопустимое имя файла в списке таблиц: " + t);
        list.push_back((stage_->gznamelist[i].empty() ? plugin : stage_->sqlpath) + t);
    }
    return list;
}

int64_t TIMPORTFORM::CountBooks() {
    auto q = db_->Open("select count(bookid) as cnt from " + Table("svbook") + " where filesize>0");
    return q.Next() ? q.Int("cnt") : 0;
}

bool TIMPORTFORM::LoadOnWorker(const std::string& path, bool patch) {
    LoadOptions o;
    o.patch_header = patch;
    o.error = [this](const std::string& m) { Post([this, m] { AddLog(m); }); };
    o.progress = [this](int p) { Post([this, p] { PB2->SetPosition(p); }); };
    LoadResult result;
    catalogue::Connection& db = *db_;
    worker_.Start([&result, &db, path, o] { result = LoadScriptFile(db, path, o); });
    while (worker_.Running()) {
        ProcessMessages();
        ui::CurrentUi().WaitForWork(10);
    }
    worker_.Join();
    ProcessMessages();  // what the worker posted last
    if (!result.ok()) errordb = true;
    return result.ok();
}

bool TIMPORTFORM::LoadAliases(const std::string& path) {
    const std::string& sqlpath = stage_->sqlpath;
    const std::string dump = sqlpath + std::string(alias::kAliasDumpName);
    const std::string old = sqlpath + std::string(alias::kAliasDumpOldName);
    // A ".old" left by a run that ended before its put-back is older than the
    // dump just downloaded, which must not be lost under it.
    if (platform::FileExists(dump) && platform::FileExists(old)) platform::DeleteFileAt(old);
    struct PutBack {
        const std::string& sqlpath;
        ~PutBack() { alias::PutBackAliasDump(sqlpath); }
    } put_back{sqlpath};
    Line(alias::PrepareAliasDump(*db_, library_, sqlpath, pl_fl2_0027, pl_fl2_0028));
    AddLog(pl_fl2_0025 + " " + platform::ExtractFileName(path) + " ...");
    return LoadOnWorker(dump, false);
}

bool TIMPORTFORM::LoadDB() {
    errordb = false;
    BtnStart->SetEnabled(false);
    try {
        prevbookcount = static_cast<int32_t>(CountBooks());
    } catch (const catalogue::DbError&) {
        prevbookcount = 0;
    }
    ShowUnpackBar(true);
    try {
        const std::vector<std::string> list = LoadList();
        for (const auto& f : list) {
            if (!platform::FileExists(f)) throw FileIoError(std::string(kMissingFile) + " " + f);
            if (std::filesystem::file_size(platform::ToPath(f)) == 0) {
                AddLog(pl_fl2_0024);
                return false;
            }
        }
        for (const auto& f : list) {
            AddLog(pl_fl2_0025 + " " + platform::ExtractFileName(f) + " ...");
            if (!LoadOnWorker(f, true)) return false;
            if (platform::ExtractFileName(f).find("libavtoraliase") != std::string::npos &&
                !LoadAliases(f))
                return false;
            stage_->totalprogress += stage_->delta;
            PB1->SetPosition(stage_->totalprogress);
            ProcessMessages();
            AppendLog(pl_fl2_0037);
            ProcessMessages();
        }
        PB1->SetPosition(100);
        PB2->SetPosition(100);
        AddLog(pl_fl2_0026);
        {
            auto q = db_->Open("select max(bookid) as cnt from " + Table("svbook"));
            LastBookId = q.Next() ? q.Str("cnt") : "";
        }
        if (LastBookId != PrevBookId && !LastBookId.empty()) {
            platform::IniFile ini(ini_name_);
            settings::WriteNewsBookIds(ini, LastBookId, PrevBookId);
        }
    } catch (const std::exception& e) {
        // Whatever stops the stage is told and fails it: a half-loaded
        // catalogue is never reported as updated.
        AddLog(e.what());
        errordb = true;
        return false;
    }
    lastbookcount = static_cast<int32_t>(CountBooks());
    return true;
}

void TIMPORTFORM::GetDateFromBase() {
    LBBASEDATE->SetCaption(pl_fl2_0019);
    ProcessMessages();
    bool has_book = false;
    try {
        for (const auto& t : db_->Tables(library_))
            if (platform::ToLower(t) == "svbook") has_book = true;
    } catch (const catalogue::DbError&) {
    }
    PrevBookId = "0";
    std::string date;
    if (has_book) {
        try {
            auto q = db_->Open("select max(date_in) as cnt from " + Table("svbook"));
            if (q.Next()) date = q.Str("cnt");
        } catch (const catalogue::DbError&) {
        }
        try {
            auto q = db_->Open("select max(bookid) as cnt from " + Table("svbook"));
            if (q.Next()) PrevBookId = platform::Trim(q.Str("cnt"));
            if (PrevBookId.empty()) PrevBookId = "0";
        } catch (const catalogue::DbError&) {
        }
    }
    if (!date.empty()) {
        prevdate = ShowServerDate(date);
        LBBASEDATE->SetCaption(pl_fl2_0020 + ": " + prevdate);
    } else {
        LBBASEDATE->SetCaption(pl_fl2_0021);
        prevdate = pl_fl2_0010;
    }
    if (PrevBookId == "0") {
        platform::IniFile ini(ini_name_);
        PrevBookId = settings::ReadNewsPrevBookId(ini);
    }
}

void TIMPORTFORM::ExtractNewBook(int64_t lastid) {
    lastnewscount = 0;
    struct Criterion {
        std::string critid, critname, critsql;
    };
    std::vector<Criterion> criteria;
    {
        auto q = db_->Open("select * from " + Table("svnewsname"));
        while (q.Next()) criteria.push_back({q.Str("critid"), q.Str("critname"), q.Str("critsql")});
    }
    if (!criteria.empty()) AddLog(pl_fl2_0038);
    const std::string last = catalogue::SqlInt(lastid);
    for (const auto& c : criteria) {
        Line(pl_fl2_0039 + "  " + c.critname + " ...");
        uint64_t rows = 0;
        if (catalogue::IsSqlInt(c.critid)) {
            const std::string sql =
                "INSERT ignore INTO " + Table("svnews") + "(bookid,critid)\nSELECT bookid," +
                catalogue::SqlInt(c.critid) + " FROM " + Table("svbook") + "\nleft join " +
                Table("svauthor") + " using(bookid)\nleft join " + Table("svauthorname") +
                " using(authorid)\nleft join " + Table("svgenre") + " using(bookid)\nleft join " +
                Table("svgenrename") + " using(genreid)\nleft join " + Table("svseq") +
                " using(bookid)\nleft join " + Table("svseqname") +
                " using(seqid)\nWHERE svbook.bookid>" + last + " and (" + c.critsql + ")";
            if (SingleStatement(sql)) {
                try {
                    rows = db_->Exec(sql);
                } catch (const catalogue::DbError&) {
                    // A criterion that fails is skipped; its line shows 0.
                }
            } else {
                AppendLog(std::to_string(rows) + " " + pl_fl2_0040);
                AddLog(std::string(kCriterionRefused) + " " + c.critname);
                continue;
            }
        }
        AppendLog(std::to_string(rows) + " " + pl_fl2_0040);
    }
    try {
        auto q = db_->Open("SELECT COUNT(DISTINCT bookid) cnt FROM " + Table("svnews") +
                           " WHERE bookid>" + last);
        if (q.Next()) lastnewscount = static_cast<int32_t>(q.Int("cnt"));
    } catch (const catalogue::DbError&) {
        lastnewscount = 0;
    }
}

void TIMPORTFORM::ShowInfo() {
    FlushLine();
    MLOG->Add("");
    MLOG->Add(pl_fl2_0041 + ": " + prevdate);
    MLOG->Add(pl_fl2_0042 + ": " + stage_->lastdate);
    MLOG->Add("");
    MLOG->Add(pl_fl2_0043 + ": " + std::to_string(prevbookcount));
    MLOG->Add(pl_fl2_0044 + ": " + std::to_string(lastbookcount - prevbookcount));
    MLOG->Add(pl_fl2_0045 + ": " + std::to_string(lastnewscount));
    if (!PrevBookId.empty() && PrevBookId != LastBookId) {
        const auto prev = platform::ParseInteger(PrevBookId);
        MLOG->Add(pl_fl2_0046 + ": " + (prev ? std::to_string(*prev + 1) : PrevBookId + "+1") +
                  "-" + LastBookId);
    }
}

}  // namespace plug::import
