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
    ui::FormPtr<ud::TBACKUPFORM> Dialog(bool backup) {
        auto f = ui::MakeForm<ud::TBACKUPFORM>(w.a.library, ini);
        f->backup = backup;
        f->CallForm = kHostWnd;
        f->dbs = w.a;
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
    EXPECT_EQ(f->BtnStart->caption(), "Экспорт");
    EXPECT_TRUE(f->BtnStart->enabled());
    EXPECT_EQ(f->BtnCancel->caption(), "Выход");
    EXPECT_EQ(f->SaveDialog1.filter,
              "Файлы резервного копирования(*.sql)|*.sql|Все файлы(*.*)|*.*");
    ASSERT_EQ(f->CGTables->items().size(), 7u);
    EXPECT_EQ(f->CGTables->items()[3].text, "Отметка \"Скачано\" в основных таблицах");
    for (const auto& item : f->CGTables->items()) EXPECT_TRUE(item.checked);
    EXPECT_EQ(f->SetBackUpTable(),
              "svrating,svuserkeyword,svuserprim,svdownloaddata,svnews,svnewsname");
    h.Do(*f, "untick CGTables[0]; untick CGTables[4]");
    EXPECT_EQ(f->SetBackUpTable(), "svuserkeyword,svuserprim,svdownloaddata");
    // The buttons stay centred in the bottom panel.
    f->Resize();
    EXPECT_EQ(f->BtnStart->bounds().left, 477 / 2 - 100 - 8);
    EXPECT_EQ(f->BtnCancel->bounds().left, 477 / 2 + 8);
    // Minimizing tells the host window instead.
    EXPECT_FALSE(f->SysCommand(ui::kScMinimize));
    ASSERT_EQ(h.view->sent().size(), 1u);
    EXPECT_EQ(h.view->sent()[0].to, kHostWnd);
    EXPECT_EQ(h.view->sent()[0].msg, ui::kWmUser);

    auto r = h.Dialog(false);
    EXPECT_EQ(r->caption(), "Импорт личных данных " + h.w.a.library);
    EXPECT_EQ(r->BtnStart->caption(), "Импорт");
}

TEST(BackupDialog, RunsAndTheirResult) {
    Host h;
    h.w.FillA();
    const std::string file = h.w.dir.str() + "saved";  // ".sql" is added
    auto f = h.Dialog(true);
    h.Do(*f, "choose-cancel; click BtnStart");
    EXPECT_TRUE(f->MLog->lines().empty());
    EXPECT_EQ(f->BtnCancel->modal_result, ui::mrCancel);
    h.Do(*f, "choose " + file + "; click BtnStart");
    ASSERT_FALSE(f->MLog->lines().empty());
    EXPECT_TRUE(
        f->MLog->lines().back().ends_with(": Данные сохранены в файл \"" + file + ".sql\"."))
        << f->MLog->lines().back();
    EXPECT_EQ(f->PB1->position(), 100);
    EXPECT_EQ(f->BtnCancel->modal_result, ui::mrOk);
    EXPECT_TRUE(f->BtnStart->enabled());
    EXPECT_NE(ReadAll(file + ".sql").find("svrating"), std::string::npos);

    // The import: a file that is refused leaves the result at Cancel.
    auto r = h.Dialog(false);
    const std::string bad = h.w.dir.Write("bad.sql", "DROP DATABASE svlbr_main;\r\n");
    h.Do(*r, "choose " + bad + "; click BtnStart");
    EXPECT_EQ(r->BtnCancel->modal_result, ui::mrCancel);
    EXPECT_FALSE(r->MLog->Text().find(std::string(ud::msg::kNotABackup)) == std::string::npos);
    r->dbs = h.w.b;
    h.Do(*r, "choose " + file + ".sql; click BtnStart");
    EXPECT_EQ(r->BtnCancel->modal_result, ui::mrOk);
    EXPECT_TRUE(r->MLog->lines().back().ends_with(": Импорт данных завершен."));
    EXPECT_EQ(h.w.Scalar("SELECT COUNT(*) FROM " + h.w.T(h.w.b.library, "svrating")), "3");
    // Each import run starts with a clear log.
    h.Do(*r, "choose-cancel; click BtnStart");
    EXPECT_TRUE(r->MLog->lines().empty());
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
    EXPECT_FALSE(f->BtnStart->enabled());
    ASSERT_EQ(h.view->message_boxes().size(), 1u);
    EXPECT_FALSE(h.view->message_boxes()[0].spec.text.empty());
}

}  // namespace
}  // namespace userdata_test
