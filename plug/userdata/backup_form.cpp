#include "plug/userdata/backup_form.h"

#include <ctime>

#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/pump.h"
#include "platform/text.h"
#include "plug/config/host_config.h"
#include "plug/config/settings.h"
#include "plug/userdata/backup_writer.h"

namespace plug::userdata {

namespace {

using Text = BackupText;

// The dialog's log and progress bar as a run's report.
class FormLog : public run::Report {
  public:
    explicit FormLog(BackupDialog& f) : f_(f) {}
    void Line(const std::string& text, bool stamp) override { f_.AddLog(text, stamp); }
    void Progress(int percent) override { f_.progress_bar_->SetPosition(percent); }
    // The window stays alive while a long file is written or read.
    void Pump() override { platform::ProcessMessages(); }

  private:
    BackupDialog& f_;
};

// The chosen file with ".sql" added when the user gave no extension.
std::string WithDefaultExt(std::string path) {
    // The dot is looked for only after the last separator, so one in a folder name does not count:
    // "C:\my.dir\copy" becomes "C:\my.dir\copy.sql", while "copy.bak" stays as it is.
    size_t name = path.find_last_of("/\\");
    name = name == std::string::npos ? 0 : name + 1;
    if (path.find('.', name) == std::string::npos) path += ".sql";
    return path;
}

}  // namespace

std::string ProposedBackupName(const std::string& library) {
    return library + "_" + platform::LocalTimeText("%y%m%d%H%M%S");
}

BackupDialog::BackupDialog(std::string library, std::string ini_name)
    : Form("TBACKUPFORM"), ini_name_(std::move(ini_name)) {
    databases.library = std::move(library);
    SetCaption(texts_[Text::kWindowTitle]);
    client_width = 477;
    client_height = 390;
    SetSize(493, 429);
    owned_by_foreground = true;
    key_preview = true;

    data_sets_ = &Add<ui::CheckGroup>(nullptr, "CGTables");
    data_sets_->SetBounds(8, 8, 461, 168);
    std::vector<ui::CheckItem> items;
    // All sets start ticked and without text; ApplyLanguage fills in the captions by index.
    for (size_t i = 0; i < kDataSetCount; ++i) items.push_back({"", true});
    data_sets_->SetItems(std::move(items));
    log_memo_ = &Add<ui::Memo>(nullptr, "MLog");
    log_memo_->SetBounds(8, 184, 461, 132);
    log_memo_->read_only = true;
    log_memo_->vertical_scroll = true;
    progress_bar_ = &Add<ui::ProgressBar>(nullptr, "PB1");
    progress_bar_->SetBounds(8, 324, 461, 18);
    progress_bar_->SetRange(0, 100);
    button_panel_ = &AddContainer(nullptr, ui::Kind::kPanel, "RzPanel3");
    button_panel_->SetBounds(0, 349, 477, 41);
    start_button_ = &Add<ui::Button>(button_panel_, "BtnStart");
    start_button_->SetBounds(130, 8, 100, 25);
    start_button_->on_click = [this] { StartRun(); };
    exit_button_ = &Add<ui::Button>(button_panel_, "BtnCancel");
    exit_button_->SetBounds(246, 8, 100, 25);
    exit_button_->is_cancel = true;
    save_chooser_.default_ext = open_chooser_.default_ext = "sql";
}

BackupDialog::~BackupDialog() = default;

void BackupDialog::ApplyLanguage(const std::string& lng) {
    texts_ = BackupTexts::FromLangFile(lng);
    save_chooser_.filter = open_chooser_.filter =
        texts_[Text::kBackupFiles] + "(*.sql)|*.sql|" + texts_[Text::kAllFiles] + "(*.*)|*.*";
    // Must follow the order of the DataSet enum, because Chosen takes item i as data set i.
    const Text sets[kDataSetCount] = {
        Text::kRating,   Text::kKeywords,        Text::kNotes, Text::kDownloadedMark,
        Text::kNewBooks, Text::kDownloadManager, Text::kGroups};
    for (size_t i = 0; i < kDataSetCount; ++i) data_sets_->SetItemText(i, texts_[sets[i]]);
    exit_button_->SetCaption(texts_[Text::kExit]);
}

void BackupDialog::FormCreate() {
    // Leaving before any run has succeeded gives Cancel; RunBackup and RunRestore change this to
    // OK.
    exit_button_->modal_result = ui::mrCancel;
    progress_bar_->SetPosition(0);
    ApplyLanguage(LanguageFilePath());
    {
        platform::IniFile ini(ini_name_);
        save_chooser_.initial_dir = open_chooser_.initial_dir = settings::ReadTmpPath(ini);
    }
    // Stays disabled unless Open succeeds. A DbError is shown and the dialog remains usable for
    // leaving.
    start_button_->SetEnabled(false);
    db_ = std::make_unique<catalogue::Connection>(ReadMySqlSettings(databases.library));
    try {
        db_->Open();
        start_button_->SetEnabled(true);
    } catch (const catalogue::DbError& e) {
        ui::CurrentUi().ShowError(e.what());
    }
}

// The mode's captions are set here because backup_mode is still at its default while the
// constructor runs.
void BackupDialog::FormActivate() {
    start_button_->SetCaption(backup_mode ? texts_[Text::kBackupMode] : texts_[Text::kRestoreMode]);
    SetCaption((backup_mode ? texts_[Text::kBackupTitle] : texts_[Text::kRestoreTitle]) + " " +
               databases.library);
}

void BackupDialog::FormKeyPress(int& key) {
    if (key == 27) {
        SetModalResult(ui::mrCancel);
        key = 0;
    }
}

void BackupDialog::FormResize() {
    // Centres the pair with a gap of 16. At width 477, half is 238, so the buttons start at 238 -
    // 100 - 8 = 130 and 238 + 8 = 246, the constructor's positions.
    const int half = button_panel_->bounds().width / 2;
    const auto& s = start_button_->bounds();
    const auto& c = exit_button_->bounds();
    start_button_->SetBounds(half - s.width - 8, s.top, s.width, s.height);
    exit_button_->SetBounds(half + 8, c.top, c.width, c.height);
}

// Minimizing is passed on to the host window as a message; for other commands the result is false.
bool BackupDialog::WMSysCommand(unsigned command) {
    // (The system keeps the command's low four bits for itself.)
    if ((command & 0xFFF0) != ui::kScMinimize) return false;
    ui::CurrentUi().SendWindowMessage(host_window, ui::kWmUser, 0, 0);
    return true;
}

void BackupDialog::AddLog(const std::string& s, bool outtime) {
    log_memo_->Add(outtime ? LongTimeText() + ": " + s : s);
}

DataSets BackupDialog::Chosen() const {
    DataSets sets;
    for (size_t i = 0; i < kDataSetCount; ++i) sets[i] = data_sets_->Checked(i);
    return sets;
}

// The loop ends at kNews because the queue and groups belong to the shared database, not the
// library. Ratings and news ticked give ",svrating,svnews,svnewsname" before the cut. The empty
// case is returned apart, since substr(1) throws on an empty string.
std::string BackupDialog::ChosenTableList() const {
    std::string list;
    for (size_t s = kRating; s <= kNews; ++s)
        if (data_sets_->Checked(s))
            for (auto t : DataSetTables(s)) list.append(",").append(t);
    return list.empty() ? list : list.substr(1);
}

void BackupDialog::StartRun() {
    // FormLog::Cancelled pumps messages during a run, so without this a click could start a second
    // run inside the first.
    start_button_->SetEnabled(false);
    exit_button_->SetEnabled(false);
    try {
        if (backup_mode)
            RunBackup();
        else
            RunRestore();
    } catch (const std::exception& e) {
        // Catching here ensures that the buttons are enabled again after a failed run.
        AddLog(texts_[Text::kError] + " " + e.what(), true);
    }
    start_button_->SetEnabled(true);
    exit_button_->SetEnabled(true);
}

bool BackupDialog::RunBackup() {
    save_chooser_.file_name = ProposedBackupName(databases.library);
    auto chosen = ui::CurrentUi().ChooseSaveFile(save_chooser_);
    if (!chosen || chosen->empty()) return false;
    const std::string path = WithDefaultExt(*chosen);
    FormLog log(*this);
    try {
        db_->Reopen();  // a connection lost in an earlier run is made anew
    } catch (const catalogue::DbError& e) {
        LogError(log, texts_, e.what());
        return false;
    }
    if (!userdata::RunBackup({*db_, databases, Chosen(), path, texts_}, log, cancel_).done())
        return false;
    exit_button_->modal_result = ui::mrOk;
    return true;
}

bool BackupDialog::RunRestore() {
    log_memo_->Clear();
    auto chosen = ui::CurrentUi().ChooseOpenFile(open_chooser_);
    if (!chosen || chosen->empty()) return false;
    FormLog log(*this);
    // The restore's rows go by LOAD DATA LOCAL from memory, and every
    // statement is one of its own.
    db_->mutable_settings().local_infile = true;
    db_->mutable_settings().multi_statements = false;
    try {
        db_->Reopen();
    } catch (const catalogue::DbError& e) {
        LogError(log, texts_, e.what());
        return false;
    }
    if (!userdata::RunRestore({*db_, databases, Chosen(), *chosen, texts_, restore_hooks}, log,
                              cancel_)
             .done())
        return false;
    exit_button_->modal_result = ui::mrOk;
    return true;
}

}  // namespace plug::userdata
