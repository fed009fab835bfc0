// The download stage as the import dialog runs it, with a view that records
// what the dialog would show, against plugsite over loopback HTTP.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <thread>

#include "platform/fs.h"
#include "plug/import/download_stage.h"
#include "plug/import/unpack.h"
#include "plug/misc/password.h"
#include "tests/import/gzip_fixture.h"
#include "tests/support/recording_report.h"
#include "tests/support/site_process.h"
#include "tests/support/temp_dir.h"

namespace {

using plug::import::DownloadStage;
using plug::import::ImportReport;
using testing_support::ReadAll;
using testing_support::ReadLines;
using testing_support::SiteProcess;
using testing_support::TempDir;

// What the dialog would show: the log (RecordingReport), the status line and
// its tone, the total bar, how often the file and download bars moved.
class RecordingView : public testing_support::RecordingReport<ImportReport> {
  public:
    // A second name for the inherited lines, bound to this very object; a copied view would go on
    // pointing at the lines of the one it was copied from.
    std::vector<std::string>& log = lines;
    std::string file_date;
    Tone tone = Tone::kPlain;
    int unpack_shows = 0, progress_shows = 0;

    void Status(const std::string& text, Tone t) override {
        file_date = text;
        tone = t;
    }
    void FileProgress(int) override { ++unpack_shows; }
    void DownloadProgress(const plug::net::Progress& p) override {
        // A report made before the first byte came does not count, so a nonzero counter means the
        // transfer is really under way; the cancel test waits for that.
        if (p.received > 0) ++progress_shows;
    }
};

// A stage over a recording view, with its own cancel token.
struct Stage {
    // The tests unpack this with `auto& [view, cancel, stage]`, which binds by position:
    // reordering the members or adding one breaks those lines. The reference matters too, since it
    // names the members themselves and not a copy.
    RecordingView view;
    plug::run::CancelToken cancel;
    DownloadStage stage;
};

// A library whose dump server is a plugsite over the folder www/sql.
struct Library {
    // Declared first because the paths below are built from it, and so destroyed last: the site
    // object goes before the folder it serves and logs into.
    TempDir dir;
    std::string site_log = dir.str() + "access.log";
    std::string sql = dir.str() + "sql/", tmp = dir.str() + "tmp/";
    std::unique_ptr<SiteProcess> site;
    int connections = 2;

    void Publish(const std::string& name, const std::string& bytes) {
        dir.Write("www/sql/" + name, bytes);
    }
    void Serve(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--root", dir.str() + "www", "--log", site_log};
        args.insert(args.end(), extra.begin(), extra.end());
        site = std::make_unique<SiteProcess>(args);
    }
    // Writes the settings file and loads it into the stage.
    void Configure(DownloadStage& stage, const std::string& tables, const std::string& net = "") {
        // Serve must come first, as the address is taken from the site here; with no site it
        // points at loopback port 9, for the case of no server. The `net` text lands while the
        // [Net] section is still open and has to end in a newline, or the [main] heading would be
        // glued to its last line.
        const std::string ini = dir.Write(
            "library.ini",
            "[Net]\nhttp_baseurl=" + (site ? site->Url("/sql") : "http://127.0.0.1:9/sql") +
                "\nhttp_thread=" + std::to_string(connections) +
                "\nhttp_timeout=2000\nhttp_TryCount=2\n"
                "http_ReconnectAfter=20\n" +
                net + "[main]\nsqlpath=" + sql + "\ntmppath=" + tmp + "\n[Tables]\n" + tables);
        stage.ReadSettings(platform::IniFile(ini));
    }
};

TEST(DownloadStage, DownloadsAndUnpacksEveryListedDump) {
    Library lib;
    const std::string a = "INSERT INTO a VALUES (1);\n", b = import_test::NoiseBytes(300000, 5);
    lib.Publish("lib.a.sql.gz", import_test::Gzip(a));
    lib.Publish("lib.b.sql.gz", import_test::Gzip(b));
    lib.Serve();
    Stage st;
    auto& [view, cancel, stage] = st;
    // Each entry reads unpacked name = packed name. The middle one has no packed name, so there is
    // nothing to fetch for it: packed_count is 2 though three entries are listed.
    lib.Configure(stage, "lib.a.sql = lib.a.sql.gz\nlocal.sql=\nlib.b.sql=lib.b.sql.gz\n");
    EXPECT_EQ(stage.settings().packed_count, 2);

    ASSERT_TRUE(stage.Run({}, view, cancel).done());
    EXPECT_EQ(view.log, (std::vector<std::string>{
                            "Закачивается lib.a.sql.gz... Ok",
                            "Закачивается lib.b.sql.gz... Ok",
                            "Распаковка lib.a.sql.gz... Ok",
                            "Распаковка lib.b.sql.gz... Ok",
                        }));
    EXPECT_EQ(ReadAll(lib.sql + "lib.a.sql"), a);
    EXPECT_TRUE(ReadAll(lib.sql + "lib.b.sql") == b);
    EXPECT_FALSE(platform::FileExists(lib.sql + "lib.a.sql.gz"));
    // is_empty throws for a path that does not exist, so this also requires the stage to have made
    // the folder: no line of the test does.
    EXPECT_TRUE(std::filesystem::is_empty(lib.tmp));
    // Three entries and two downloads: seven steps of 14.
    EXPECT_EQ(stage.step(), 14);
    // 56 is four steps of 14, as many as the log has lines; with seven steps in all, the bar has
    // not reached its end when this stage is over.
    EXPECT_EQ(view.progress, 56);
    EXPECT_GT(view.unpack_shows, 0);
}

TEST(DownloadStage, UnpacksEachDumpAsItArrives) {
    const std::string a = import_test::NoiseBytes(400000, 8), b = "INSERT INTO b VALUES (2);\n";
    const std::string a_gz = import_test::Gzip(a), b_gz = import_test::Gzip(b);
    // unpacked_on_arrival() is compared with the sizes of the gzip files, so it counts packed
    // bytes consumed, not the bytes they unpack to.
    const auto packed = static_cast<int64_t>(a_gz.size() + b_gz.size());
    struct Case {
        const char* what;
        int connections;
        std::vector<std::string> faults;
        int64_t on_arrival;  // -1: part of a_gz, the first of two ranges, and all of b_gz
    } cases[] = {
        {"one connection", 1, {}, packed},
        {"dropped halfway and resumed", 1, {"--fault", "/sql/lib.a.sql.gz=once:drop"}, packed},
        {"two ranges", 2, {}, -1},
        {"ranges ignored: one connection", 2, {"--fault", "/sql/lib.a.sql.gz=norange"}, packed},
    };
    for (const auto& c : cases) {
        Library lib;
        lib.connections = c.connections;
        lib.Publish("lib.a.sql.gz", a_gz);
        lib.Publish("lib.b.sql.gz", b_gz);
        lib.dir.Write("sql/lib.a.sql", "old a");
        lib.Serve(c.faults);
        Stage st;
        auto& [view, cancel, stage] = st;
        lib.Configure(stage, "lib.a.sql=lib.a.sql.gz\nlib.b.sql=lib.b.sql.gz\n");
        ASSERT_TRUE(stage.Run({}, view, cancel).done()) << c.what << ": " << view.All();
        EXPECT_TRUE(ReadAll(lib.sql + "lib.a.sql") == a) << c.what;
        EXPECT_EQ(ReadAll(lib.sql + "lib.b.sql"), b) << c.what;
        // With two ranges the exact share depends on where the file is split, so only bounds are
        // checked: more than b_gz alone means some of a_gz was decoded in flight, less than
        // `packed` means the rest of it had to be read later.
        if (c.on_arrival >= 0) {
            EXPECT_EQ(stage.unpacked_on_arrival(), c.on_arrival) << c.what;
        } else {
            EXPECT_GT(stage.unpacked_on_arrival(), static_cast<int64_t>(b_gz.size())) << c.what;
            EXPECT_LT(stage.unpacked_on_arrival(), packed) << c.what;
        }
        EXPECT_TRUE(std::filesystem::is_empty(lib.tmp)) << c.what;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(lib.sql),
                                std::filesystem::directory_iterator()),
                  2)
            << c.what;
    }
}

TEST(DownloadStage, AFailureLeavesNothingBehindAndKeepsTheOldDumps) {
    struct Case {
        const char* what;
        std::vector<std::string> faults;
        std::vector<std::string> log;
    } cases[] = {
        {"404",
         {"--fault", "/sql/lib.a.sql.gz=404"},
         {"Закачивается lib.a.sql.gz... Ошибка", "The server answered HTTP 404 (404)",
          "Ошибка загрузки.", "При загрузке базы произошла ошибка. База не обновлена."}},
        {"last file fails",
         {"--fault", "/sql/lib.b.sql.gz=drop"},
         {"Закачивается lib.a.sql.gz... Ok", "Закачивается lib.b.sql.gz... Ошибка", "",
          "Ошибка загрузки.", "Ошибка загрузки. База обновлена не будет."}},
    };
    for (const auto& c : cases) {
        Library lib;
        lib.Publish("lib.a.sql.gz", import_test::Gzip("a"));
        lib.Publish("lib.b.sql.gz", import_test::Gzip(import_test::NoiseBytes(200000, 1)));
        lib.dir.Write("sql/lib.a.sql", "old a");
        lib.Serve(c.faults);
        Stage st;
        auto& [view, cancel, stage] = st;
        lib.Configure(stage, "lib.a.sql=lib.a.sql.gz\nlib.b.sql=lib.b.sql.gz\n");
        EXPECT_TRUE(stage.Run({}, view, cancel).failed()) << c.what;
        // The length check does not end the test, so the loop below stops at the shorter list and
        // still compares the lines that exist.
        EXPECT_EQ(view.log.size(), c.log.size()) << c.what;
        for (size_t i = 0; i < std::min(view.log.size(), c.log.size()); ++i) {
            if (c.log[i].empty()) {
                // The network layer's words, then the code in brackets.
                EXPECT_NE(view.log[i].find(" ("), std::string::npos) << view.log[i];
                EXPECT_EQ(view.log[i].back(), ')') << view.log[i];
            } else {
                EXPECT_EQ(view.log[i], c.log[i]) << c.what;
            }
        }
        // In the second case lib.a arrived whole before lib.b failed, and the old file must still
        // be there: new dumps may take their places only once every download has succeeded.
        EXPECT_EQ(ReadAll(lib.sql + "lib.a.sql"), "old a") << c.what;
        EXPECT_FALSE(platform::FileExists(lib.sql + "lib.b.sql.gz")) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(lib.tmp)) << c.what;
    }
}

TEST(DownloadStage, ACorruptDownloadNeverReplacesTheUnpackedDump) {
    Library lib;
    // The first 12 bytes hold the gzip header, at least 10 bytes long, and hardly any data. The
    // site serves this short file as complete, so the download itself succeeds and the damage
    // shows only on unpacking.
    lib.Publish("lib.a.sql.gz", import_test::Gzip("new a").substr(0, 12));
    lib.dir.Write("sql/lib.a.sql", "old a");
    lib.Serve();
    Stage st;
    auto& [view, cancel, stage] = st;
    lib.Configure(stage, "lib.a.sql=lib.a.sql.gz\n");
    EXPECT_TRUE(stage.Run({}, view, cancel).failed());
    ASSERT_EQ(view.log.size(), 4u);
    EXPECT_EQ(view.log[1], "Распаковка lib.a.sql.gz... Ошибка");
    EXPECT_NE(view.log[2].find(lib.sql + "lib.a.sql.gz"), std::string::npos) << view.log[2];
    EXPECT_EQ(view.log[3], "Ошибка распаковки. База обновлена не будет.");
    EXPECT_TRUE(stage.unpack_failed());
    EXPECT_EQ(ReadAll(lib.sql + "lib.a.sql"), "old a");
}

TEST(DownloadStage, RefusesTableListsItCannotServe) {
    struct Case {
        const char* tables;
        const char* line;
    } cases[] = {
        {"", "Список таблиц пуст: загружать нечего."},
        {"x.sql=../x.sql.gz\n", "Недопустимое имя файла в списке таблиц: ../x.sql.gz"},
        {"x.sql=sub/x.sql.gz\n", "Недопустимое имя файла в списке таблиц: sub/x.sql.gz"},
        {"..=x.sql.gz\n", "Недопустимое имя файла в списке таблиц: .."},
        {"C:x.sql=x.sql.gz\n", "Недопустимое имя файла в списке таблиц: C:x.sql"},
        {"x.sql=x\\y.gz\n", "Недопустимое имя файла в списке таблиц: x\\y.gz"},
        {"x.sql.gz=X.SQL.GZ\n", "Сжатый и распакованный файлы совпадают: X.SQL.GZ"},
    };
    // Names on both sides of an entry are checked: "..=x.sql.gz" is refused for its unpacked name,
    // "x.sql=../x.sql.gz" for its packed one. The last case shows that names differing only in
    // letter case count as one file. The back-slash and "C:" cases expect refusal on every
    // platform.
    for (const auto& c : cases) {
        Library lib;
        lib.Serve();
        Stage st;
        auto& [view, cancel, stage] = st;
        lib.Configure(stage, c.tables);
        EXPECT_TRUE(stage.Run({}, view, cancel).failed()) << c.tables;
        EXPECT_EQ(view.log, std::vector<std::string>{c.line}) << c.tables;
        // The site is up and logs to this file, so an empty log shows that the list was refused
        // before a single request.
        EXPECT_TRUE(ReadLines(lib.site_log).empty()) << c.tables;
    }
}

TEST(DownloadStage, NamesTravelPercentEncodedAndLoginsStayOutOfTheLog) {
    Library lib;
    lib.Publish("lib a#1.sql.gz", import_test::Gzip("a"));
    lib.Serve({"--login", "reader:Secr3t-pass"});
    const std::string tables = "lib a.sql=lib a#1.sql.gz\n";
    // The right password goes first, so the first line of the site's log and the unpacked file
    // checked at the end come from the good run; the wrong one then has to fail without harming
    // that file.
    for (const char* pass : {"Secr3t-pass", "Wr0ng-pass"}) {
        Stage st;
        auto& [view, cancel, stage] = st;
        // The proxy is switched on with an empty address, and the good run still has to reach the
        // site. The password is written in its scrambled form, which must be undone to log in.
        lib.Configure(stage, tables,
                      "http_baselogin=reader\nhttp_basepasswd=" + plug::ScramblePass(pass) +
                          "\nenable_proxybase=1\nhttp_proxyurl=\nhttp_proxylogin=proxyman\n");
        const bool ok = stage.Run({}, view, cancel).done();
        EXPECT_EQ(ok, std::string(pass) == "Secr3t-pass");
        for (const auto& line : view.log) {
            EXPECT_EQ(line.find(pass), std::string::npos) << line;
            EXPECT_EQ(line.find("proxyman"), std::string::npos) << line;
        }
    }
    const auto lines = ReadLines(lib.site_log);
    ASSERT_FALSE(lines.empty());
    // The space travels as %20 and "#" as %23. A bare "#" would begin the fragment part of the
    // URL, and the server would be asked for "lib a" alone.
    EXPECT_NE(lines[0].find("/sql/lib%20a%231.sql.gz"), std::string::npos) << lines[0];
    EXPECT_EQ(ReadAll(lib.sql + "lib a.sql"), "a");
}

TEST(DownloadStage, CancelDuringADownload) {
    Library lib;
    lib.Publish("lib.a.sql.gz", import_test::NoiseBytes(2 * 1024 * 1024, 9));
    lib.Serve({"--rate", "50000"});
    Stage st;
    auto& [view, cancel, stage] = st;
    lib.Configure(stage, "lib.a.sql=lib.a.sql.gz\n");
    // Called back while Run is working, this cancels only once bytes have arrived, so the stop
    // falls inside the transfer and not before it. Later pumps may cancel again.
    view.on_pump = [&] {
        if (view.progress_shows > 0) cancel.Cancel();
    };
    EXPECT_TRUE(stage.Run({}, view, cancel).cancelled());
    EXPECT_EQ(view.log, (std::vector<std::string>{"Закачивается lib.a.sql.gz... Ошибка",
                                                  "Загрузка базы прервана. База не обновлена."}));
    EXPECT_TRUE(std::filesystem::is_empty(lib.tmp));
    EXPECT_TRUE(std::filesystem::is_empty(lib.sql));
}

// The bytes of every file under a folder.
int64_t BytesUnder(const std::filesystem::path& dir) {
    int64_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) n += static_cast<int64_t>(e.file_size());
    return n;
}

// A dump that unpacks without end, or a transfer that never ends: stopped as
// it happens, nothing of it left, the run failed with the file's name.
TEST(DownloadStage, NoDumpFillsTheDisk) {
    {
        // About 200 KB that unpack to 200 MB: stopped at 100 times its size.
        Library lib;
        // gzopen makes no folders, and this file is written without Publish, so the folder has to
        // exist first.
        std::filesystem::create_directories(lib.dir.path() / "www" / "sql");
        gzFile gz = gzopen((lib.dir.str() + "www/sql/lib.a.sql.gz").c_str(), "wb9");
        ASSERT_NE(gz, nullptr);
        // 200 writes of 1 MiB make 209,715,200 bytes of zeros, which deflate shrinks about a
        // thousandfold. At 100 times some 200 KB the limit falls near 20 MB, a tenth of the way
        // through.
        const std::string zeros(1 << 20, '\0');
        for (int i = 0; i < 200; ++i)
            gzwrite(gz, zeros.data(), static_cast<unsigned>(zeros.size()));
        gzclose(gz);
        const int64_t packed = BytesUnder(lib.dir.path() / "www");
        lib.dir.Write("sql/lib.a.sql", "old a");
        lib.Serve();
        Stage st;
        auto& [view, cancel, stage] = st;
        lib.Configure(stage, "lib.a.sql=lib.a.sql.gz\n");
        EXPECT_TRUE(stage.Run({}, view, cancel).failed());
        EXPECT_TRUE(view.Has("lib.a.sql.gz: unpacks to more than 100 times its size"))
            << view.All();
        EXPECT_TRUE(view.Has("Ошибка распаковки. База обновлена не будет.")) << view.All();
        EXPECT_EQ(ReadAll(lib.sql + "lib.a.sql"), "old a");
        // Nothing but the old dump and the packed file is left.
        EXPECT_LE(BytesUnder(lib.dir.path() / "sql"), packed + 5);
        EXPECT_TRUE(std::filesystem::is_empty(lib.tmp));
    }
    {
        // A body without length that never ends, with the disk's free space
        // 24 MB away from the room a download must leave.
        Library lib;
        lib.Publish("lib.a.sql.gz", "x");
        lib.Serve({"--fault", "/sql/lib.a.sql.gz=endless"});
        Stage st;
        auto& [view, cancel, stage] = st;
        lib.Configure(stage, "lib.a.sql=lib.a.sql.gz\n");
        const int64_t before = plug::import::FreeSpace(lib.tmp);
        ASSERT_GT(before, int64_t{64} << 20);
        stage.SetMinFreeSpace(before - (int64_t{24} << 20));
        // The largest the partial file is seen to grow. Watched on the file
        // itself, not on the disk's free space, which the tests running beside
        // this one also use: they may take room (the transfer stops sooner) or
        // give some back while it runs (hence the wide margin).
        std::atomic<bool> done{false};
        // Written by the watching thread alone and read here only after join(), which is why it
        // needs no atomic, unlike `done`.
        int64_t largest = 0;
        std::thread watch([&] {
            while (!done) {
                // The partial file can vanish between the listing and the size query. The error
                // code turns that into a skipped entry, where an exception leaving the thread
                // would end the whole test program.
                std::error_code ec;
                for (const auto& e : std::filesystem::directory_iterator(lib.tmp, ec)) {
                    const auto size = e.file_size(ec);
                    if (!ec) largest = std::max(largest, static_cast<int64_t>(size));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // Must not become an ASSERT: returning from the test here would destroy a thread not yet
        // joined, which calls std::terminate.
        EXPECT_TRUE(stage.Run({}, view, cancel).failed());
        done = true;
        watch.join();
        EXPECT_TRUE(view.Has("на диске осталось бы слишком мало места: lib.a.sql.gz"))
            << view.All();
        EXPECT_TRUE(std::filesystem::is_empty(lib.tmp));
        EXPECT_TRUE(std::filesystem::is_empty(lib.sql));
        // The transfer took at most a little more than the 24 MB.
        EXPECT_LT(largest, int64_t{64} << 20);
    }
}

TEST(DownloadStage, DateOfTheServersFiles) {
    struct Case {
        time_t when;  // noon of 1 June
        bool known;
    } cases[] = {{1433160000, true}, {1243857600, false}};
    // The two times are noon UTC in 2015 and in 2009; the earlier one is a valid date, yet is
    // expected to be reported as not determined.
    for (const auto& c : cases) {
        Library lib;
        lib.Publish("lib.a.sql.gz", "x");
        // The date the site reports is set through the file's own change time. file_clock may
        // count from another epoch than system_clock, hence the conversion.
        const auto sys = std::chrono::system_clock::from_time_t(c.when);
        std::filesystem::last_write_time(lib.dir.path() / "www/sql/lib.a.sql.gz",
                                         std::chrono::file_clock::from_sys(sys));
        lib.Serve();
        Stage st;
        auto& [view, cancel, stage] = st;
        lib.Configure(stage, "local.sql=\nlib.a.sql=lib.a.sql.gz\n");
        stage.ReadServerFileDate(view, cancel);
        const time_t t = c.when;
        if (c.known) {
            EXPECT_EQ(view.file_date,
                      "Дата файлов базы данных: " + plug::import::FormatFileDate(t));
            EXPECT_EQ(view.tone, ImportReport::Tone::kGood);
            EXPECT_EQ(stage.server_date(), plug::import::FormatFileDate(t));
        } else {
            EXPECT_EQ(view.file_date, "Дата файлов базы данных не определена");
            EXPECT_EQ(view.tone, ImportReport::Tone::kBad);
            EXPECT_EQ(stage.server_date(), "не определена.");
        }
    }
    // No server at all: the same red text, soon.
    Library none;
    Stage st;
    auto& [view, cancel, stage] = st;
    none.Configure(stage, "lib.a.sql=lib.a.sql.gz\n");
    stage.ReadServerFileDate(view, cancel, 10);
    EXPECT_EQ(view.tone, ImportReport::Tone::kBad);
    EXPECT_EQ(stage.server_date(), "не определена.");
}

TEST(DownloadStage, SizeAndTimeTexts) {
    struct Size {
        int64_t n;
        const char* text;
    } sizes[] = {{-1, "error"},
                 {0, "0 Byte"},
                 {1023, "1023 Byte"},
                 {1024, "1 KB"},
                 {1536, "1.5 KB"},
                 {1048575, "1024 KB"},
                 {1048576, "1 MB"},
                 {5 * 1048576 + 524288, "5.5 MB"},
                 {1073741824, "1 GB"},
                 {3221225472LL * 2, "6 GB"},
                 {1073741824LL + 10737418, "1.01 GB"}};
    // The unit is chosen before rounding: 1048575 is still below 1 MB, so it is divided by 1024 to
    // 1023.999 and shown as "1024 KB". Trailing zeros are dropped: 1.00999 GB gives "1.01 GB", but
    // 1536 bytes give "1.5 KB". A negative size gives "error".
    for (const auto& s : sizes) EXPECT_EQ(plug::import::SizeToStr(s.n, "."), s.text) << s.n;
    // The locale's separator (the Russian locale's ",").
    EXPECT_EQ(plug::import::SizeToStr(1536, ","), "1,5 KB");
    EXPECT_EQ(plug::import::SizeToStr(1073741824LL + 10737418, ","), "1,01 GB");
    struct Time {
        int64_t s;
        const char* text;
    } times[] = {{0, "00:00:00"},
                 {65, "00:01:05"},
                 {3600, "01:00:00"},
                 {360000, "100:00:00"},
                 {-1, "--:--:--"}};
    // Hours are not wrapped into days: 360000 seconds are 100 hours. 65 is 1 minute and 5 seconds,
    // and a negative time gives dashes.
    for (const auto& t : times) EXPECT_EQ(plug::import::SecToTimeStr(t.s), t.text) << t.s;
}

}  // namespace
