// The backup and restore dialog on the headless view: its texts and controls in
// both modes, the two exports end to end, the dialog's result, the minimize
// message and a server that cannot be reached.
#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/ui_headless.h"
#include "platform/ui_script.h"
#include "plug/exports/bodies.h"
#include "plug/exports/state.h"
#include "plug/userdata/backup_form.h"
#include "standin/schema/schema.h"
#include "tests/support/fake_host.h"
#include "tests/userdata/fixture.h"

namespace userdata_test {
namespace {

namespace ui = platform::ui;
namespace ex = plug::exports;
using testing_support::ReadAll;
using Text = ud::BackupText;

constexpr ui::Handle kApp = 0x500, kHostWnd = testing_support::FakeHost::kWindow;

// The host: its executable and configuration (pointing at the private server)
// in a folder of its own, one window, the headless view.
struct Host {
    World w;
    testing_support::FakeHost host;
    ui::HeadlessUi* view = &host.view();
    std::string ini = w.dir.str() + "lib.ini";
    explicit Host(int port = testing_support::TestServer().port) : host(w.dir.str(), port) {}
    // The dialog on this world's databases, as the export would make it.
    ui::FormPtr<ud::BackupDialog> Dialog(bool backup) {
        auto f = ui::MakeForm<ud::BackupDialog>(w.a.library, ini);
        f->backup_mode = backup;
        f->host_window = kHostWnd;
        f->databases = w.a;
        f->Activate();
        return f;
    }
    void Do(ui::Form& f, std::string_view script) {
        for (const auto& a : ui::SplitScript(script)) view->Do(f, a);
        EXPECT_TRUE(view->errors().empty()) << view->errors().front();
    }
};

TEST(BackupDialog, ControlsAndTextsInBothModes) {
    Host h;
    auto f = h.Dialog(true);
    EXPECT_EQ(f->caption(), "Экспорт личных данных " + h.w.a.library);
    EXPECT_EQ(f->start_button_->caption(), "Экспорт");
    EXPECT_TRUE(f->start_button_->enabled());
    EXPECT_EQ(f->exit_button_->caption(), "Выход");
    EXPECT_EQ(f->save_chooser_.filter,
              "Файлы резервного копирования(*.sql)|*.sql|Все файлы(*.*)|*.*");
    ASSERT_EQ(f->data_sets_->items().size(), 7u);
    EXPECT_EQ(f->data_sets_->items()[3].text, "Отметка \"Скачано\" в основных таблицах");
    for (const auto& item : f->data_sets_->items()) EXPECT_TRUE(item.checked);
    EXPECT_EQ(f->ChosenTableList(),
              "svrating,svuserkeyword,svuserprim,svdownloaddata,svnews,svnewsname");
    h.Do(*f, "untick CGTables[0]; untick CGTables[4]");
    EXPECT_EQ(f->ChosenTableList(), "svuserkeyword,svuserprim,svdownloaddata");
    // The buttons stay centred in the bottom panel.
    f->Resize();
    EXPECT_EQ(f->start_button_->bounds().left, 477 / 2 - 100 - 8);
    EXPECT_EQ(f->exit_button_->bounds().left, 477 / 2 + 8);
    // Minimizing tells the host window instead, also with the low four bits
    // the system keeps for itself set (the caption button's command).
    EXPECT_FALSE(f->SysCommand(ui::kScMinimize));
    EXPECT_FALSE(f->SysCommand(ui::kScMinimize | 2));
    ASSERT_EQ(h.view->sent().size(), 2u);
    for (const auto& sent : h.view->sent()) {
        EXPECT_EQ(sent.to, kHostWnd);
        EXPECT_EQ(sent.msg, ui::kWmUser);
    }

    auto r = h.Dialog(false);
    EXPECT_EQ(r->caption(), "Импорт личных данных " + h.w.a.library);
    EXPECT_EQ(r->start_button_->caption(), "Импорт");
}

TEST(BackupDialog, RunsAndTheirResult) {
    Host h;
    h.w.FillA();
    const std::string file = h.w.dir.str() + "saved";  // ".sql" is added
    auto f = h.Dialog(true);
    h.Do(*f, "choose-cancel; click BtnStart");
    EXPECT_TRUE(f->log_memo_->lines().empty());
    EXPECT_EQ(f->exit_button_->modal_result, ui::mrCancel);
    h.Do(*f, "choose " + file + "; click BtnStart");
    ASSERT_FALSE(f->log_memo_->lines().empty());
    EXPECT_TRUE(
        f->log_memo_->lines().back().ends_with(": Данные сохранены в файл \"" + file + ".sql\"."))
        << f->log_memo_->lines().back();
    EXPECT_EQ(f->progress_bar_->position(), 100);
    EXPECT_EQ(f->exit_button_->modal_result, ui::mrOk);
    EXPECT_TRUE(f->start_button_->enabled());
    EXPECT_NE(ReadAll(file + ".sql").find("svrating"), std::string::npos);

    // The restore: a file that is refused leaves the result at Cancel.
    auto r = h.Dialog(false);
    const std::string bad = h.w.dir.Write("bad.sql", "DROP DATABASE svlbr_main;\r\n");
    h.Do(*r, "choose " + bad + "; click BtnStart");
    EXPECT_EQ(r->exit_button_->modal_result, ui::mrCancel);
    EXPECT_FALSE(r->log_memo_->Text().find(ud::BackupTexts()[Text::kNotABackup]) ==
                 std::string::npos);
    r->databases = h.w.b;
    h.Do(*r, "choose " + file + ".sql; click BtnStart");
    EXPECT_EQ(r->exit_button_->modal_result, ui::mrOk);
    EXPECT_TRUE(r->log_memo_->lines().back().ends_with(": Импорт данных завершен."));
    EXPECT_EQ(h.w.Scalar("SELECT COUNT(*) FROM " + h.w.T(h.w.b.library, "svrating")), "3");
    // Each restore run starts with a clear log.
    h.Do(*r, "choose-cancel; click BtnStart");
    EXPECT_TRUE(r->log_memo_->lines().empty());
}

TEST(BackupDialog, TheExportsEndToEnd) {
    Host h;
    // The exports work on the host's shared and staging databases.
    standin::schema::CreateLibrary(h.w.conn(), h.w.a.library);
    h.w.Exec("INSERT INTO " + h.w.T(h.w.a.library, "svrating") + " VALUES (7,4)");
    const std::string file = h.w.dir.str() + "e.sql";
    h.view->Queue("untick CGTables[5]; untick CGTables[6]; choose " + file +
                  "; click BtnStart; click BtnCancel");
    EXPECT_TRUE(ex::PluginBackUpData(kApp, kHostWnd, h.w.a.library, h.ini));
    EXPECT_EQ(h.view->AppHandle(), 0u);
    EXPECT_EQ(h.view->shown().back().caption, "Экспорт личных данных " + h.w.a.library);
    EXPECT_EQ(ReadAll(file).find("svgroup"), std::string::npos);
    // Escape after a finished run: Cancel.
    h.view->Queue("choose " + file + "; click BtnStart; esc");
    EXPECT_FALSE(ex::PluginBackUpData(kApp, kHostWnd, h.w.a.library, h.ini));

    h.w.Exec("DELETE FROM " + h.w.T(h.w.a.library, "svrating"));
    h.view->Queue("choose " + file + "; click BtnStart; click BtnCancel");
    EXPECT_TRUE(ex::PluginRestoreData(kApp, kHostWnd, h.w.a.library, h.ini));
    EXPECT_EQ(h.w.Scalar("SELECT rating FROM " + h.w.T(h.w.a.library, "svrating")), "4");
    h.view->Queue("choose-cancel; click BtnStart; click BtnCancel");
    EXPECT_FALSE(ex::PluginRestoreData(kApp, kHostWnd, h.w.a.library, h.ini));
    EXPECT_TRUE(h.view->errors().empty());
}

TEST(BackupDialog, AServerThatCannotBeReached) {
    Host h(1);  // nothing listens on port 1
    auto f = h.Dialog(true);
    EXPECT_FALSE(f->start_button_->enabled());
    ASSERT_EQ(h.view->message_boxes().size(), 1u);
    EXPECT_FALSE(h.view->message_boxes()[0].spec.text.empty());
}

}  // namespace
}  // namespace userdata_test
