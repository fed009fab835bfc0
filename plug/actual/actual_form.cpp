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

namespace plug::actual {

const std::vector<std::string_view>& ActualTextDefaults() {
    static const std::vector<std::string_view> texts = {
        "Актуализация библиотеки",                                               // 0000
        "Сканировать",                                                           // 0001
        "Актуализировать",                                                       // 0002
        "Выйти",                                                                 // 0003
        "bookid",                                                                // 0004
        "Автор",                                                                 // 0005
        "Название",                                                              // 0006
        "Имя файла в базе",                                                      // 0007
        "Тип",                                                                   // 0008
        "Статус",                                                                // 0009
        "Всего книг",                                                            // 0010
        "Удалить отсутствующие книги",                                           // 0011
        "Добавить новые книги",                                                  // 0012
        "Производится актуализация базы...",                                     // 0013
        "Актуализация базы завершена.",                                          // 0014
        "Искать отсутствующие книги",                                            // 0015
        "Искать новые книги",                                                    // 0016
        "Прервать",                                                              // 0017
        "Производится поиск отсутствующих книг...",                              // 0018
        "В базе отмечено книг",                                                  // 0019
        "Отсутствует информация о книгах",                                       // 0020
        "Книг к обработке",                                                      // 0021
        "Поиск прерван.",                                                        // 0022
        "Поиск отсутствующих книг завершен.",                                    // 0023
        "Не найдено книг",                                                       // 0024
        "Производится поиск новых книг...",                                      // 0025
        "Сканируем каталоги...",                                                 // 0026
        "Найдено уникальных книг",                                               // 0027
        "Добавляем записи во временную таблицу...",                              // 0028
        "Производим обработку данных...",                                        // 0029
        "Сканирование прервано пользователем.",                                  // 0030
        "Найдено новых книг",                                                    // 0031
        "Найдено неопознанных книг",                                             // 0032
        "Поиск новых книг завершен.",                                            // 0033
        "Найдено несоответствий",                                                // 0034
        "Сканирование завершено.",                                               // 0035
        "Для удаления несоответствий нажмите кнопку \"Актуализировать базу\".",  // 0036
        "Расхождений не найдено.",                                               // 0037
        "Удалить данные об отсутствующих в базе книгах из таблицы закачки?",     // 0038
    };
    return texts;
}

namespace {

using TextField = std::string TACTUALFORM::*;
const TextField kTextFields[] = {
    &TACTUALFORM::pl_fl4_0000, &TACTUALFORM::pl_fl4_0001, &TACTUALFORM::pl_fl4_0002,
    &TACTUALFORM::pl_fl4_0003, &TACTUALFORM::pl_fl4_0004, &TACTUALFORM::pl_fl4_0005,
    &TACTUALFORM::pl_fl4_0006, &TACTUALFORM::pl_fl4_0007, &TACTUALFORM::pl_fl4_0008,
    &TACTUALFORM::pl_fl4_0009, &TACTUALFORM::pl_fl4_0010, &TACTUALFORM::pl_fl4_0011,
    &TACTUALFORM::pl_fl4_0012, &TACTUALFORM::pl_fl4_0013, &TACTUALFORM::pl_fl4_0014,
    &TACTUALFORM::pl_fl4_0015, &TACTUALFORM::pl_fl4_0016, &TACTUALFORM::pl_fl4_0017,
    &TACTUALFORM::pl_fl4_0018, &TACTUALFORM::pl_fl4_0019, &TACTUALFORM::pl_fl4_0020,
    &TACTUALFORM::pl_fl4_0021, &TACTUALFORM::pl_fl4_0022, &TACTUALFORM::pl_fl4_0023,
    &TACTUALFORM::pl_fl4_0024, &TACTUALFORM::pl_fl4_0025, &TACTUALFORM::pl_fl4_0026,
    &TACTUALFORM::pl_fl4_0027, &TACTUALFORM::pl_fl4_0028, &TACTUALFORM::pl_fl4_0029,
    &TACTUALFORM::pl_fl4_0030, &TACTUALFORM::pl_fl4_0031, &TACTUALFORM::pl_fl4_0032,
    &TACTUALFORM::pl_fl4_0033, &TACTUALFORM::pl_fl4_0034, &TACTUALFORM::pl_fl4_0035,
    &TACTUALFORM::pl_fl4_0036, &TACTUALFORM::pl_fl4_0037, &TACTUALFORM::pl_fl4_0038,
};
static_assert(std::size(kTextFields) == 39);

constexpr std::string_view kHostCaption = "Shelvana";
constexpr int kEsc = 27;

// Esc, seen before the controls, closes the dialog with the negative result.
void CancelOnEsc(ui::Form& f, int& key) {
    if (key != kEsc) return;
    f.SetModalResult(ui::mrCancel);
    key = 0;
}

// A scan's report through the dialog's controls.
class FormScanReport : public ScanReport {
  public:
    explicit FormScanReport(TACTUALFORM& f) : f_(f) {}
    void Log(const std::string& text, bool stamp) override { f_.AddLog(text, stamp); }
    void ClearLog() override { f_.MLog->Clear(); }
    void Progress(int percent) override { f_.pb1->SetPosition(percent); }
    void ShowProgress(bool on) override { f_.pb1->SetVisible(on); }
    void Status(const std::string& text) override { f_.PSTATUS->SetCaption(text); }
    void ListChanged(std::optional<int64_t> rows) override { f_.RefreshList(rows); }
    void Pump() override { platform::ProcessMessages(); }
    bool Stopped() override { return f_.brk; }

  private:
    TACTUALFORM& f_;
};

class FormApplyReport : public ApplyReport {
  public:
    explicit FormApplyReport(TACTUALFORM& f) : f_(f) {}
    void Log(const std::string& text, bool stamp) override { f_.AddLog(text, stamp); }
    bool AskRemoveOrphans() override {
        ui::MessageBoxSpec box{std::string(kHostCaption),
                               f_.pl_fl4_0038,
                               ui::Buttons::kYesNo,
                               ui::Icon::kInformation,
                               2,
                               f_.handle()};
        return ui::CurrentUi().ShowMessageBox(box) == ui::mrYes;
    }

  private:
    TACTUALFORM& f_;
};

}  // namespace

// ---------------------------------------------------------------- pre-check

bool ActualPreCheck(const std::string& ini_name) {
    const platform::IniFile lang(LanguageFilePath());
    const std::string no_format =
        lang.ReadString(kLangSection, "pl_fl_0000",
                        "Не выбран ни один формат имен файлов в настройках текущей библиотеки.");
    const std::string only_archives = lang.ReadString(
        kLangSection, "pl_fl_0001", "Актуализация многофайловых архивов не поддерживается.");
    const settings::Formats f = settings::ReadFormats(platform::IniFile(ini_name));
    for (int i = 1; i <= 8; ++i)
        if (f[i]) return true;
    ui::MessageBoxSpec box{std::string(kHostCaption),
                           f[9] ? only_archives : no_format,
                           ui::Buttons::kOk,
                           ui::Icon::kWarning,
                           2,
                           0};
    ui::CurrentUi().ShowMessageBox(box);
    return false;
}

// ---------------------------------------------------------------- confirm dialog

TCONFIRMACTUALFORM::TCONFIRMACTUALFORM() : Form("TCONFIRMACTUALFORM") {
    SetCaption("Актуализация");
    client_width = 289;
    client_height = 105;
    SetSize(295, 134);
    resizable = false;
    has_minimize = false;
    owned_by_foreground = false;
    key_preview = true;
    CBDELETED = &Add<ui::CheckBox>(nullptr, "CBDELETED");
    CBDELETED->SetBounds(16, 12, 260, 17);
    CBDELETED->SetChecked(true);
    CBADD = &Add<ui::CheckBox>(nullptr, "CBADD");
    CBADD->SetBounds(16, 38, 260, 17);
    CBADD->SetChecked(true);
    RzButton1 = &Add<ui::Button>(nullptr, "RzButton1");
    RzButton1->SetCaption("Ок");
    RzButton1->SetBounds(56, 70, 80, 25);
    RzButton1->modal_result = ui::mrOk;
    RzButton1->is_default = true;
    RzButton2 = &Add<ui::Button>(nullptr, "RzButton2");
    RzButton2->SetCaption("Отмена");
    RzButton2->SetBounds(152, 70, 80, 25);
    RzButton2->modal_result = ui::mrCancel;
}

void TCONFIRMACTUALFORM::FormKeyPress(int& key) { CancelOnEsc(*this, key); }

void TCONFIRMACTUALFORM::CenterOver(const ui::Form& owner) {
    SetPosition(owner.left() + owner.width() / 2 - width() / 2,
                owner.top() + owner.height() / 2 - height() / 2);
}

// ---------------------------------------------------------------- the list

// svactual as the list shows it: the row count, and rows fetched a page at a
// time as the view asks for them, so a table of any size is never loaded whole.
class TACTUALFORM::Rows {
  public:
    static constexpr int kPage = 200;
    Rows(TACTUALFORM& f) : f_(f) {}

    int Count() const { return count_; }
    // `rows`: the table's row count when the caller knows it.
    void Reload(std::optional<int64_t> rows = std::nullopt) {
        page_first_ = -1;
        count_ = 0;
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
    const std::array<std::string, 6>* Row(int row) {
        if (row < 0 || row >= count_) return nullptr;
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

    TACTUALFORM& f_;
    int count_ = 0;
    int page_first_ = -1;
    std::vector<std::array<std::string, 6>> page_;
};

// ---------------------------------------------------------------- the dialog

TACTUALFORM::TACTUALFORM(std::string library, std::string ini_name)
    : Form("TACTUALFORM"), library_(std::move(library)), ini_name_(std::move(ini_name)) {
    SetCaption("Актуализация библиотеки");
    client_width = 784;
    client_height = 529;
    SetSize(800, 568);
    key_preview = true;
    owned_by_foreground = true;
    rows_ = std::make_unique<Rows>(*this);

    GridScan = &AddContainer(nullptr, ui::Kind::kPanel, "GridScan");
    GridScan->SetBounds(8, 8, 768, 290);
    ScanGrid = &Add<ui::ListView>(GridScan, "ScanGrid");
    ScanGrid->SetBounds(0, 0, 768, 290);
    ScanGrid->columns = {
        {"bookid", "", 70, ui::Align::kLeft},     {"author", "", 170, ui::Align::kLeft},
        {"title", "", 220, ui::Align::kLeft},     {"filename", "", 170, ui::Align::kLeft},
        {"filetype", "", 50, ui::Align::kCenter}, {"Status", "", 80, ui::Align::kCenter}};
    ScanGrid->cell = [this](int row, int column) -> std::string {
        const auto* r = rows_->Row(row);
        if (!r || column < 0 || column > 5) return {};
        if (column == 5) return (*r)[5] == "1" ? "Отсутствует" : (*r)[5] == "2" ? "Новый" : (*r)[5];
        return (*r)[size_t(column)];
    };
    ScanGrid->row_image = [this](int row) {
        const auto* r = rows_->Row(row);
        return !r ? -1 : (*r)[5] == "1" ? 0 : (*r)[5] == "2" ? 1 : -1;
    };
    MLog = &Add<ui::Memo>(nullptr, "MLog");
    MLog->SetBounds(8, 304, 768, 140);
    MLog->read_only = true;
    MLog->vertical_scroll = true;
    pb1 = &Add<ui::ProgressBar>(nullptr, "pb1");
    pb1->SetBounds(8, 450, 768, 16);
    pb1->SetRange(0, 100);
    RzPanel1 = &AddContainer(nullptr, ui::Kind::kPanel, "RzPanel1");
    RzPanel1->SetBounds(0, 470, 784, 36);
    BtnScan = &Add<ui::Button>(RzPanel1, "BtnScan");
    BtnScan->SetBounds(184, 6, 130, 25);
    BtnScan->on_click = [this] { BtnScanClick(); };
    BtnActual = &Add<ui::Button>(RzPanel1, "BtnActual");
    BtnActual->SetBounds(327, 6, 130, 25);
    BtnActual->on_click = [this] { BtnActualClick(); };
    BtnActual->SetEnabled(false);
    BtnClose1 = &Add<ui::Button>(RzPanel1, "BtnClose1");
    BtnClose1->SetBounds(470, 6, 130, 25);
    BtnClose1->modal_result = ui::mrOk;
    PSTATUS = &AddContainer(nullptr, ui::Kind::kPanel, "PSTATUS");
    PSTATUS->SetBounds(0, 507, 784, 22);
    Timer1 = &AddTimer("Timer1", 100);
    Timer1->on_timer = [this] { Timer1Timer(); };

    const auto& defaults = ActualTextDefaults();
    for (size_t i = 0; i < std::size(kTextFields); ++i) this->*kTextFields[i] = defaults[i];
}

TACTUALFORM::~TACTUALFORM() = default;

Texts TACTUALFORM::CurrentTexts() const {
    Texts t;
    for (auto f : kTextFields) t.push_back(this->*f);
    return t;
}

void TACTUALFORM::SetLang(const std::string& lng) {
    auto texts = ReadLangTexts(lng, {"pl_fl4_", ActualTextDefaults()});
    for (size_t i = 0; i < std::size(kTextFields); ++i) this->*kTextFields[i] = texts[i];
    BtnScan->SetCaption(pl_fl4_0001);
    BtnActual->SetCaption(pl_fl4_0002);
    BtnClose1->SetCaption(pl_fl4_0003);
    const std::string* captions[] = {&pl_fl4_0004, &pl_fl4_0005, &pl_fl4_0006,
                                     &pl_fl4_0007, &pl_fl4_0008, &pl_fl4_0009};
    for (size_t i = 0; i < 6; ++i) ScanGrid->SetColumnCaption(i, *captions[i]);
    PSTATUS->SetCaption(" " + pl_fl4_0010 + ": 0");
}

void TACTUALFORM::FormCreate() {
    actived = false;
    {
        const platform::IniFile ini(ini_name_);
        const settings::Formats f = settings::ReadFormats(ini);
        bool* flags[] = {&ff1, &ff2, &ff3, &ff4, &ff5, &ff6, &ff7, &ff8, &ff9};
        for (int i = 1; i <= 9; ++i) *flags[i - 1] = f[i];
        Replacement = settings::ReadReplacement(ini);
    }
    Regex = "fb2[-\\.](\\d+[-]\\d+)|(\\d+[-]\\d+)";
    SetLang(LanguageFilePath());
    db_ = std::make_unique<catalogue::Connection>(ReadMySqlSettings(library_));
    try {
        db_->Open();
        RefreshList();  // dbAfterConnect: the list shows what the last scan left
    } catch (const std::exception& e) {
        // Nothing can be scanned or applied without the server.
        AddLog(FailureLine(e.what()), true);
        BtnScan->SetEnabled(false);
    }
    Timer1->SetEnabled(true);
}

void TACTUALFORM::RefreshList(std::optional<int64_t> rows) {
    rows_->Reload(rows);
    ScanGrid->SetRowCount(rows_->Count());
}

void TACTUALFORM::ShowTotal() {
    PSTATUS->SetCaption(" " + pl_fl4_0010 + ": " + std::to_string(rows_->Count()));
}

void TACTUALFORM::FormActivate() {
    SetCaption(pl_fl4_0000 + " " + library_);
    if (actived) return;
    if (ScanGrid->row_count() > 0 && ScanGrid->selected() < 0) ScanGrid->SetSelected(0);
    ScanGrid->SetTopRow(std::max(0, ScanGrid->selected()));
    ShowTotal();
    BtnActual->SetEnabled(ScanGrid->row_count() > 0);
    actived = true;
}

void TACTUALFORM::FormKeyPress(int& key) { CancelOnEsc(*this, key); }

bool TACTUALFORM::WMSysCommand(unsigned command) {
    if ((command & 0xFFF0) != ui::kScMinimize) return false;
    ui::CurrentUi().SendWindowMessage(CallForm, ui::kWmUser, 0, 0);
    Hide();
    return true;
}

void TACTUALFORM::Timer1Timer() {
    // Without a host window there is nothing to follow. A handle that names no
    // window is none: were the dialog to follow its "visibility", it would hide
    // itself for good and its modal loop would never end.
    ui::Ui& u = ui::CurrentUi();
    if (!CallForm || !u.IsWindow(CallForm)) return;
    const bool host_visible = u.IsWindowVisible(CallForm);
    if (host_visible && !visible())
        Show();
    else if (!host_visible && visible())
        Hide();
    else if (visible() && u.ForegroundWindow() == CallForm)
        BringToFront();
}

void TACTUALFORM::AddLog(const std::string& s, bool showtime) {
    MLog->Add(showtime ? platform::LocalTimeText("%H:%M:%S") + ": " + s : std::string(16, ' ') + s);
}

bool TACTUALFORM::Confirm(const std::string& deleted, const std::string& add) {
    auto c = ui::MakeForm<TCONFIRMACTUALFORM>();
    c->CBDELETED->SetCaption(deleted);
    c->CBADD->SetCaption(add);
    c->CenterOver(*this);
    if (c->ShowModal() != ui::mrOk) return false;
    ISADD = c->CBADD->checked();
    ISDELETED = c->CBDELETED->checked();
    return true;
}

void TACTUALFORM::BtnScanClick() {
    if (wrk) {
        brk = true;
        return;
    }
    if (!Confirm(pl_fl4_0015, pl_fl4_0016)) return;
    brk = false;
    wrk = true;
    BtnScan->SetCaption(pl_fl4_0017);
    BtnClose1->SetEnabled(false);
    BtnActual->SetEnabled(false);
    // Whatever ends the scan, the dialog is idle again afterwards.
    struct Idle {
        TACTUALFORM& f;
        ~Idle() {
            f.BtnScan->SetCaption(f.pl_fl4_0001);
            f.BtnClose1->SetEnabled(true);
            f.wrk = false;
            f.RefreshList();
            f.BtnActual->SetEnabled(f.ScanGrid->row_count() > 0);
            f.ShowTotal();
        }
    } idle{*this};
    Scan();
}

ScanResult TACTUALFORM::Scan() {
    ScanOptions o = ReadScanOptions(ini_name_, library_);
    const bool flags[] = {ff1, ff2, ff3, ff4, ff5, ff6, ff7, ff8, ff9};
    for (int i = 1; i <= 9; ++i) o.formats.on[size_t(i)] = flags[i - 1];
    o.replacement = Replacement;
    o.missing = ISDELETED;
    o.added = ISADD;
    FormScanReport report(*this);
    last_scan_ = RunScan(*db_, o, CurrentTexts(), report);
    SetCaption(pl_fl4_0000 + " " + library_);
    return last_scan_;
}

void TACTUALFORM::BtnActualClick() {
    if (!Confirm(pl_fl4_0011, pl_fl4_0012)) return;
    platform::ProcessMessages();
    BtnClose1->SetEnabled(false);
    BtnScan->SetEnabled(false);
    BtnActual->SetEnabled(false);
    struct Idle {
        TACTUALFORM& f;
        ~Idle() {
            f.RefreshList();
            f.ShowTotal();
            f.BtnClose1->SetEnabled(true);
            f.BtnScan->SetEnabled(true);
            f.BtnActual->SetEnabled(true);
        }
    } idle{*this};
    FormApplyReport report(*this);
    ApplyActual(*db_, library_, {ISDELETED, ISADD}, CurrentTexts(), report);
}

}  // namespace plug::actual
