// The aliasdump tool against the private server: its window, the file it
// writes, its memo lines and its failures; and the program run from a shell.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "aliasdump/alias_form.h"
#include "aliasdump/tool_settings.h"
#include "platform/fs.h"
#include "platform/ui_headless.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_db.h"

namespace {

namespace ui = platform::ui;
using aliasdump::AliasDumpWindow;
using testing_support::TempDir;
using testing_support::TestDb;

// Reading with value() throws when the expected file can't be read, so a missing file fails the
// test. Output() below turns a missing file into an empty string instead, and the two could
// otherwise compare equal.
std::string Expected() {
    return platform::ReadWholeFile(ALIASDUMP_TEST_DIR "/111.sql.expected").value();
}

// The small table of the expected file: a chain in order, a self map, a plain pair.
constexpr const char* kSourceTable =
    "create table libavtoraliase (AliaseId int not null auto_increment primary key,"
    " BadId int not null default 0, GoodId int not null default 0) engine=MyISAM;"
    "insert into libavtoraliase (BadId, GoodId) values (10,20),(20,30),(30,40),(5,5),(7,8);";

// Runs the test in a fresh current folder, where the tool writes "111.sql".
class InTempFolder {
  public:
    // The members are built first, in declaration order, so the temporary folder exists and the
    // old current path is saved before the body switches to the new folder.
    InTempFolder() : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir_.path());
    }
    // This runs before the members are destroyed, so the process has already left the temporary
    // folder when dir_ goes away.
    ~InTempFolder() { std::filesystem::current_path(previous_); }
    const TempDir& dir() const { return dir_; }
    // An absent file reads as empty here, so tests that need to know whether the file exists ask
    // FileExists instead. The name is appended without a separator, which relies on str() ending
    // in one.
    std::string Output() const {
        return platform::ReadWholeFile(dir_.str() + "111.sql").value_or("");
    }

  private:
    TempDir dir_;
    std::filesystem::path previous_;
};

// Each test gets its own headless UI and its own current folder, so neither message boxes nor a
// written 111.sql carry over from one test to the next.
class AliasDumpTool : public ::testing::Test {
  protected:
    AliasDumpTool() : scope_(MakeUi()) {}

    static std::unique_ptr<ui::Ui> MakeUi() { return std::make_unique<ui::HeadlessUi>(); }
    // The cast is unchecked. It holds because the current UI is the HeadlessUi that MakeUi()
    // handed to scope_, so a test must not install another kind.
    ui::HeadlessUi& view() { return static_cast<ui::HeadlessUi&>(ui::CurrentUi()); }
    // A click as the window delivers it: an error ends in the error box.
    void Click(AliasDumpWindow& form) { view().Do(form, "click Button1"); }

    // Declared before folder_, so the UI is in place first and is taken down last, after the old
    // current folder is back.
    ui::UiScope scope_;
    InTempFolder folder_;
};

// regex_match has to cover the whole line, so extra text fails. The first digit class keeps the
// seconds within 00 to 59; the value itself depends on the run and can't be compared.
void ExpectTimeLine(const std::string& line) {
    EXPECT_TRUE(std::regex_match(line, std::regex("[0-5][0-9]:[0-9]{3}"))) << line;
}

TEST_F(AliasDumpTool, WindowAsDesigned) {
    auto form = ui::MakeForm<AliasDumpWindow>(plug::catalogue::ConnectionSettings{});
    EXPECT_EQ(form->caption(), "Form1");
    EXPECT_EQ(form->client_width, 446);
    EXPECT_EQ(form->client_height, 606);
    EXPECT_FALSE(form->owned_by_foreground);
    const auto& m = form->memo.bounds();
    EXPECT_EQ((std::vector<int>{m.left, m.top, m.width, m.height}),
              (std::vector<int>{8, 8, 185, 590}));
    // The memo starts with this one line and a successful click adds two, which is where the sizes
    // 3 and 5 in the later tests come from.
    EXPECT_EQ(form->memo.lines(), std::vector<std::string>{"Memo1"});
    EXPECT_EQ(form->run_button.caption(), "Button1");
    EXPECT_EQ(form->run_button.bounds().left, 216);
    EXPECT_EQ(form->run_button.bounds().top, 8);
}

TEST_F(AliasDumpTool, ClickWritesTheFileByteForByte) {
    TestDb db;
    db.Exec(kSourceTable);
    auto form = ui::MakeForm<AliasDumpWindow>(db.settings());
    Click(*form);
    EXPECT_TRUE(view().message_boxes().empty());
    EXPECT_EQ(folder_.Output(), Expected());
    const auto& lines = form->memo.lines();
    // One starting line plus the counts and the elapsed time. ASSERT stops the test here, since
    // the indexes below would otherwise run past the end.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Проходов: 2 - Замен:4");
    ExpectTimeLine(lines[2]);
    // The source table stays as it was.
    EXPECT_EQ(db.Scalar("select count(*) from libavtoraliase"), "5");
}

TEST_F(AliasDumpTool, SecondClickRepeatsTheJobAndOverwritesTheFile) {
    TestDb db;
    db.Exec(kSourceTable);
    // The old file holds bytes that don't belong in the dump, so anything left of them after the
    // clicks shows up in the comparison with the expected file.
    folder_.dir().Write("111.sql", std::string(10000, 'x'));
    auto form = ui::MakeForm<AliasDumpWindow>(db.settings());
    Click(*form);
    Click(*form);
    EXPECT_EQ(folder_.Output(), Expected());
    const auto& lines = form->memo.lines();
    // 1 + 2 * 2 lines: the second click appends to the memo and doesn't clear it.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Memo1");
    // The counts must be equal because the source table is left as it was, so both clicks start
    // from the same rows. The times may differ, so only their form is checked.
    EXPECT_EQ(lines[1], lines[3]);
    ExpectTimeLine(lines[2]);
    ExpectTimeLine(lines[4]);
}

TEST_F(AliasDumpTool, EmptyTableGivesAFileThatLoads) {
    TestDb db;
    db.Exec(
        "create table libavtoraliase (AliaseId int not null auto_increment primary key,"
        " BadId int not null default 0, GoodId int not null default 0);"
        "insert into libavtoraliase (BadId, GoodId) values (3,3);");
    auto form = ui::MakeForm<AliasDumpWindow>(db.settings());
    Click(*form);
    // The lone row maps 3 to itself. It counts as one replacement and leaves nothing to write,
    // although the source table isn't empty.
    EXPECT_EQ(form->memo.lines().at(1), "Проходов: 2 - Замен:1");
    std::string file = folder_.Output();
    // An INSERT needs at least one row in its VALUES list, so an empty dump uses a SELECT whose
    // WHERE 0 yields no rows: valid SQL that inserts nothing.
    EXPECT_NE(file.find("\r\nINSERT INTO `libavtoraliase` SELECT 0,0,0 FROM DUAL WHERE 0;\r\n"),
              std::string::npos);
    // Loading the script recreates the table, empty.
    db.Exec(file);
    // The table held one row before the script ran in this same database, so 0 shows that the
    // script replaced the table and didn't just add to it.
    EXPECT_EQ(db.Scalar("select count(*) from libavtoraliase"), "0");
}

TEST_F(AliasDumpTool, FailedClickShowsTheErrorAndAddsNoLine) {
    TestDb db;
    auto form = ui::MakeForm<AliasDumpWindow>(db.settings());
    Click(*form);  // no table yet
    ASSERT_EQ(view().message_boxes().size(), 1u);
    EXPECT_NE(view().message_boxes()[0].spec.text.find("libavtoraliase"), std::string::npos);
    EXPECT_EQ(form->memo.lines(), std::vector<std::string>{"Memo1"});
    // The failure must not leave an empty or partial file behind.
    EXPECT_FALSE(platform::FileExists(folder_.dir().str() + "111.sql"));

    // The window stays for another try.
    db.Exec(kSourceTable);
    Click(*form);
    // Again 1 + 2 lines: the failed click left no trace in the memo and the same window could be
    // used again.
    EXPECT_EQ(form->memo.lines().size(), 3u);
    EXPECT_EQ(folder_.Output(), Expected());
}

TEST_F(AliasDumpTool, UnreachableServerShowsTheErrorAndAddsNoLine) {
    TestDb db;
    auto settings = db.settings();
    settings.port = 1;  // nothing listens there
    // Bounds the wait, should the connection attempt hang and not be refused at once.
    settings.connect_timeout = 5;
    auto form = ui::MakeForm<AliasDumpWindow>(settings);
    Click(*form);
    ASSERT_EQ(view().message_boxes().size(), 1u);
    EXPECT_EQ(view().message_boxes()[0].spec.icon, ui::Icon::kError);
    EXPECT_EQ(form->memo.lines(), std::vector<std::string>{"Memo1"});
    EXPECT_FALSE(platform::FileExists(folder_.dir().str() + "111.sql"));
}

TEST(AliasDumpElapsed, SecondsWithinTheMinuteAndMilliseconds) {
    using std::chrono::milliseconds;
    // Whole minutes are dropped, not shown: 75500 ms is one minute and 15500 ms, giving 15:500,
    // and 3600001 ms is sixty minutes and 1 ms, giving 00:001. The milliseconds are padded to
    // three digits, as 7 shows.
    struct Case {
        long long ms;
        const char* text;
    } cases[] = {
        {0, "00:000"}, {75500, "15:500"}, {59999, "59:999"}, {3600001, "00:001"}, {7, "00:007"}};
    for (const auto& c : cases)
        EXPECT_EQ(aliasdump::FormatElapsed(milliseconds(c.ms), ":"), c.text);
    EXPECT_EQ(aliasdump::FormatElapsed(milliseconds(1250), "."), "01.250");
}

TEST(AliasDumpSettings, DefaultsFileAndPasswordFromTheEnvironment) {
    TempDir dir;
    // A value inherited from the environment would replace the empty default checked below.
    unsetenv("ALIASDUMP_PASSWORD");
    auto d = aliasdump::LoadToolSettings(dir.str() + "none.ini");
    EXPECT_EQ(d.server, "127.0.0.1");
    EXPECT_EQ(d.port, 3306);
    EXPECT_EQ(d.database, "Tomarium");
    EXPECT_EQ(d.user, "root");
    EXPECT_EQ(d.password, "");

    std::string ini = dir.Write("aliasdump.ini",
                                "[MySQL]\r\nserver=db.local\r\nport=3307\r\ndatabase=lib\r\n"
                                "user=reader\r\npassword=secret\r\n");
    auto f = aliasdump::LoadToolSettings(ini);
    EXPECT_EQ(f.server, "db.local");
    EXPECT_EQ(f.port, 3307);
    EXPECT_EQ(f.database, "lib");
    EXPECT_EQ(f.user, "reader");
    EXPECT_EQ(f.password, "secret");

    setenv("ALIASDUMP_PASSWORD", "other", 1);
    // The file still says "secret", so this shows that the environment wins over the file.
    EXPECT_EQ(aliasdump::LoadToolSettings(ini).password, "other");
    // The environment belongs to the whole process, so the value would otherwise reach later
    // tests.
    unsetenv("ALIASDUMP_PASSWORD");
}

TEST(AliasDumpSettings, CommandLine) {
    auto d = aliasdump::ParseToolArgs({});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->ini, aliasdump::DefaultSettingsPath());
    EXPECT_EQ(d->clicks, 1);
    EXPECT_EQ(d->shot, "");
    auto o = aliasdump::ParseToolArgs({"--clicks", "3", "--ini", "x.ini", "--shot", "w.png"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->ini, "x.ini");
    EXPECT_EQ(o->clicks, 3);
    EXPECT_EQ(o->shot, "w.png");
    // A missing value, a negative count, trailing text after a number, an unknown option and an
    // empty file name each make the parser return an empty result; nothing falls back to a
    // default.
    for (auto bad : std::vector<std::vector<std::string>>{{"--clicks"},
                                                          {"--clicks", "-1"},
                                                          {"--clicks", "2x"},
                                                          {"--other"},
                                                          {"--ini"},
                                                          {"--shot"},
                                                          {"--shot", ""}})
        EXPECT_FALSE(aliasdump::ParseToolArgs(bad));
}

// The program as a user runs it without a display.
struct ToolRun {
    int rc;
    std::string out;
};

// The shell changes to cwd first, so the tool's 111.sql, stderr.txt and relative paths in args all
// land there. cwd stands in single quotes and must not contain one; args is split by the shell as
// written.
ToolRun RunTool(const std::string& cwd, const std::string& args) {
    std::string cmd = "cd '" + cwd + "' && '" ALIASDUMP_EXE "' " + args + " 2>stderr.txt";
    FILE* p = popen(cmd.c_str(), "r");
    ToolRun r{-1, {}};
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) r.out += buf;
    int status = pclose(p);
    // The shell passes on the tool's exit status. An end by signal has no such status and becomes
    // -1, which can't be mistaken for a normal exit code.
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string IniFor(const plug::catalogue::ConnectionSettings& s) {
    return "[MySQL]\r\nserver=" + s.server + "\r\nport=" + std::to_string(s.port) +
           "\r\ndatabase=" + s.database + "\r\nuser=" + s.user + "\r\npassword=" + s.password +
           "\r\n";
}

TEST(AliasDumpProgram, ClicksAndPrintsTheMemo) {
    TestDb db;
    db.Exec(kSourceTable);
    TempDir dir;
    std::string ini = dir.Write("tool.ini", IniFor(db.settings()));
    ToolRun r = RunTool(dir.str(), "--ini tool.ini --clicks 2");
    EXPECT_EQ(r.rc, 0) << r.out;
    // The pattern must match the entire output, so the memo is printed once, after both clicks,
    // with nothing else on standard output.
    EXPECT_TRUE(
        std::regex_match(r.out, std::regex("Memo1\nПроходов: 2 - Замен:4\n[0-9]{2}:[0-9]{3}\n"
                                           "Проходов: 2 - Замен:4\n[0-9]{2}:[0-9]{3}\n")))
        << r.out;
    EXPECT_EQ(platform::ReadWholeFile(dir.str() + "111.sql").value(), Expected());
}

TEST(AliasDumpProgram, FailedClickPrintsOnlyTheFirstLine) {
    TestDb db;
    TempDir dir;
    auto s = db.settings();
    s.database = "no_such_database_here";
    dir.Write("tool.ini", IniFor(s));
    ToolRun r = RunTool(dir.str(), "--ini tool.ini");
    // The failure shows in three places: exit status 1, an untouched memo on standard output, and
    // the reason on standard error.
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "Memo1\n");
    std::string err = platform::ReadWholeFile(dir.str() + "stderr.txt").value();
    EXPECT_NE(err.find("no_such_database_here"), std::string::npos) << err;
}

}  // namespace
