#include "plug/userdata/backup_form.h"

#include <ctime>

#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "plug/config/host_config.h"
#include "plug/config/settings.h"
#include "plug/userdata/backup_writer.h"

namespace plug::userdata {

namespace {

using TextField = std::string TBACKUPFORM::*;
const TextField kTextFields[] = {
    &TBACKUPFORM::pl_fl1_0000, &TBACKUPFORM::pl_fl1_0001, &TBACKUPFORM::pl_fl1_0002,
    &TBACKUPFORM::pl_fl1_0003, &TBACKUPFORM::pl_fl1_0004, &TBACKUPFORM::pl_fl1_0005,
    &TBACKUPFORM::pl_fl1_0006, &TBACKUPFORM::pl_fl1_0007, &TBACKUPFORM::pl_fl1_0008,
    &TBACKUPFORM::pl_fl1_0009, &TBACKUPFORM::pl_fl1_0010, &TBACKUPFORM::pl_fl1_0011,
    &TBACKUPFORM::pl_fl1_0012, &TBACKUPFORM::pl_fl1_0013, &TBACKUPFORM::pl_fl1_0014,
    &TBACKUPFORM::pl_fl1_0015, &TBACKUPFORM::pl_fl1_0016, &TBACKUPFORM::pl_fl1_0017,
    &TBACKUPFORM::pl_fl1_0018, &TBACKUPFORM::pl_fl1_0019, &TBACKUPFORM::pl_fl1_0020,
    &TBACKUPFORM::pl_fl1_0021, &TBACKUPFORM::pl_fl1_0022, &TBACKUPFORM::pl_fl1_0023,
    &TBACKUPFORM::pl_fl1_0024, &TBACKUPFORM::pl_fl1_0025, &TBACKUPFORM::pl_fl1_0026,
    &TBACKUPFORM::pl_fl1_0027, &TBACKUPFORM::pl_fl1_0028, &TBACKUPFORM::pl_fl1_0029,
    &TBACKUPFORM::pl_fl1_0030,
};
static_assert(std::size(kTextFields) == 31);

// The dialog's log and progress bar as a run's report.
class FormLog : public RunLog {
  public:
    explicit FormLog(TBACKUPFORM& f) : f_(f) {}
    void Line(const std::string& text, bool stamp) override { f_.AddLog(text, stamp); }
    void Progress(int percent) override { f_.PB1->SetPosition(percent); }

  private:
    TBACKUPFORM& f_;
};

// The chosen file with ".sql" added when the user gave no extension.
std::string WithDefaultExt(std::string path) {
    size_t name = path.find_last_of("/\\");
    name = name == std::string::npos ? 0 : name + 1;
    if (path.find('.', name) == std::string::npos) path += ".sql";
    return path;
}

}  // namespace

std::string ProposedBackupName(const std::string& library) {
    return library + "_" + platform::LocalTimeText("%y%m%d%H%M%S");
}

TBACKUPFORM::TBACKUPFORM(std::string library, std::string ini_name)
    : Form("TBACKUPFORM"), ini_name_(std::move(ini_name)) {
    dbs.library = std::move(library);
    SetCaption("Импорт / Экспорт личных данных");
    client_width = 477;
    client_height = 390;
    SetSize(493, 429);
    owned_by_foreground = true;
    key_preview = true;

    CGTables = &Add<ui::CheckGroup>(nullptr, "CGTables");
    CGTables->SetBounds(8, 8, 461, 168);
    std::vector<ui::CheckItem> items;
    for (size_t i = 0; i < kDataSetCount; ++i) items.push_back({"", true});
    CGTables->SetItems(std::move(items));
    MLog = &Add<ui::Memo>(nullptr, "MLog");
    MLog->SetBounds(8, 184, 461, 132);
    MLog->read_only = true;
    MLog->vertical_scroll = true;
    PB1 = &Add<ui::ProgressBar>(nullptr, "PB1");
    PB1->SetBounds(8, 324, 461, 18);
    PB1->SetRange(0, 100);
    RzPanel3 = &AddContainer(nullptr, ui::Kind::kPanel, "RzPanel3");
    RzPanel3->SetBounds(0, 349, 477, 41);
    BtnStart = &Add<ui::Button>(RzPanel3, "BtnStart");
    BtnStart->SetBounds(130, 8, 100, 25);
    BtnStart->on_click = [this] { BtnStartClick(); };
    BtnCancel = &Add<ui::Button>(RzPanel3, "BtnCancel");
    BtnCancel->SetBounds(246, 8, 100, 25);
    BtnCancel->is_cancel = true;
    SaveDialog1.default_ext = OpenDialog1.default_ext = "sql";

    const auto defaults = BackupTextDefaults();
    for (size_t i = 0; i < std::size(kTextFields); ++i) this->*kTextFields[i] = defaults[i];
}

TBACKUPFORM::~TBACKUPFORM() = default;

Texts TBACKUPFORM::CurrentTexts() const {
    Texts t;
    for (auto f : kTextFields) t.push_back(this->*f);
    return t;
}

void TBACKUPFORM::SetLang(const std::string& lng) {
    auto texts = ReadLangTexts(lng, {"pl_fl1_", BackupTextDefaults()});
    for (size_t i = 0; i < std::size(kTextFields); ++i) this->*kTextFields[i] = texts[i];
    SaveDialog1.filter = OpenDialog1.filter =
        pl_fl1_0011 + "(*.sql)|*.sql|" + pl_fl1_0012 + "(*.*)|*.*";
    const std::string* sets[] = {&pl_fl1_0002, &pl_fl1_0003, &pl_fl1_0004, &pl_fl1_0005,
                                 &pl_fl1_0006, &pl_fl1_0007, &pl_fl1_0008};
    for (size_t i = 0; i < kDataSetCount; ++i) CGTables->SetItemText(i, *sets[i]);
    BtnCancel->SetCaption(pl_fl1_0010);
}

void TBACKUPFORM::FormCreate() {
    BtnCancel->modal_result = ui::mrCancel;
    PB1->SetPosition(0);
    SetLang(LanguageFilePath());
    {
        platform::IniFile ini(ini_name_);
        SaveDialog1.initial_dir = OpenDialog1.initial_dir = settings::ReadTmpPath(ini);
    }
    BtnStart->SetEnabled(false);
    db_ = std::make_unique<catalogue::Connection>(ReadMySqlSettings(dbs.library));
    try {
        db_->Open();
        BtnStart->SetEnabled(true);
    } catch (const catalogue::DbError& e) {
        ui::CurrentUi().ShowError(e.what());
    }
}

void TBACKUPFORM::FormActivate() {
    BtnStart->SetCaption(backup ? pl_fl1_0029 : pl_fl1_0030);
    SetCaption((backup ? pl_fl1_0000 : pl_fl1_0001) + " " + dbs.library);
}

void TBACKUPFORM::FormKeyPress(int& key) {
    if (key == 27) {
        SetModalResult(ui::mrCancel);
        key = 0;
    }
}

void TBACKUPFORM::FormResize() {
    const int half = RzPanel3->bounds().width / 2;
    const auto& s = BtnStart->bounds();
    const auto& c = BtnCancel->bounds();
    BtnStart->SetBounds(half - s.width - 8, s.top, s.width, s.height);
    BtnCancel->SetBounds(half + 8, c.top, c.width, c.height);
}

bool TBACKUPFORM::WMSysCommand(unsigned command) {
    if (command != ui::kScMinimize) return false;
    ui::CurrentUi().SendWindowMessage(CallForm, ui::kWmUser, 0, 0);
    return true;
}

void TBACKUPFORM::AddLog(const std::string& s, bool outtime) {
    MLog->Add(outtime ? LongTimeText() + ": " + s : s);
}

DataSets TBACKUPFORM::Chosen() const {
    DataSets sets;
    for (size_t i = 0; i < kDataSetCount; ++i) sets[i] = CGTables->Checked(i);
    return sets;
}

std::string TBACKUPFORM::SetBackUpTable() const {
    std::string list;
    for (size_t s = kRating; s <= kNews; ++s)
        if (CGTables->Checked(s))
            for (auto t : DataSetTables(s)) list.append(",").append(t);
    return list.empty() ? list : list.substr(1);
}

void TBACKUPFORM::BtnStartClick() {
    BtnStart->SetEnabled(false);
    BtnCancel->SetEnabled(false);
    try {
        if (backup)
            BackUpAll();
        else
            RestoreAll();
    } catch (const std::exception& e) {
        AddLog(pl_fl1_0013 + " " + e.what(), true);
    }
    BtnStart->SetEnabled(true);
    BtnCancel->SetEnabled(true);
}

bool TBACKUPFORM::BackUpAll() {
    SaveDialog1.file_name = ProposedBackupName(dbs.library);
    auto chosen = ui::CurrentUi().ChooseSaveFile(SaveDialog1);
    if (!chosen || chosen->empty()) return false;
    const std::string path = WithDefaultExt(*chosen);
    FormLog log(*this);
    try {
        db_->Reopen();  // a connection lost in an earlier run is made anew
    } catch (const catalogue::DbError& e) {
        log.Error(CurrentTexts(), e.what());
        return false;
    }
    if (!WriteBackup(*db_, dbs, Chosen(), path, CurrentTexts(), log)) return false;
    BtnCancel->modal_result = ui::mrOk;
    return true;
}

bool TBACKUPFORM::RestoreAll() {
    MLog->Clear();
    auto chosen = ui::CurrentUi().ChooseOpenFile(OpenDialog1);
    if (!chosen || chosen->empty()) return false;
    FormLog log(*this);
    try {
        db_->Reopen();
    } catch (const catalogue::DbError& e) {
        log.Error(CurrentTexts(), e.what());
        return false;
    }
    if (!RestoreBackup(*db_, dbs, Chosen(), *chosen, CurrentTexts(), log, restore_hooks))
        return false;
    BtnCancel->modal_result = ui::mrOk;
    return true;
}

}  // namespace plug::userdata
