/*
 * Drives the settings dialog as a host would, from the exported call down to the bytes of the
 * settings file. A scripted headless view plays the user: a test queues actions, calls the export,
 * then checks the result, what the view recorded and the file. Other tests build the dialog
 * directly and look at its controls, which shows how stored values are loaded. The last part runs
 * the plughost program as a separate process and checks its output and the file it leaves. Library
 * names and the application handle are state shared between calls, so the tests set them to known
 * values first.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/ui_headless.h"
#include "plug/config/settings.h"
#include "plug/exports/bodies.h"
#include "plug/exports/dialog_frame.h"
#include "plug/exports/state.h"
#include "plug/misc/password.h"
#include "plug/setup/setup_form.h"
#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"

namespace ui = platform::ui;
namespace ex = plug::exports;
using testing_support::ReadAll;
using testing_support::TempDir;

namespace {

using plug::setup::SetupText;
using plug::setup::SetupTexts;

constexpr ui::Handle kApp = 0x500, kHostWnd = testing_support::FakeHost::kWindow;

// The host: its executable (and so its configuration and language files) in a
// folder of its own, one window, and the headless view driving the dialogs.
struct Host {
    // The order of the members matters: the host and the settings path are initialised from dir,
    // and view points into host.
    TempDir dir;
    testing_support::FakeHost host{dir.str()};
    ui::HeadlessUi* view = &host.view();
    std::string ini = dir.str() + "lib.ini";
    // Differs from kApp, so a test can tell the handle given back after a call from the one passed
    // in.
    Host() { view->SetAppHandle(0x42); }
    // Opens the settings dialog through its export with a script of user actions.
    bool Setup(std::string_view script) {
        // The script has to be queued before the export is called, because the call returns only
        // once the dialog has closed.
        view->Queue(script);
        bool r = ex::PluginSetup(kApp, kHostWnd, "base", ini);
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(view->errors().empty()) << view->errors().front();
        return r;
    }
    std::string File() const { return ReadAll(ini); }
    platform::IniFile Ini() const { return platform::IniFile(ini); }
};

// Builds the dialog without running it, so its controls can be read as loaded from the file. The
// form belongs to f, and the reference ends with it.
plug::setup::SetupDialog& OpenDialog(ui::FormPtr<plug::setup::SetupDialog>& f, const Host& h) {
    f = ui::MakeForm<plug::setup::SetupDialog>(h.ini);
    return *f;
}

// Width and height are halved on their own and then added to the corner. For the second case that
// is -101 + 101 / 2 - 51 / 2 = -101 + 50 - 25 = -76, whereas halving the sum of the edges, -101 /
// 2 - 25, would give -75.
TEST(DialogFrame, CentresWithDivisionTowardZero) {
    struct Case {
        ui::Rect over;
        int w, h, left, top;
    } cases[] = {
        {{0, 0, 101, 101}, 51, 51, 25, 25},
        {{-101, -51, 0, 0}, 51, 21, -101 + 50 - 25, -51 + 25 - 10},
        {{0, 0, 0, 0}, 520, 520, -260, -260},
        {{10, 20, 11, 21}, 3, 3, 9, 19},
    };
    for (const auto& c : cases) {
        plug::setup::SetupDialog f("");
        f.SetSize(c.w, c.h);
        ex::CenterOver(f, c.over);
        EXPECT_EQ(f.left(), c.left);
        EXPECT_EQ(f.top(), c.top);
    }
}

TEST(DialogFrame, ResultHandleAndLibraryNames) {
    Host h;
    // A marker value, to show below that the settings export does not touch this name.
    plug::LibBaseName() = "before";
    EXPECT_TRUE(h.Setup("click BTOK"));
    EXPECT_EQ(h.view->AppHandle(), 0x42u);
    ASSERT_EQ(h.view->shown().size(), 1u);
    const auto& s = h.view->shown()[0];
    // The host window lies at 100, 50 and is 801 by 601; the halves are cut to 400 and 300, so the
    // dialog is centred on 500, 350.
    EXPECT_EQ(s.left, 100 + 801 / 2 - s.width / 2);
    EXPECT_EQ(s.top, 50 + 601 / 2 - s.height / 2);
    EXPECT_EQ(s.owner, kHostWnd);  // the foreground window owns the dialog
    EXPECT_EQ(plug::LibIniName(), h.ini);
    EXPECT_EQ(plug::LibBaseName(), "before");  // the settings export leaves it alone

    // Each way of leaving without OK counts as a cancel, and so does a script that has run out.
    for (const char* cancel : {"click BTCANCEL", "close", "esc", ""}) {
        EXPECT_FALSE(h.Setup(cancel)) << cancel;
        EXPECT_EQ(h.view->AppHandle(), 0x42u);
    }

    // A dialog export that sets both names; its dialog is not built here.
    EXPECT_FALSE(ex::PluginBackUpData(kApp, kHostWnd, "lib2", h.dir.str() + "other.ini"));
    EXPECT_EQ(plug::LibBaseName(), "lib2");
    EXPECT_EQ(plug::LibIniName(), h.dir.str() + "other.ini");
    EXPECT_EQ(h.view->AppHandle(), 0x42u);
}

TEST(DialogFrame, HandleGivenBackWhenTheDialogFails) {
    Host h;
    h.view->SetAppHandle(0x43);
    // Throws from inside the running dialog. The export lets the exception through to its caller
    // but must still put the application handle back on the way.
    h.view->input = []() -> std::optional<std::string> { throw std::runtime_error("broken"); };
    EXPECT_THROW(ex::PluginSetup(kApp, kHostWnd, "b", h.ini), std::runtime_error);
    EXPECT_EQ(h.view->AppHandle(), 0x43u);
}

TEST(SetupDialog, MissingFileShowsDefaultsAndOkCreatesIt) {
    Host h;
    ui::FormPtr<plug::setup::SetupDialog> fp;
    auto& f = OpenDialog(fp, h);
    EXPECT_EQ(f.library_server_edit_->text(), "https://flibusta.is/");
    EXPECT_EQ(f.base_server_edit_->text(), "https://flibusta.is/sql/");
    EXPECT_EQ(f.base_port_edit_->text(), "0");
    EXPECT_EQ(f.threads_spin_->value(), 1);
    EXPECT_EQ(f.timeout_spin_->value(), 10000);
    EXPECT_EQ(f.tries_spin_->value(), 5);
    EXPECT_EQ(f.reconnect_spin_->value(), 5000);
    EXPECT_EQ(f.delay_spin_->value(), 5000);
    EXPECT_TRUE(f.file_date_box_->checked());
    EXPECT_FALSE(f.library_proxy_box_->checked());
    // The boxes are numbered from 1, like the keys format1 to format9, so index 0 is left out.
    for (int i = 1; i <= 9; ++i) EXPECT_TRUE(f.format_boxes_[i]->checked());
    EXPECT_TRUE(f.collection_list_->items().empty());
    fp.reset();

    EXPECT_TRUE(h.Setup("click BTOK"));
    // The whole file is compared, which fixes the order of sections and keys as well as the
    // defaults. Empty passwords are stored as empty values.
    EXPECT_EQ(h.File(),
              "[FomatFile]\r\nformat1=1\r\nformat2=1\r\nformat3=1\r\nformat4=1\r\nformat5=1\r\n"
              "format6=1\r\nformat7=1\r\nformat8=1\r\nformat9=1\r\n\r\n"
              "[Net]\r\nhttp_baseurl=https://flibusta.is/sql/\r\nhttp_baseport=0\r\n"
              "http_baselogin=\r\nhttp_basepasswd=\r\nhttp_liburl=https://flibusta.is/\r\n"
              "http_libport=0\r\nhttp_liblogin=\r\nhttp_libpasswd=\r\nenable_proxybase=0\r\n"
              "getdatadb=1\r\nenable_proxylib=0\r\nhttp_proxyurl=\r\nhttp_proxyport=0\r\n"
              "http_proxylogin=\r\nhttp_proxypasswd=\r\nhttp_thread=1\r\nhttp_timeout=10000\r\n"
              "http_TryCount=5\r\nhttp_ReconnectAfter=5000\r\nhttp_delaydownload=5000\r\n\r\n"
              "[main]\r\nsqlpath=\r\ndlpath=\r\ntmppath=\r\n");
}

TEST(SetupDialog, EditsRoundTrip) {
    Host h;
    h.dir.Write("lib.ini",
                "[Net]\r\nhttp_liburl=http://lib.example\r\nhttp_libport=8080\r\n"
                "[main]\r\ndlpath=/dl\r\nRegex=keep\r\n"
                "[BookLocation]\r\n1=/books/\r\n2=*/off/\r\n3=/gone/\r\n4=/last\r\n");
    // A "choose" comes before the click that opens the folder chooser, since it queues the answer.
    // SLPATHLOCAL indices start at 0, so "select SLPATHLOCAL=2" followed by BTDelete removes
    // /gone/, the third folder, and /last moves up to number 3.
    EXPECT_TRUE(h.Setup(
        "type EDLIBPASSWORD=s3cret!; type EDLIBLOGIN=reader; type EDDBPORT=; tick CBPROXYLIB;"
        "type SETHREAD=4; untick CBFormatFile3; page TSDir; untick SLPATHLOCAL[0];"
        "select SLPATHLOCAL=2; click BTDelete; type EDPATHDOWNLOAD=; choose /new;"
        "click EDPATHSQL; choose-cancel; click EDPATHTEMP; choose /more; click BTAdd; click BTOK"));
    auto ini = h.Ini();
    namespace s = plug::settings;
    auto net = s::ReadNet(ini);
    // The file holds the scrambled form; ReadNet gives the plain one back.
    EXPECT_EQ(ini.ReadString("Net", "http_libpasswd", ""), plug::ScramblePass("s3cret!"));
    EXPECT_EQ(net.libpasswd, "s3cret!");
    EXPECT_EQ(net.liblogin, "reader");
    // The address was stored without a slash at its end, and saving adds it. The folders below get
    // theirs the same way.
    EXPECT_EQ(net.liburl, "http://lib.example/");
    // The port field was emptied, and an empty number is saved as 0.
    EXPECT_EQ(ini.ReadString("Net", "http_baseport", "x"), "0");
    EXPECT_EQ(net.libport, 8080);
    EXPECT_TRUE(net.enable_proxylib);
    EXPECT_EQ(net.thread, 4);
    EXPECT_FALSE(s::ReadFormats(ini)[3]);
    // Its neighbour stays on, so unticking box 3 did not shift to another format.
    EXPECT_TRUE(s::ReadFormats(ini)[4]);
    EXPECT_EQ(ini.ReadString("main", "dlpath", "x"), "");
    EXPECT_EQ(ini.ReadString("main", "sqlpath", "x"), "/new/");
    // The chooser was cancelled, so the folder keeps its former empty value.
    EXPECT_EQ(ini.ReadString("main", "tmppath", "x"), "");
    // OK writes its own keys into the existing section; a key it does not write survives.
    EXPECT_EQ(ini.ReadString("main", "Regex", ""), "keep");
    // A leading '*' marks a folder that is switched off. The list is numbered afresh from 1, so
    // deleting a folder leaves no gap.
    EXPECT_EQ(ini.ReadSection("BookLocation"),
              (std::vector<std::string>{"1=*/books/", "2=*/off/", "3=/last/", "4=/more/"}));

    // Reopened: the password shows decoded, the switched-off folders unticked,
    // the empty port as "0".
    ui::FormPtr<plug::setup::SetupDialog> fp;
    auto& f = OpenDialog(fp, h);
    EXPECT_EQ(f.library_password_edit_->text(), "s3cret!");
    EXPECT_TRUE(f.library_password_edit_->password);
    EXPECT_EQ(f.base_port_edit_->text(), "0");
    ASSERT_EQ(f.collection_list_->items().size(), 4u);
    EXPECT_FALSE(f.collection_list_->items()[0].checked);
    EXPECT_EQ(f.collection_list_->items()[0].text, "/books/");
    EXPECT_TRUE(f.collection_list_->items()[2].checked);
    EXPECT_EQ(f.download_folder_edit_->text(), "");
    EXPECT_EQ(f.sql_folder_edit_->text(), "/new/");
}

TEST(SetupDialog, CancelLeavesTheFileByteForByte) {
    Host h;
    // LF line ends, a lower-case section, blanks around '=' and a folder key that is no number: a
    // save would be likely to alter some of these, so even an unwanted rewrite with equal values
    // would show.
    const std::string original =
        "; a comment\n[net]\nhttp_liburl = http://x\n\n[BookLocation]\nw=/a\n[main]\ndlpath=/d\n";
    h.dir.Write("lib.ini", original);
    EXPECT_FALSE(
        h.Setup("type EDLIBLOGIN=reader; untick CBFormatFile1; page TSDir;"
                "select SLPATHLOCAL=0; click BTDelete; click BTCANCEL"));
    EXPECT_EQ(h.File(), original);
}

TEST(SetupDialog, UnwritableFileShowsTheErrorAndKeepsItsContent) {
    Host h;
    const std::string original = "[Net]\r\nhttp_liblogin=old\r\n";
    h.dir.Write("lib.ini", original);
    std::filesystem::permissions(
        h.ini, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    // OK fails: the message names the file and the dialog stays open for Cancel.
    EXPECT_FALSE(h.Setup("type EDLIBLOGIN=new; click BTOK; click BTCANCEL"));
    ASSERT_EQ(h.view->message_boxes().size(), 1u);
    EXPECT_NE(h.view->message_boxes()[0].spec.text.find(h.ini), std::string::npos);
    EXPECT_EQ(h.File(), original);

    // A settings file whose folder is missing: the same, nothing created.
    h.ini = h.dir.str() + "missing/lib.ini";
    EXPECT_FALSE(h.Setup("click BTOK; click BTCANCEL"));
    // The view keeps the boxes of both runs, so the second failure brings the count to 2.
    EXPECT_EQ(h.view->message_boxes().size(), 2u);
    EXPECT_FALSE(platform::FileExists(h.ini));
}

TEST(SetupDialog, OddStoredValues) {
    Host h;
    h.dir.Write("lib.ini",
                "[Net]\r\nhttp_libpasswd=ZZ\r\nhttp_basepasswd=" + plug::ScramblePass("ok") +
                    "\r\nhttp_thread=50\r\n[BookLocation]\r\n1=\r\n2=*\r\n3=/b\r\n");
    ui::FormPtr<plug::setup::SetupDialog> fp;
    auto& f = OpenDialog(fp, h);
    EXPECT_EQ(f.library_password_edit_->text(), "");  // not a scrambled value: empty
    EXPECT_EQ(f.base_password_edit_->text(), "ok");
    EXPECT_EQ(f.threads_spin_->value(), 10);  // kept within the spin edit's range
    ASSERT_EQ(f.collection_list_->items().size(), 3u);
    // An empty entry and a lone '*' both load as an unticked row without text.
    for (int i : {0, 1}) {
        EXPECT_EQ(f.collection_list_->items()[i].text, "");
        EXPECT_FALSE(f.collection_list_->items()[i].checked);
    }
    EXPECT_EQ(f.collection_list_->items()[2].text, "/b/");
    fp.reset();
    EXPECT_TRUE(h.Setup("click BTOK"));
    // Rows without a path are kept, so /b/ stays number 3. The star is not written for them: "2=*"
    // comes back as "2=".
    EXPECT_EQ(h.Ini().ReadSection("BookLocation"), (std::vector<std::string>{"1=", "2=", "3=/b/"}));
}

TEST(SetupDialog, TextsFromTheLanguageFile) {
    Host h;
    // The lang value picks the language file of that name, English.lng, in the host's folder.
    h.dir.Write("Shelvana.ini", "[main]\r\nlang=English\r\n");
    // Takes the key from the dialog's own table, so the test does not depend on how the keys are
    // spelled.
    auto key = [](SetupText id) { return std::string(SetupTexts::Key(id)); };
    h.dir.Write("English.lng", "[Custom Resource Strings]\r\ncodepage=65001\r\n" +
                                   key(SetupText::kDialogTitle) + "=Library settings\r\n" +
                                   key(SetupText::kBooksBase) + "=Books base\r\n" +
                                   key(SetupText::kFormatRangeArchives) + "=Ranges\r\n" +
                                   key(SetupText::kFolderPath) + "=Folder path\r\n");
    EXPECT_FALSE(h.Setup("click EDPATHSQL; click BTCANCEL"));
    EXPECT_EQ(h.view->shown()[0].caption, "Library settings");
    EXPECT_EQ(h.view->choosers()[0].title, "Folder path");
    ui::FormPtr<plug::setup::SetupDialog> fp;
    auto& f = OpenDialog(fp, h);
    // Group captions get a blank on either side of the translated text; the caption of a tick box
    // is used as it is.
    EXPECT_EQ(f.base_group_->caption(), " Books base ");
    EXPECT_EQ(f.format_boxes_[9]->caption(), "Ranges");
    EXPECT_EQ(f.texts_[SetupText::kCurrentFolder],
              "Текущая папка");  // missing keys keep their defaults
    EXPECT_EQ(f.library_group_->caption(), " Библиотека ");
    EXPECT_EQ(f.format_boxes_[3]->caption(),
              "ID книги, ограниченный \".\" в любом месте имени файла (*.bookid.*)");
}

}  // namespace

namespace {

// Runs the program through the shell and returns what it prints, with error output mixed in so
// that a failed check can show it. PLUG_TEST_BIN must name the folder above bin/plughost.
// Arguments are pasted in unquoted, so the caller quotes whatever the shell would split. Standard
// input is empty, so the program cannot wait for a terminal.
std::string RunPlughost(const std::string& args) {
    std::string cmd =
        std::string(std::getenv("PLUG_TEST_BIN")) + "/bin/plughost " + args + " </dev/null 2>&1";
    std::string out;
    // If the command cannot be started the result is empty, and the caller's search for "result:"
    // then fails.
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

TEST(Plughost, SetupRunsTheDialogInATerminal) {
    TempDir dir;
    std::string ini = dir.str() + "lib.ini";
    // The script stands in single quotes because the shell would otherwise end the command at the
    // first semicolon.
    std::string out = RunPlughost(
        "setup db " + ini +
        " --do 'type EDLIBLOGIN=reader; untick CBFormatFile3; type EDLIBPASSWORD=pw; click BTOK'");
    // The field is printed with its value from before the script ran, still empty here.
    EXPECT_NE(out.find("edit EDLIBLOGIN = \"\""), std::string::npos) << out;
    EXPECT_NE(out.find("result: true"), std::string::npos) << out;
    platform::IniFile f(ini);
    EXPECT_EQ(f.ReadString("Net", "http_liblogin", ""), "reader");
    EXPECT_EQ(f.ReadString("FomatFile", "format3", ""), "0");

    // Without --do the actions come from standard input; here it is empty:
    // the user closes the window and nothing is written.
    std::string before = ReadAll(ini);
    out = RunPlughost("setup db " + ini);
    EXPECT_NE(out.find("result: false"), std::string::npos) << out;
    EXPECT_EQ(ReadAll(ini), before);
}

}  // namespace
