// The import run without a window against plugsite and the private server:
// its report and outcome; and the guarantees of the catalogue: a run that
// fails, is refused or is killed at any statement leaves the catalogue exactly
// as before it or exactly as after it, row by row, and the next run completes.
#include "plug/import/import_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "plug/catalogue/sql_escape.h"
#include "plug/config/host_config.h"
#include "plug/import/conversion.h"
#include "tests/import/gzip_fixture.h"
#include "tests/import/import_world.h"
#include "tests/support/own_server.h"
#include "tests/support/recording_report.h"

namespace {

using import_test::World;
using Text = plug::import::ImportText;
namespace fs = std::filesystem;

struct Report : testing_support::RecordingReport<plug::import::ImportReport> {
    std::thread::id thread = std::this_thread::get_id();
    int files = 0, off_thread = 0, downloads = 0, unpacking = 0;
    bool cancellable = true;
    std::function<void()> on_status;
    void Status(const std::string& text, Tone) override {
        Check();
        if (text.rfind("Распаковано", 0) != 0) return;
        ++unpacking;
        if (on_status) on_status();
    }
    void FileProgress(int) override { Check(), ++files; }
    void DownloadProgress(const plug::net::Progress& p) override {
        Check();
        if (p.received > 0) ++downloads;
    }
    void Cancellable(bool can) override { cancellable = can; }
    void Check() { off_thread += std::this_thread::get_id() != thread; }
};

// A run of the import over its own connection to the library.
struct Importing {
    World& w;
    plug::catalogue::Connection conn;
    Report report;
    plug::run::CancelToken cancel;
    plug::import::ImportRun run{conn, w.db.name(), w.ini, {}, report, cancel};

    explicit Importing(World& world) : Importing(world, plug::ReadMySqlSettings(world.db.name())) {}
    Importing(World& world, const plug::catalogue::ConnectionSettings& settings)
        : w(world), conn(settings) {
        conn.Open();
        run.ReadSettings();
        run.ReadCatalogueFacts();
    }
    plug::run::Outcome Go(bool download = true) { return run.Run(download); }
};

// Every catalogue table the import changes, row by row (sorted), and the news ids.
using Snapshot = std::map<std::string, std::vector<std::string>>;
Snapshot Catalogue(World& w) {
    Snapshot s;
    for (auto t : plug::import::kCatalogueTables) {
        const std::string table(t);
        if (w.Scalar("select count(*) from information_schema.tables where table_schema='" +
                     w.db.name() + "' and table_name='" + table + "'") == "0") {
            s[table] = {"(none)"};
            continue;
        }
        auto rows = w.db.Rows("select * from `" + table + "`");
        std::sort(rows.begin(), rows.end());
        s[table] = rows;
    }
    platform::IniFile ini(w.ini);
    s["news"] = {ini.ReadString("news", "LastBookId", ""),
                 ini.ReadString("news", "PrevBookId", "")};
    // Nothing of a run is left beside the catalogue.
    s["leftovers"] =
        w.db.Rows("select table_name from information_schema.tables where table_schema='" +
                  w.db.name() + "' and (table_name like '%\\_new' or table_name like '%\\_old')");
    return s;
}

// A published dump file, changed.
void Rewrite(World& w, const std::string& table, const std::function<void(std::string&)>& change) {
    const std::string path = w.site + "lib." + table + ".sql.gz";
    std::string text = import_test::GunzipFile(path);
    change(text);
    w.dir.Write("site/sql/lib." + table + ".sql.gz", import_test::Gzip(text));
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The run reports on the calling thread, its lines in order, and ends with an
// outcome: done after the whole import, cancelled by its token during the
// downloads (the catalogue untouched), failed when a dump is missing.
TEST(ImportRun, WithoutAWindow) {
    World w;
    w.Publish(30, false);
    plug::catalogue::Connection conn(plug::ReadMySqlSettings(w.db.name()));
    conn.Open();
    // The tables' definitions: the new catalogue's keys, made after its rows,
    // are the host's.
    auto definitions = [&] {
        std::map<std::string, std::string> d;
        for (auto t : plug::import::kCatalogueTables)
            if (t != "svauthoraliase")  // (made by the first import)
                d[std::string(t)] = w.db.Rows("show create table `" + std::string(t) + "`").at(0);
        return d;
    };
    const auto host_definitions = definitions();
    {
        Report report;
        plug::run::CancelToken cancel;
        plug::import::ImportRun run(conn, w.db.name(), w.ini, {}, report, cancel);
        run.ReadSettings();
        run.ReadCatalogueFacts();
        const plug::run::Outcome o = run.Run(true);
        ASSERT_TRUE(o.done()) << o.message << "\n" << report.All();
        EXPECT_EQ(report.lines.front(), "Закачивается lib.libbook.sql.gz... Ok");
        EXPECT_TRUE(report.Has("Распаковка lib.libseqname.sql.gz... Ok")) << report.All();
        EXPECT_TRUE(report.Has("Импортируется flibusta_catalogue.sql ...Ok")) << report.All();
        EXPECT_FALSE(report.Has("Ошибка")) << report.All();
        EXPECT_EQ(report.progress, 100);
        EXPECT_GT(report.files, 0);
        EXPECT_EQ(report.off_thread, 0);
        EXPECT_FALSE(report.cancellable);  // the loading cannot be stopped half-way
        EXPECT_EQ(run.summary().books_before, 0);
        EXPECT_EQ(run.summary().books_after,
                  w.Count("select count(*) from svbook where filesize>0"));
        EXPECT_EQ(run.summary().last_id, w.Scalar("select max(bookid) from svbook"));
        EXPECT_EQ(definitions(), host_definitions);
        // The dumps' own keys, built after the conversion read them, are all there.
        EXPECT_EQ(w.Scalar("select count(*) from information_schema.statistics where "
                           "table_schema='" +
                           w.db.name() + "' and table_name like 'lib%' and comment='disabled'"),
                  "0");
        EXPECT_EQ(w.Scalar("select count(distinct index_name) from information_schema.statistics "
                           "where table_schema='" +
                           w.db.name() + "' and table_name='libbook'"),
                  "11");
    }
    const std::string books = w.Scalar("select count(*) from svbook");
    {
        // Stopped as the first bytes arrive: nothing is loaded.
        w.Publish(40, false, 6);
        Report report;
        plug::run::CancelToken cancel;
        report.on_pump = [&] {
            if (report.downloads > 0) cancel.Cancel();
        };
        plug::import::ImportRun run(conn, w.db.name(), w.ini, {}, report, cancel);
        run.ReadSettings();
        const plug::run::Outcome o = run.Run(true);
        EXPECT_TRUE(o.cancelled()) << o.message << "\n" << report.All();
        EXPECT_TRUE(report.Has("Загрузка базы прервана. База не обновлена.")) << report.All();
        EXPECT_FALSE(report.Has("Импортируется")) << report.All();
        EXPECT_EQ(w.Scalar("select count(*) from svbook"), books);
    }
    {
        fs::remove(fs::path(w.site) / "lib.libseq.sql.gz");
        Report report;
        plug::run::CancelToken cancel;
        plug::import::ImportRun run(conn, w.db.name(), w.ini, {}, report, cancel);
        run.ReadSettings();
        const plug::run::Outcome o = run.Run(true);
        EXPECT_TRUE(o.failed()) << report.All();
        EXPECT_FALSE(o.message.empty());
        EXPECT_TRUE(report.Has("HTTP 404")) << report.All();
        EXPECT_EQ(w.Scalar("select count(*) from svbook"), books);
    }
}

// A run refused or failing before the swap keeps the catalogue, the news ids
// included, row by row; it says so; the next good run completes.
TEST(ImportRun, ARefusedOrFailingRunKeepsTheCatalogue) {
    struct Case {
        const char* what;
        std::function<void(World&)> fault;
        const char* log;  // a line that tells why
    } cases[] = {
        {"a renamed column",
         [](World& w) {
             Rewrite(w, "libavtor", [](std::string& t) {
                 for (size_t p = t.find("`AvtorId`"); p != std::string::npos;
                      p = t.find("`AvtorId`", p))
                     t.replace(p, 9, "`AuthorId`");
             });
         },
         "В таблице дампа нет нужного столбца: libavtor.AvtorId"},
        {"a GRANT in a dump",
         [](World& w) {
             Rewrite(w, "libgenre", [](std::string& t) {
                 Replace(t, "UNLOCK TABLES;", "UNLOCK TABLES;\nGRANT ALL ON *.* TO 'x'@'%';");
             });
         },
         "lib.libgenre.sql, "},
        {"a statement on another table",
         [](World& w) {
             Rewrite(w, "libseq", [](std::string& t) {
                 Replace(t, "UNLOCK TABLES;",
                         "UNLOCK TABLES;\nINSERT INTO svdownloaddata (bookid) VALUES (1);");
             });
         },
         "другая таблица: svdownloaddata"},
        {"a procedure",
         [](World& w) {
             Rewrite(w, "libseqname", [](std::string& t) {
                 Replace(t, "UNLOCK TABLES;",
                         "UNLOCK TABLES;\nCREATE PROCEDURE p() DELETE FROM svbook;");
             });
         },
         "lib.libseqname.sql, "},
        {"a dump cut at a statement's end",
         [](World& w) {
             Rewrite(w, "libavtor", [](std::string& t) { t.resize(t.find("UNLOCK TABLES;")); });
         },
         "Файл отклонён: дамп обрезан: lib.libavtor.sql"},
        // (The conversion reads libbook while its unique keys are added.)
        {"a book twice in libbook",
         [](World& w) {
             Rewrite(w, "libbook", [](std::string& t) {
                 const size_t at = t.find("INSERT INTO `libbook` VALUES (") + 29;
                 const size_t end = t.find("),(", at);
                 ASSERT_LT(end, t.size());
                 t.insert(at, t.substr(at, end + 2 - at));
             });
         },
         "duplicate entry '1000' for key 'PRIMARY'"},
        {"a libbook with far fewer books", [](World& w) { w.Publish(10, false, 7); },
         "Дамп libbook содержит меньше половины книг каталога"},
        {"a libgenre with far fewer rows",
         [](World& w) {
             Rewrite(w, "libgenre", [](std::string& t) {
                 const size_t at = t.find("INSERT INTO `libgenre` VALUES");
                 const size_t end = t.find("/*!40000 ALTER TABLE `libgenre` ENABLE KEYS");
                 ASSERT_LT(at, end);
                 t.replace(at, end - at, "INSERT INTO `libgenre` VALUES (1,1000,5);\n");
             });
         },
         "Таблица, строк в дампе и до загрузки: libgenre, 1, "},
    };
    for (const auto& c : cases) {
        World w;
        w.Publish(40, false);
        {
            Importing first(w);
            ASSERT_TRUE(first.Go().done()) << first.report.All();
        }
        w.db.Exec("insert into svdownloaddata (bookid) select bookid from svbook limit 3");
        w.Publish(50, false, 6);  // (the settings file written anew keeps the news ids)
        c.fault(w);
        const Snapshot before = Catalogue(w);
        const std::string marks = w.Scalar("select count(*) from svdownloaddata");
        Importing second(w);
        const auto o = second.Go();
        EXPECT_TRUE(o.failed()) << c.what << "\n" << second.report.All();
        EXPECT_TRUE(second.report.Has(c.log)) << c.what << "\n" << second.report.All();
        EXPECT_TRUE(second.report.Has("Каталог оставлен без изменений.")) << c.what;
        EXPECT_EQ(Catalogue(w), before) << c.what;
        EXPECT_EQ(w.Scalar("select count(*) from svdownloaddata"), marks) << c.what;
        EXPECT_EQ(
            w.Scalar("select count(*) from information_schema.routines where routine_schema='" +
                     w.db.name() + "'"),
            "0");
        // The good set then loads whole.
        w.Publish(50, false, 6);
        Importing third(w);
        EXPECT_TRUE(third.Go().done()) << c.what << "\n" << third.report.All();
        EXPECT_NE(Catalogue(w), before) << c.what;
    }
}

// A column a dump adds changes nothing.
TEST(ImportRun, AnAddedColumnChangesNothing) {
    World plain, added;
    for (World* w : {&plain, &added}) w->Publish(30, false);
    Rewrite(added, "libgenre", [](std::string& t) {
        Replace(t, "  PRIMARY KEY", "  `Weight` int NOT NULL DEFAULT '0',\n  PRIMARY KEY");
        size_t at = t.find("INSERT INTO");
        for (size_t p = t.find("),(", at); p != std::string::npos; p = t.find("),(", p + 6))
            t.replace(p, 3, ",7),(");
        Replace(t, ");\n/*!40000 ALTER TABLE `libgenre` ENABLE",
                ",7);\n/*!40000 ALTER TABLE `libgenre` ENABLE");
    });
    for (World* w : {&plain, &added}) {
        Importing r(*w);
        ASSERT_TRUE(r.Go().done()) << r.report.All();
    }
    EXPECT_EQ(added.Scalar("select count(*) from libgenre where Weight=7"),
              added.Scalar("select count(*) from libgenre"));
    EXPECT_EQ(Catalogue(plain)["svgenre"], Catalogue(added)["svgenre"]);
    EXPECT_EQ(Catalogue(plain)["svbook"], Catalogue(added)["svbook"]);
}

// The connection killed before each statement of the run's work on the
// catalogue in turn (dropping leftovers, preparing the new catalogue, the
// conversion, the swap, the clean-up): each run leaves the catalogue as it
// was or as the good run makes it, never between; the next run completes.
TEST(ImportRun, KilledAtEveryStatementThenAGoodRun) {
    World w;
    w.Publish(20, false);
    {
        Importing first(w);
        ASSERT_TRUE(first.Go().done()) << first.report.All();
    }
    w.Publish(30, false, 6);  // (the settings file written anew keeps the news ids)
    Snapshot before = Catalogue(w);
    before.erase("leftovers");
    const auto server = testing_support::TestServer();
    std::vector<Snapshot> seen;
    std::map<std::string, int> steps;
    for (int at = 1;; ++at) {
        Importing r(w);
        int calls = 0;
        bool killed = false;
        r.run.hooks.before = [&](std::string_view step) {
            if (++calls != at) return;
            killed = true;
            ++steps[std::string(step)];
            testing_support::KillConnectionLater(server, r.conn.ThreadId(),
                                                 std::chrono::milliseconds(0))
                .join();
        };
        const auto o = r.Go(at == 1);  // the files are downloaded once
        if (!killed) {
            ASSERT_TRUE(o.done()) << r.report.All();
            break;
        }
        if (!o.done()) {
            EXPECT_TRUE(r.report.Has("Каталог оставлен без изменений.")) << at << "\n"
                                                                         << r.report.All();
        }
        Snapshot now = Catalogue(w);
        now.erase("leftovers");
        seen.push_back(std::move(now));
        ASSERT_LT(at, 400);
    }
    Snapshot after = Catalogue(w);
    EXPECT_TRUE(after.at("leftovers").empty());
    after.erase("leftovers");
    EXPECT_NE(after, before);
    for (size_t i = 0; i < seen.size(); ++i) {
        std::string differs;  // the tables that are neither as before nor as after
        for (const auto& [table, rows] : seen[i])
            if (rows != before.at(table) && rows != after.at(table)) differs += table + " ";
        const bool whole = seen[i] == before || seen[i] == after;
        EXPECT_TRUE(whole) << "killed before call " << i + 1 << ": " << differs;
    }
    // Every kind of step was met.
    for (const char* step : {"prepare", "convert", "swap"}) EXPECT_GT(steps[step], 0) << step;
}

// The book ids known before a run are those of the catalogue in place: after a
// run that failed, the next one still finds every new book.
TEST(ImportRun, NewBooksAfterAFailedRun) {
    World w;
    w.Publish(20, false);
    w.db.Exec("insert into svnewsname (critname, critsql) values ('Все', '1=1')");
    {
        Importing first(w);
        ASSERT_TRUE(first.Go().done()) << first.report.All();
    }
    const int64_t known = w.Count("select max(bookid) from svbook");
    w.Publish(30, false, 6);
    {
        Importing failed(w);
        failed.run.hooks.before = [&](std::string_view step) {
            if (step == "swap") throw std::runtime_error("the server went away");
        };
        EXPECT_TRUE(failed.Go().failed()) << failed.report.All();
    }
    Importing good(w);
    ASSERT_TRUE(good.Go().done()) << good.report.All();
    const int64_t added =
        w.Count("select count(*) from svbook where bookid>" + std::to_string(known));
    ASSERT_GT(added, 0);
    EXPECT_EQ(good.run.summary().new_books, added);
    EXPECT_EQ(
        w.Count("select count(distinct bookid) from svnews where bookid>" + std::to_string(known)),
        added);
    EXPECT_TRUE(good.report.Has("Добавлено в \"Новинки\": " + std::to_string(added)))
        << good.report.All();
}

// A server that died during the swap's one RENAME (where DDL is not crash-safe)
// left some pairs renamed: the next run puts the catalogue back as it was
// before that swap, whatever it does then. Refused, it keeps that catalogue
// row by row; a good one after it imports.
TEST(ImportRun, AHalfSwappedCatalogueIsPutBackFirst) {
    for (const size_t renames : {1, 2, 3, 17}) {  // of the swap's 18, in its order
        World w;
        w.Publish(40, false);
        {
            Importing first(w);
            ASSERT_TRUE(first.Go().done()) << first.report.All();
        }
        w.Publish(50, false, 6);  // (the settings file written anew keeps the news ids)
        Rewrite(w, "libgenre", [](std::string& t) {
            Replace(t, "UNLOCK TABLES;", "UNLOCK TABLES;\nGRANT ALL ON *.* TO 'x'@'%';");
        });
        const Snapshot before = Catalogue(w);
        std::vector<std::pair<std::string, std::string>> swap;
        for (auto t : plug::import::kCatalogueTables) {
            const std::string table(t);
            w.db.Exec("create table `" + table + "_new` like `" + table + "`");
            w.db.Exec("insert into `" + table + "_new` select * from `" + table + "` limit 1");
            swap.emplace_back(table, table + "_old");
            swap.emplace_back(table + "_new", table);
        }
        for (size_t k = 0; k < renames; ++k)
            w.db.Exec("rename table `" + swap[k].first + "` to `" + swap[k].second + "`");
        {
            Importing refused(w);
            EXPECT_TRUE(refused.Go().failed()) << renames << "\n" << refused.report.All();
            EXPECT_TRUE(refused.report.Has("lib.libgenre.sql, ")) << refused.report.All();
        }
        EXPECT_EQ(Catalogue(w), before) << renames;
        w.Publish(50, false, 6);
        Importing good(w);
        EXPECT_TRUE(good.Go().done()) << renames << "\n" << good.report.All();
        EXPECT_NE(Catalogue(w), before) << renames;
    }
}

// The stages overlap: a dump loads while the next one downloads or unpacks,
// and the conversion runs while the last ones still arrive (the site sends
// slowly enough for that). Stopped during each of these, or ended by a
// download that fails while an earlier dump loads, the run ends every stage:
// the catalogue and the dumps in place stay as they were, nothing of the run
// is left beside them, and the log tells of the stage that ended it, not of
// the loading or the unpacking.
TEST(ImportRun, StopAndFailureEndEveryOverlappedStage) {
    struct Case {
        const char* what;
        bool hold_conversion;  // else hold the first dump's load
        const char* fault;     // a download that fails ("" for none)
        // When to stop, seen since the load or the conversion was held;
        // nullptr: the run ends by itself (the download that fails).
        std::function<bool(const Report&)> stop_when;
        const char* log;
    } cases[] = {
        {"stopped during a download while a dump loads", false, "",
         [](const Report& r) { return r.downloads > 0; },
         "Загрузка базы прервана. База не обновлена."},
        {"stopped during an unpacking while a dump loads", false, "",
         [](const Report& r) { return r.unpacking > 0; },
         "Загрузка базы прервана. База не обновлена."},
        {"stopped during a download while the conversion runs", true, "",
         [](const Report& r) { return r.downloads > 0; },
         "Загрузка базы прервана. База не обновлена."},
        {"a download fails while an earlier dump loads", false, "/sql/lib.libseq.sql.gz=404",
         nullptr, "При загрузке базы произошла ошибка. База не обновлена."},
    };
    for (const auto& c : cases) {
        World w;
        w.Publish(40, false);
        {
            Importing first(w);
            ASSERT_TRUE(first.Go().done()) << first.report.All();
        }
        std::vector<std::string> args{"--root", w.dir.str() + "site", "--rate", "8000"};
        if (*c.fault) args.insert(args.end(), {"--fault", c.fault});
        w.server = std::make_unique<testing_support::SiteProcess>(args);
        w.Publish(50, false, 6);
        const Snapshot before = Catalogue(w);
        const std::string dumps = w.dir.str() + "dumps/";
        const std::string old_book_dump = testing_support::ReadAll(dumps + "lib.libbook.sql");

        Importing r(w);
        std::atomic<bool> held{false}, release{false};
        auto hold = [&] {
            if (held.exchange(true)) return;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        if (c.hold_conversion)
            r.run.hooks.before = [&](std::string_view step) {
                if (step == "convert") hold();
            };
        else
            r.run.hooks.loading = [&](const std::string&) { hold(); };
        // What the calling thread sees from the moment the work is held.
        int downloads_at = -1, unpacking_at = -1;
        auto look = [&] {
            if (!held || release) return;
            if (downloads_at < 0) {
                downloads_at = r.report.downloads;
                unpacking_at = r.report.unpacking;
                return;
            }
            Report since;
            since.downloads = r.report.downloads - downloads_at;
            since.unpacking = r.report.unpacking - unpacking_at;
            if (c.stop_when ? c.stop_when(since) : r.report.Has("HTTP 404")) {
                if (c.stop_when) r.cancel.Cancel();
                release = true;
            }
            // The stage over without the moment sought: let go (and fail below).
            if (!r.report.cancellable) release = true;
        };
        r.report.on_pump = look;
        r.report.on_status = look;
        const auto o = r.Go();
        release = true;
        EXPECT_TRUE(held) << c.what;
        EXPECT_EQ(o.cancelled(), c.stop_when != nullptr) << c.what << "\n" << r.report.All();
        EXPECT_FALSE(o.done()) << c.what;
        EXPECT_TRUE(r.report.Has(c.log)) << c.what << "\n" << r.report.All();
        EXPECT_FALSE(r.report.Has("Импортируется")) << c.what << "\n" << r.report.All();
        EXPECT_FALSE(r.report.Has("Распаковка")) << c.what << "\n" << r.report.All();
        EXPECT_EQ(r.report.off_thread, 0) << c.what;
        EXPECT_EQ(Catalogue(w), before) << c.what;
        // The dumps in place are the old ones; what arrived stays packed, as
        // when the downloads ran before any unpacking.
        EXPECT_EQ(testing_support::ReadAll(dumps + "lib.libbook.sql"), old_book_dump) << c.what;
        for (const auto& e : fs::directory_iterator(dumps))
            EXPECT_TRUE(e.path().extension() == ".sql" || e.path().extension() == ".gz")
                << c.what << ": " << e.path();
        EXPECT_TRUE(fs::is_empty(w.dir.path() / "tmp")) << c.what;
        // The good set then loads whole.
        w.server = std::make_unique<testing_support::SiteProcess>(
            std::vector<std::string>{"--root", w.dir.str() + "site"});
        w.Publish(50, false, 6);
        Importing again(w);
        EXPECT_TRUE(again.Go().done()) << c.what << "\n" << again.report.All();
        EXPECT_NE(Catalogue(w), before) << c.what;
    }
}

// Two runs of one library started together, each on its own connection: one
// imports, the other fails at once, telling why, and touches nothing; the
// catalogue is the one a single run makes.
TEST(ImportRun, OneImportOfALibraryAtATime) {
    World w, single;
    for (World* x : {&w, &single}) x->Publish(30, false);
    {
        Importing alone(single);
        ASSERT_TRUE(alone.Go().done()) << alone.report.All();
    }
    Importing a(w), b(w);
    std::mutex m;
    std::condition_variable cv;
    int answered = 0;
    // The run that holds the lock waits in its first load for the other's
    // answer (bounded: two runs that both got it end the wait).
    auto wait_for_other = [&](const std::string&) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return answered > 0; });
    };
    a.run.hooks.loading = b.run.hooks.loading = wait_for_other;
    plug::run::Outcome oa, ob;
    auto go = [&](Importing& r, plug::run::Outcome& o) {
        o = r.Go();
        std::lock_guard<std::mutex> lock(m);
        ++answered;
        cv.notify_all();
    };
    std::thread ta([&] { go(a, oa); }), tb([&] { go(b, ob); });
    ta.join();
    tb.join();
    ASSERT_NE(oa.done(), ob.done()) << a.report.All() << "\n" << b.report.All();
    const Importing& lost = oa.done() ? b : a;
    EXPECT_TRUE((oa.done() ? ob : oa).failed());
    const std::vector<std::string> told{plug::import::ImportTexts()[Text::kImportRunning]};
    EXPECT_EQ(lost.report.lines, told);
    EXPECT_EQ(lost.report.downloads, 0);
    EXPECT_EQ(Catalogue(w), Catalogue(single));
}

// While another connection holds the library's lock, a run changes nothing:
// not the catalogue, not the leftovers beside it, not the dumps in place, not
// the settings file. Once the lock is free, the next run imports.
TEST(ImportRun, ARunWhileTheLockIsHeldChangesNothing) {
    World w;
    w.Publish(30, false);
    {
        Importing first(w);
        ASSERT_TRUE(first.Go().done()) << first.report.All();
    }
    w.Publish(40, false, 6);
    w.db.Exec("create table svbook_new like svbook");  // what a killed run leaves
    auto files = [&] {
        std::map<std::string, std::string> f;
        for (const char* folder : {"dumps", "tmp"})
            for (const auto& e : fs::directory_iterator(w.dir.path() / folder))
                f[e.path().string()] = testing_support::ReadAll(e.path());
        f[w.ini] = testing_support::ReadAll(w.ini);
        return f;
    };
    const Snapshot before = Catalogue(w);
    const auto files_before = files();
    ASSERT_EQ(before.at("leftovers").size(), 1u);

    plug::catalogue::Connection holder(plug::ReadMySqlSettings(w.db.name()));
    auto lock = [&](const std::string& name, const char* call) {
        auto q = holder.Open(std::string("SELECT ") + call + "(" +
                             plug::catalogue::SqlString(holder, name) +
                             (std::string(call) == "GET_LOCK" ? ", 0)" : ")"));
        return q.Next() ? q.Str(size_t{0}) : "";
    };
    // Names of every length are the server's to take, one lock each.
    const std::string long_name(64, 'x'), other = long_name.substr(1) + "y";
    for (const std::string& name : {w.db.name(), long_name, other}) {
        const std::string lock_name = plug::import::ImportLockName(name);
        EXPECT_LE(lock_name.size(), 64u) << name;
        EXPECT_EQ(lock(lock_name, "GET_LOCK"), "1") << name;
    }
    EXPECT_NE(plug::import::ImportLockName(long_name), plug::import::ImportLockName(other));
    for (const std::string& name : {long_name, other})
        EXPECT_EQ(lock(plug::import::ImportLockName(name), "RELEASE_LOCK"), "1");

    Importing r(w);
    const plug::run::Outcome o = r.Go();
    EXPECT_TRUE(o.failed()) << r.report.All();
    const std::vector<std::string> told{plug::import::ImportTexts()[Text::kImportRunning]};
    EXPECT_EQ(r.report.lines, told);
    EXPECT_EQ(r.report.downloads, 0);
    EXPECT_EQ(Catalogue(w), before);
    EXPECT_EQ(files(), files_before);

    EXPECT_EQ(lock(plug::import::ImportLockName(w.db.name()), "RELEASE_LOCK"), "1");
    Importing again(w);
    ASSERT_TRUE(again.Go().done()) << again.report.All();
    EXPECT_TRUE(Catalogue(w).at("leftovers").empty());
}

}  // namespace

// Accounts the server grants one connection (the run's own), two and three,
// fewer than the run asks for: each imports the catalogue root's run makes,
// with the connections it is given.
TEST(ImportRun, AnAccountWithFewConnectionsStillImports) {
    World w;
    w.Publish(300, false);
    auto built = [&] {
        Snapshot all = Catalogue(w), s;
        for (auto t : plug::import::kBuiltTables) s[std::string(t)] = all[std::string(t)];
        return s;
    };
    {
        Importing root(w);
        const plug::run::Outcome o = root.Go();
        ASSERT_TRUE(o.done()) << o.message << "\n" << root.report.All();
    }
    const Snapshot expected = built();
    ASSERT_GT(expected.at("svbook").size(), 100u);
    for (int limit : {1, 2, 3}) {
        const std::string user = "import_connections_" + std::to_string(limit);
        w.db.Exec("DROP USER IF EXISTS '" + user + "'@'%'");
        w.db.Exec("CREATE USER '" + user + "'@'%' WITH MAX_USER_CONNECTIONS " +
                  std::to_string(limit));
        w.db.Exec("GRANT ALL ON `" + w.db.name() + "`.* TO '" + user + "'@'%'");
        struct Drop {
            World& w;
            std::string user;
            ~Drop() { w.db.Exec("DROP USER IF EXISTS '" + user + "'@'%'"); }
        } drop{w, user};
        plug::catalogue::ConnectionSettings settings = plug::ReadMySqlSettings(w.db.name());
        settings.user = user;
        Importing limited(w, settings);
        const plug::run::Outcome o = limited.Go();
        ASSERT_TRUE(o.done()) << limit << ": " << o.message << "\n" << limited.report.All();
        EXPECT_EQ(built(), expected) << limit;
        // The limit is the server's: beside the run's connection, the account
        // gets limit - 1 more.
        std::vector<std::unique_ptr<plug::catalogue::Connection>> more;
        try {
            for (int k = 0; k < limit; ++k) {
                more.push_back(std::make_unique<plug::catalogue::Connection>(settings));
                more.back()->Open();
            }
        } catch (const plug::catalogue::DbError& e) {
            more.pop_back();
            EXPECT_TRUE(e.code() == 1203 || e.code() == 1226) << e.code() << " " << e.what();
        }
        EXPECT_EQ(more.size(), static_cast<size_t>(limit - 1));
    }
}

namespace {

// A statement's shape: its literals and names taken out.
std::string ShapeOf(const std::string& sql) {
    static const std::regex literal(
        R"('(?:[^'\\]|\\.|'')*'|`(?:[^`]|``)*`|\b[0-9][0-9.e+-]*\b|\s+)");
    std::string s = std::regex_replace(sql, literal, " ");
    return s.substr(0, 70);
}

// Every statement the import sends the server, whatever its shape, stays in
// the dialect MySQL 5.7 and 8.0 share with MariaDB. The server's general log
// is read on a server of the test's own (it is global).
TEST(ImportRun, EveryStatementItWritesIsInTheCommonDialect) {
    testing_support::OwnServer server;
    World w;
    w.Publish(300, true, 5, false);  // the older generation: libavtorname without MasterId
    w.db.Exec("SET GLOBAL log_output = 'TABLE'");
    w.db.Exec("SET GLOBAL general_log = ON");
    {
        Importing run(w);
        const plug::run::Outcome o = run.Go();
        ASSERT_TRUE(o.done()) << o.message << "\n" << run.report.All();
    }
    w.db.Exec("SET GLOBAL general_log = OFF");
    const auto statements = w.db.Rows(
        "SELECT argument FROM mysql.general_log WHERE command_type = 'Query' AND argument NOT "
        "LIKE 'SET GLOBAL general_log%'");
    // What MariaDB alone takes (or takes in another meaning).
    const std::vector<std::pair<std::string, std::regex>> mariadb_only = {
        {"ADD/DROP ... IF [NOT] EXISTS",
         std::regex(R"(\bALTER\b[\s\S]*\bIF\s+(NOT\s+)?EXISTS\b)", std::regex::icase)},
        {"CREATE OR REPLACE TABLE",
         std::regex(R"(\bCREATE\s+OR\s+REPLACE\s+TABLE\b)", std::regex::icase)},
        {"RENAME TABLE IF EXISTS", std::regex(R"(\bRENAME\s+TABLE\s+IF\b)", std::regex::icase)},
        {"RETURNING", std::regex(R"(\bRETURNING\b)", std::regex::icase)},
        {"WAIT/NOWAIT", std::regex(R"(\b(NOWAIT|WAIT\s+[0-9]+)\b)", std::regex::icase)},
        {"SET STATEMENT ... FOR", std::regex(R"(^\s*SET\s+STATEMENT\b)", std::regex::icase)},
        {"SEQUENCE", std::regex(R"(\b(NEXTVAL|SEQUENCE)\b)", std::regex::icase)},
        {"the Aria engine", std::regex(R"(\bENGINE\s*=\s*Aria\b)", std::regex::icase)},
        {"current_timestamp() as a default",
         std::regex(R"(\b(DEFAULT|ON\s+UPDATE)\s+current_timestamp\s*\(\s*\))", std::regex::icase)},
        {"an expression default", std::regex(R"(\bDEFAULT\s*\()", std::regex::icase)},
    };
    std::set<std::string> shapes;
    for (const std::string& st : statements) {
        shapes.insert(ShapeOf(st));
        for (const auto& [what, pattern] : mariadb_only)
            EXPECT_FALSE(std::regex_search(st, pattern)) << what << ": " << st.substr(0, 300);
    }
    // The statement kinds of a whole run, from the lock to the swap.
    std::string table;
    for (const std::string& s : shapes) table += s + "\n";
    for (const char* kind : {"GET_LOCK", "LOAD DATA LOCAL INFILE", "CREATE TABLE", "ALTER TABLE",
                             "RENAME TABLE", "RELEASE_LOCK"})
        EXPECT_NE(table.find(kind), std::string::npos) << kind << " in\n" << table;
    RecordProperty("statement_shapes", std::to_string(shapes.size()));
}

}  // namespace
