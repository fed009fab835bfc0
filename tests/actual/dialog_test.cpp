// The actualization dialog on the headless view: the export's pre-check, texts
// and controls, the list of the last scan, a scan and its stop, applying each
// kind with the question answered both ways, failures that leave the dialog
// idle, the window behaviour and the dialog's result.
#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/ui_headless.h"
#include "platform/ui_script.h"
#include "plug/actual/actual_form.h"
#include "plug/catalogue/sql_escape.h"
#include "plug/exports/bodies.h"
#include "plug/exports/state.h"
#include "tests/actual/fixture.h"
#include "tests/support/fake_host.h"

namespace actual_test {
namespace {

namespace ui = platform::ui;
namespace ex = plug::exports;

constexpr ui::Handle kApp = 0x500, kHostWnd = testing_support::FakeHost::kWindow;

// The host: its executable and configuration (pointing at the private server)
// beside the library's folder, one window, the headless view.
struct Host {
    Library lib;
    testing_support::FakeHost host{lib.dir.str(), testing_support::TestServer().port};
    ui::HeadlessUi* view = &host.view();
    ui::FormPtr<act::ActualDialog> Dialog() {
        auto f = ui::MakeForm<act::ActualDialog>(lib.db.name(), lib.ini);
        f->host_window = kHostWnd;
        f->Activate();
        return f;
    }
    // Runs the actions in the dialog's modal loop (and its confirm dialog's), then closes it.
    void Do(ui::Form& f, std::string_view script) {
        view->Queue(script);
        view->Queue("close");
        f.ShowModal();
        ASSERT_TRUE(view->errors().empty()) << view->errors().front();
    }
    std::vector<std::string> Lines(const act::ActualDialog& f) { return f.log_memo_->lines(); }
};

bool HasLine(const std::vector<std::string>& lines, std::string_view part) {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

TEST(ActualPreCheck, FormatsDecideWhetherTheDialogOpens) {
    Host h;
    struct Case {
        std::string formats;
        const char* message;  // nullptr: the dialog opens
    } cases[] = {
        {"000000000", "Не выбран ни один формат имен файлов в настройках текущей библиотеки."},
        {"000000001", "Актуализация многофайловых архивов не поддерживается."},
        {"000000010", nullptr},
        {"100000000", nullptr},
    };
    for (const auto& c : cases) {
        h.lib.WriteSettings(c.formats);
        const size_t boxes = h.view->message_boxes().size();
        plug::LibBaseName() = "before";
        if (!c.message) h.view->Queue("esc");
        EXPECT_FALSE(ex::PluginActual(kApp, kHostWnd, h.lib.db.name(), h.lib.ini));
        if (c.message) {
            ASSERT_EQ(h.view->message_boxes().size(), boxes + 1);
            const auto& box = h.view->message_boxes().back().spec;
            EXPECT_EQ(box.text, c.message);
            EXPECT_EQ(box.caption, "Shelvana");
            EXPECT_EQ(box.owner, 0u);
            EXPECT_EQ(plug::LibBaseName(), "before");
        } else {
            EXPECT_EQ(h.view->message_boxes().size(), boxes);
            EXPECT_EQ(plug::LibBaseName(), h.lib.db.name());
            EXPECT_EQ(h.view->shown().back().class_name, "TACTUALFORM");
        }
    }
    // No FomatFile section at all: every format is on.
    h.lib.dir.Write("lib.ini", "[main]\r\n");
    h.view->Queue("click BtnClose1");
    EXPECT_TRUE(ex::PluginActual(kApp, kHostWnd, h.lib.db.name(), h.lib.ini));
    EXPECT_EQ(h.view->AppHandle(), 0u);
}

TEST(ActualDialog, TextsControlsAndTheLastScan) {
    Host h;
    h.lib.dir.Write("English.lng", "[Custom Resource Strings]\r\ncodepage=65001\r\n" +
                                       std::string(act::ActualTexts::Key(act::ActualText::kScan)) +
                                       "=Scan\r\n");
    h.lib.dir.Write("Shelvana.ini", "[main]\r\nlang=English\r\n[MySQL]\r\nmysql_port=" +
                                        std::to_string(testing_support::TestServer().port) +
                                        "\r\n");
    auto empty = h.Dialog();
    EXPECT_EQ(empty->caption(), "Актуализация библиотеки " + h.lib.db.name());
    EXPECT_EQ(empty->scan_button_->caption(), "Scan");
    EXPECT_EQ(empty->apply_button_->caption(), "Актуализировать");
    EXPECT_EQ(empty->close_button_->caption(), "Выйти");
    EXPECT_EQ(empty->status_panel_->caption(), " Всего книг: 0");
    EXPECT_FALSE(empty->apply_button_->enabled());
    std::vector<std::string> captions;
    for (const auto& c : empty->scan_list_->columns) captions.push_back(c.caption);
    EXPECT_EQ(captions, (std::vector<std::string>{"bookid", "Автор", "Название", "Имя файла в базе",
                                                  "Тип", "Статус"}));

    // 450 rows of a scan: the list pages through them, the first row selected.
    std::string values;
    for (int i = 0; i < 450; ++i)
        values += std::string(i ? "," : "") + "(" + std::to_string(i) + ",'fb2','A" +
                  std::to_string(i) + "','T','f',''," + (i % 2 ? "2" : "1") + ")";
    h.lib.Exec("INSERT INTO " + h.lib.T("svactual") + " VALUES " + values);
    auto f = h.Dialog();
    EXPECT_EQ(f->scan_list_->row_count(), 450);
    EXPECT_EQ(f->scan_list_->selected(), 0);
    EXPECT_TRUE(f->apply_button_->enabled());
    EXPECT_EQ(f->status_panel_->caption(), " Всего книг: 450");
    EXPECT_EQ(f->scan_list_->Cell(0, 5), "Отсутствует");
    EXPECT_EQ(f->scan_list_->Cell(449, 1), "A449");
    EXPECT_EQ(f->scan_list_->Cell(449, 5), "Новый");
    EXPECT_EQ(f->scan_list_->row_image(449), 1);
    EXPECT_EQ(f->scan_list_->Cell(201, 0), "201");
}

TEST(ActualDialog, ScanStopAndTheStateAfterwards) {
    Host h;
    for (int64_t id = 1; id <= 5; ++id) {
        h.lib.AddBook({id, "n" + std::to_string(id), ""});
        h.lib.Mark(id);
    }
    h.lib.File("1.fb2");
    h.lib.AddBook({9, "new", ""});
    h.lib.File("9.fb2");
    auto f = h.Dialog();
    // Leaving the confirm dialog with "Отмена" does nothing.
    h.Do(*f, "click BtnScan; click RzButton2");
    EXPECT_TRUE(f->log_memo_->lines().empty());
    h.Do(*f, "click BtnScan; click RzButton1");
    const auto lines = h.Lines(*f);
    ASSERT_GE(lines.size(), 10u);
    // Lines with a time stamp, lines without one.
    EXPECT_TRUE(lines[0].size() > 10 && lines[0][2] == ':' && lines[0].substr(8, 2) == ": ");
    EXPECT_EQ(lines[0].substr(10), "Производится поиск отсутствующих книг...");
    EXPECT_EQ(lines[1], std::string(16, ' ') + "В базе отмечено книг: 5");
    EXPECT_EQ(h.lib.Actual(), (std::vector<std::string>{"2|1", "3|1", "4|1", "5|1", "9|2"}));
    EXPECT_EQ(f->scan_list_->row_count(), 5);
    EXPECT_EQ(f->status_panel_->caption(), " Всего книг: 5");
    EXPECT_TRUE(f->apply_button_->enabled());
    EXPECT_EQ(f->scan_button_->caption(), "Сканировать");
    EXPECT_FALSE(f->scanning);

    // A second click while it runs stops it; the dialog is idle again.
    h.Do(*f, "click BtnScan; click RzButton1; ~click BtnScan");
    EXPECT_TRUE(f->cancel.Cancelled());
    EXPECT_TRUE(HasLine(h.Lines(*f), "Поиск прерван.")) << f->log_memo_->Text();
    EXPECT_EQ(f->last_outcome().kind, plug::run::Outcome::Kind::kCancelled);
    EXPECT_EQ(f->scan_button_->caption(), "Сканировать");
    EXPECT_TRUE(f->close_button_->enabled());
    EXPECT_FALSE(f->scanning);
}

TEST(ActualDialog, ApplyEachKindAndTheQuestion) {
    Host h;
    for (int64_t id : {1, 2, 3}) h.lib.AddBook({id, "n", ""});
    h.lib.Mark(1);
    h.lib.Mark(2);
    h.lib.Mark(77);  // a book gone from the catalogue
    h.lib.Exec("INSERT INTO " + h.lib.T("svactual") +
               " VALUES (1,'fb2','a','t','f','',1),(3,'fb2','a','t','f','',2)");
    auto marks = [&] { return h.lib.Rows("SELECT bookid FROM " + h.lib.T("svdownloaddata")); };
    auto f = h.Dialog();
    // Only the missing books; the question answered No keeps the orphan mark.
    h.Do(*f, "answer no; click BtnActual; untick CBADD; click RzButton1");
    EXPECT_EQ(marks(), (std::vector<std::string>{"2", "77"}));
    EXPECT_EQ(h.lib.Actual(), std::vector<std::string>{"3|2"});
    ASSERT_FALSE(h.view->message_boxes().empty());
    const auto& box = h.view->message_boxes().back().spec;
    EXPECT_EQ(box.text, "Удалить данные об отсутствующих в базе книгах из таблицы закачки?");
    EXPECT_EQ(box.buttons, ui::Buttons::kYesNo);
    EXPECT_EQ(box.default_button, 2);
    EXPECT_TRUE(f->log_memo_->lines().back().ends_with("Актуализация базы завершена."));
    EXPECT_EQ(f->status_panel_->caption(), " Всего книг: 1");
    // Then the new ones; Yes removes the orphan mark.
    h.Do(*f, "answer yes; click BtnActual; untick CBDELETED; click RzButton1");
    EXPECT_EQ(marks(), (std::vector<std::string>{"2", "3"}));
    EXPECT_TRUE(h.lib.Actual().empty());
    EXPECT_TRUE(f->apply_button_->enabled());
    EXPECT_EQ(h.lib.Scalar("SELECT date_dl IS NOT NULL FROM " + h.lib.T("svdownloaddata") +
                           " WHERE bookid=3"),
              "1");
    // Both kinds at once; no orphan left, so nothing is asked.
    h.lib.Exec("INSERT INTO " + h.lib.T("svactual") +
               " VALUES (2,'fb2','a','t','f','',1),(1,'fb2','a','t','f','',2)");
    const size_t boxes = h.view->message_boxes().size();
    h.Do(*f, "click BtnActual; click RzButton1");
    EXPECT_EQ(marks(), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(h.view->message_boxes().size(), boxes);
}

// A link lost before the work: the error is logged, nothing claims success,
// and the buttons and captions are as before.
TEST(ActualDialog, FailuresLeaveTheDialogIdle) {
    Host h;
    h.lib.AddBook({1, "n", ""});
    h.lib.Mark(1);
    h.lib.Exec("INSERT INTO " + h.lib.T("svactual") + " VALUES (1,'fb2','a','t','f','',1)");
    auto f = h.Dialog();
    // The marks' table gone: every run fails on the server.
    const std::string marks = h.lib.T("svdownloaddata"), aside = h.lib.T("svdownloaddata_aside");
    h.lib.Exec("RENAME TABLE " + marks + " TO " + aside);
    h.Do(*f, "click BtnScan; click RzButton1");
    EXPECT_TRUE(f->log_memo_->lines().back().find("Ошибка: ") != std::string::npos)
        << f->log_memo_->Text();
    EXPECT_FALSE(HasLine(f->log_memo_->lines(), "Расхождений не найдено."));
    EXPECT_EQ(f->scan_button_->caption(), "Сканировать");
    EXPECT_TRUE(f->close_button_->enabled());
    EXPECT_FALSE(f->scanning);
    EXPECT_EQ(h.lib.Actual(), std::vector<std::string>{"1|1"});

    h.Do(*f, "click BtnActual; click RzButton1");
    EXPECT_TRUE(HasLine(f->log_memo_->lines(), "Ошибка: ")) << f->log_memo_->Text();
    EXPECT_FALSE(HasLine(f->log_memo_->lines(), "Актуализация базы завершена."));
    EXPECT_TRUE(f->scan_button_->enabled() && f->apply_button_->enabled() &&
                f->close_button_->enabled());
    h.lib.Exec("RENAME TABLE " + aside + " TO " + marks);
    EXPECT_EQ(h.lib.Rows("SELECT bookid FROM " + marks), std::vector<std::string>{"1"});

    // A lost connection is made anew by the next run, a scan and an apply alike.
    auto kill = [&] {
        plug::catalogue::Connection admin(testing_support::TestServer());
        admin.Exec("KILL CONNECTION " + plug::catalogue::SqlInt(int64_t(f->db()->ThreadId())));
    };
    kill();
    h.Do(*f, "click BtnScan; click RzButton1");
    EXPECT_TRUE(HasLine(f->log_memo_->lines(), "Сканирование завершено.")) << f->log_memo_->Text();
    EXPECT_EQ(h.lib.Actual(), std::vector<std::string>{"1|1"});
    kill();
    h.Do(*f, "click BtnActual; click RzButton1");
    EXPECT_TRUE(HasLine(f->log_memo_->lines(), "Актуализация базы завершена."))
        << f->log_memo_->Text();
    EXPECT_TRUE(h.lib.Rows("SELECT bookid FROM " + h.lib.T("svdownloaddata")).empty());
}

TEST(ActualDialog, WindowBehaviourAndResult) {
    Host h;
    auto f = h.Dialog();
    f->Show();
    // Minimizing tells the host window and hides the dialog.
    EXPECT_FALSE(f->SysCommand(ui::kScMinimize));
    ASSERT_EQ(h.view->sent().size(), 1u);
    EXPECT_EQ(h.view->sent()[0].to, kHostWnd);
    EXPECT_EQ(h.view->sent()[0].msg, ui::kWmUser);
    EXPECT_FALSE(f->visible());
    // The timer follows the host window.
    h.view->AdvanceClock(100);
    EXPECT_TRUE(f->visible());
    h.view->SetWindow(kHostWnd, {100, 50, 901, 651}, false);
    h.view->AdvanceClock(100);
    EXPECT_FALSE(f->visible());
    // A handle that names no window is no host to follow: the dialog stays
    // shown (hidden, nothing could ever close it).
    f->host_window = 0xDEADBEEF;
    f->Show();
    h.view->AdvanceClock(100);
    EXPECT_TRUE(f->visible());
    // Esc: Cancel; the exit button: OK.
    int key = 27;
    f->FormKeyPress(key);
    EXPECT_EQ(f->modal_result(), ui::mrCancel);
    EXPECT_EQ(f->close_button_->modal_result, ui::mrOk);
}

}  // namespace
}  // namespace actual_test
