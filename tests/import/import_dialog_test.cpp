// The import run without a window, and the import dialog on the headless view,
// against plugsite and the private server: a full automatic import of a generated dump set (both
// generations of the author aliases), the catalogue checked row by row, a second import that adds
// books (counts, news keys, new-book selection, the user's data kept), and the faults the dialog
// must not turn into success.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/ui_headless.h"
#include "plug/config/host_config.h"
#include "plug/import/import_form.h"
#include "plug/import/import_run.h"
#include "plug/import/loader.h"
#include "standin/sample/dumps.h"
#include "standin/schema/schema.h"
#include "tests/import/import_world.h"
#include "tests/support/fake_host.h"
#include "tests/support/recording_report.h"
#include "tests/support/site_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_db.h"

namespace {

using import_test::World;

namespace ui = platform::ui;
namespace fs = std::filesystem;
using plug::import::ImportDialog;
using testing_support::ReadAll;

using import_test::kHostWnd;

// Tests search this text for expected lines and also print it when an assertion fails, so a failed
// run explains itself.
std::string Log(const ImportDialog& f) { return f.log_memo_->Text(); }

// The main author of every author, worked out here from the loaded name table
// and, for the older sets, the resolved alias table.
std::map<int64_t, int64_t> MainAuthors(World& w, bool aliases) {
    // Builds a map from an author to the main author it ends at. It has entries just for authors
    // that move, so a caller must treat a missing id as its own main author.
    std::map<int64_t, int64_t> master, main;
    auto q = w.db.conn().Open("select AvtorId, MasterId from libavtorname");
    while (q.Next()) master[q.Int("AvtorId")] = q.Int("MasterId");
    // The whole name table is loaded before the chains are followed, because a master may come
    // later in the table than the author that points to it.
    for (const auto& [id, m] : master) {
        int64_t at = id;
        std::set<int64_t> seen{at};
        // Follows MasterId step by step. With 1->2->3 and MasterId 0 on author 3, author 1 ends at
        // 3. The count() test comes first because operator[] would add a missing id to the map
        // this loop is walking. As `seen` starts with one id, the size limit of 6 allows at most
        // five steps.
        while (master.count(at) && master[at] > 0 && master[at] != at && seen.size() < 6) {
            at = master[at];
            // An id met twice means a cycle. For 1->2->1 the walk comes back to 1, equal to the
            // start, so author 1 gets no entry.
            if (!seen.insert(at).second) break;
        }
        if (at != id) main[id] = at;
    }
    // The MasterId chain takes precedence: an alias is used just for an author that the chain left
    // in place. If a BadId has several rows, the first one read wins, and a row that names itself
    // is skipped.
    if (aliases) {
        auto a = w.db.conn().Open("select BadId, GoodId from svauthoraliase");
        while (a.Next())
            if (!main.count(a.Int("BadId")) && a.Int("BadId") != a.Int("GoodId"))
                main[a.Int("BadId")] = a.Int("GoodId");
    }
    return main;
}

// Every catalogue table against the loaded dump tables, row by row.
void CheckCatalogue(World& w, bool aliases) {
    // Books: every live book once, with its values; no deleted one.
    std::map<int64_t, std::string> expected;
    {
        // The left join keeps books that have no row in libfilename; an inner join would drop them
        // from the expected set and hide their loss.
        auto q = w.db.conn().Open(
            "select b.BookId, b.Title, b.FileType, b.md5, b.FileSize, b.Time, b.Lang, "
            "b.Deleted, f.FileName from libbook b left join libfilename f using(BookId)");
        while (q.Next()) {
            if (q.Str("Deleted") == "1") continue;
            // A book without a published file name is expected under its id and type, so book 1000
            // of type fb2 becomes "1000.fb2".
            const std::string name = q.IsNull("FileName")
                                         ? q.Str("BookId") + "." + q.Str("FileType")
                                         : q.Str("FileName");
            expected[q.Int("BookId")] = name + "|" + q.Str("FileType") + "|" + q.Str("md5") + "|" +
                                        q.Str("Title") + "|" + q.Str("FileSize") + "|" +
                                        q.Str("Time") + "|" + q.Str("Lang");
        }
    }
    std::map<int64_t, std::string> got;
    {
        // The fields are joined in the same order as in the expected strings. Both sides must be
        // changed together when a column is added to the check.
        auto q = w.db.conn().Open(
            "select bookid, filename, ext, md5, title, filesize, date_in, lang from svbook");
        while (q.Next())
            got[q.Int("bookid")] = q.Str("filename") + "|" + q.Str("ext") + "|" + q.Str("md5") +
                                   "|" + q.Str("title") + "|" + q.Str("filesize") + "|" +
                                   q.Str("date_in") + "|" + q.Str("lang");
    }
    // Two empty maps would compare equal, so an empty sample has to stop the check here. ASSERT
    // leaves just this helper; the calling test goes on.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(got, expected);
    // A strictly smaller count proves that the dump has deleted books, so the equality above
    // really tests that they are left out.
    EXPECT_LT(expected.size(), static_cast<size_t>(w.Count("select count(*) from libbook")))
        << "the sample has deleted books";

    // Authors: each link of a live book, to the main author.
    const auto main = MainAuthors(w, aliases);
    // Sets are used because two authors of one book may share a main author. If book 10 is linked
    // to 1 and 2, and 1 resolves to 2, both links become the single pair (10, 2).
    std::set<std::pair<int64_t, int64_t>> want_links, have_links;
    {
        auto q = w.db.conn().Open(
            "select a.BookId, a.AvtorId from libavtor a join libbook b using(BookId) "
            "where b.Deleted<>'1'");
        while (q.Next()) {
            const int64_t a = q.Int("AvtorId");
            // `main` is const, so the value is read with at(), after count() has shown that the id
            // is there.
            want_links.insert({q.Int("BookId"), main.count(a) ? main.at(a) : a});
        }
        auto s = w.db.conn().Open("select bookid, authorid from svauthor");
        while (s.Next()) have_links.insert({s.Int("bookid"), s.Int("authorid")});
    }
    EXPECT_EQ(have_links, want_links);
    // Without at least one author that moves, the comparison of links would pass even if the
    // import resolved nothing.
    EXPECT_FALSE(main.empty());
    // Names are kept for all authors, those replaced by a main author included, so the two tables
    // must be equally long. The join below then shows that the names themselves match.
    EXPECT_EQ(w.Count("select count(*) from svauthorname"),
              w.Count("select count(*) from libavtorname"));
    EXPECT_EQ(w.Count("select count(*) from svauthorname s join libavtorname a "
                      "on a.AvtorId=s.authorid and a.LastName=s.lastname and "
                      "a.FirstName=s.firstname"),
              w.Count("select count(*) from libavtorname"));

    // Genres and series: the same pairs as the dumps for live books, names as published.
    for (const auto& [cat, dump] : std::vector<std::pair<std::string, std::string>>{
             {"svgenre", "libgenre"}, {"svseq", "libseq"}}) {
        // The dump's column is chosen here, while the catalogue's is made from the table name:
        // "svgenre" without its first two letters plus "id" gives "genreid", and "svseq" gives
        // "seqid".
        const std::string col = cat == "svgenre" ? "GenreId" : "SeqId";
        // Equal counts alone would accept wrong pairs, so the next check joins the catalogue rows
        // to the dump on both the book and the genre or series, and expects no row to be lost.
        EXPECT_EQ(w.Count("select count(*) from " + cat),
                  w.Count("select count(*) from " + dump +
                          " d join libbook b using(BookId) where b.Deleted<>'1'"))
            << cat;
        EXPECT_EQ(w.Count("select count(*) from " + cat + " c join " + dump +
                          " d on d.BookId=c.bookid and d." + col + "=c." + cat.substr(2) + "id"),
                  w.Count("select count(*) from " + cat))
            << cat;
    }
    // The join compares all four columns, so a row with one changed value drops out and the count
    // falls below that of the dump.
    EXPECT_EQ(w.Count("select count(*) from svgenrename g join libgenrelist l on "
                      "l.GenreId=g.genreid and l.GenreCode=g.genrecode and "
                      "l.GenreDesc=g.genrenamerus and l.GenreMeta=g.genremeta"),
              w.Count("select count(*) from libgenrelist"));
    EXPECT_EQ(w.Count("select count(*) from svseqname s join libseqname l on "
                      "l.SeqId=s.seqid and l.SeqName=s.seqname"),
              w.Count("select count(*) from libseqname"));
}

// The dump generations: the current one (MasterId), the older alias table
// beside MasterId, and the older alias table alone.
struct Generation {
    // `aliases` publishes the older alias table, and `master_id` tells whether the author names
    // carry MasterId. The two are separate because a set may have both.
    bool aliases, master_id;
    // Becomes the suffix of the test's name, so it must be unique and limited to characters that
    // gtest accepts there.
    const char* name;
};
class FullImport : public testing::TestWithParam<Generation> {};

// Runs the whole import into an empty catalogue once for each generation, then compares the
// tables, the log, the settings file and the summary with values worked out from the database.
TEST_P(FullImport, AutoRunFromTheSiteIntoTheCatalogue) {
    const bool aliases = GetParam().aliases;
    World w;
    w.Publish(60, aliases, 5, GetParam().master_id);
    // The criteria must exist before the run, which evaluates them. One selects the Russian books
    // and the other matches nothing, so the log has to show both a real count and a zero.
    w.db.Exec(
        "insert into svnewsname (critname, critsql) values ('Русские', "
        "'svbook.lang=\"ru\"'), ('Никакие', '1=0')");
    auto f = w.Dialog(true);
    EXPECT_EQ(w.AutoRun(f), ui::mrOk) << Log(*f);
    EXPECT_TRUE(f->run_ok);
    // The whole list is compared, so an extra message, such as a failure sent before the final
    // success, breaks the test too.
    EXPECT_EQ(w.Messages(),
              (std::vector<unsigned>{plug::import::kMsgImportStart, plug::import::kMsgImportDone}));
    const std::string log = Log(*f);
    EXPECT_NE(log.find("Импортируется flibusta_catalogue.sql ...Ok"), std::string::npos) << log;
    EXPECT_NE(log.find("Загрузка завершена"), std::string::npos);
    EXPECT_EQ(log.find("Ошибка"), std::string::npos) << log;
    CheckCatalogue(w, aliases);
    // After the import the dump's own alias table is gone, and the resolved pairs are in
    // svauthoraliase, which is also where MainAuthors reads them.
    if (aliases) {
        EXPECT_NE(log.find("Проходов: "), std::string::npos);
        EXPECT_EQ(w.Scalar("select count(*) from information_schema.tables where table_schema='" +
                           w.db.name() + "' and table_name='libavtoraliase'"),
                  "0");
        EXPECT_GT(w.Count("select count(*) from svauthoraliase"), 0);
        // The downloaded alias dump is back under its name, the generated one gone.
        const std::string dump = ReadAll(w.dir.path() / "dumps" / "lib.libavtoraliase.sql");
        EXPECT_NE(dump.find("`libavtoraliase`"), std::string::npos);
        EXPECT_FALSE(platform::FileExists(w.dir.str() + "dumps/lib.libavtoraliase.sql.old"));
    }
    // Counts, news keys, selection and summary.
    const int64_t books = w.Count("select count(*) from svbook where filesize>0");
    const std::string last = w.Scalar("select max(bookid) from svbook");
    EXPECT_EQ(f->summary().books_after, books);
    platform::IniFile ini(w.ini);
    EXPECT_EQ(ini.ReadString("news", "LastBookId", ""), last);
    // The catalogue was empty before this run, so the previous id is 0, and the range of new ids
    // in the log starts at 0 + 1 = 1.
    EXPECT_EQ(ini.ReadString("news", "PrevBookId", ""), "0");
    const int64_t ru = w.Count("select count(*) from svbook where lang='ru'");
    EXPECT_NE(log.find("Критерий  Русские ..." + std::to_string(ru) + " записей"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Критерий  Никакие ...0 записей"), std::string::npos);
    EXPECT_NE(log.find("Добавлено новых книг: " + std::to_string(books)), std::string::npos);
    // The criterion that matches nothing adds 0, so the total of the selection equals the number
    // of Russian books.
    EXPECT_NE(log.find("Добавлено в \"Новинки\": " + std::to_string(ru)), std::string::npos);
    EXPECT_NE(log.find("Диапазон ID новых книг: 1-" + last), std::string::npos);
    // The log file of the automatic run.
    ASSERT_FALSE(f->log_file.empty());
    // The directory string ends in a slash, so parent_path() removes just that slash and yields
    // the directory itself. The log must lie directly in it.
    EXPECT_EQ(fs::path(f->log_file).parent_path(), fs::path(w.dir.str()).parent_path());
    EXPECT_NE(ReadAll(f->log_file).find("\r\n"), std::string::npos);
}

// The lambda turns each parameter's name into the test suffix, so a failure shows the generation
// instead of an index.
INSTANTIATE_TEST_SUITE_P(Generations, FullImport,
                         testing::Values(Generation{false, true, "MasterId"},
                                         Generation{true, true, "OlderAliasTable"},
                                         Generation{true, false, "OlderAliasTableWithoutMasterId"}),
                         [](const auto& p) { return std::string(p.param.name); });

// Imports a smaller set, adds user data, then imports a larger set over it. The second run must
// count from the state the first one left.
TEST(ImportDialog, SecondImportAddsBooksAndKeepsTheUsersData) {
    World w;
    w.Publish(40, true);
    {
        // The block destroys the first dialog before the second is created, so nothing held in the
        // dialog can carry over; the second run has to find the earlier state in the database and
        // the settings file.
        auto f = w.Dialog(true);
        ASSERT_EQ(w.AutoRun(f), ui::mrOk) << Log(*f);
    }
    const std::string first_last = w.Scalar("select max(bookid) from svbook");
    const int64_t first_count = w.Count("select count(*) from svbook where filesize>0");
    // The criterion is added after the first run, so svnews can be filled by the second run alone.
    // The rating and the download mark are put on a book of the first set, to show that they
    // outlive the replacement of the catalogue.
    w.db.Exec(
        "insert into svnewsname (critname, critsql) values ('Все', '1=1');"
        "insert into svrating values (" +
        first_last +
        ", 5);"
        "insert into svdownloaddata (bookid, date_dl) values (" +
        first_last + ", now())");
    w.Publish(70, true, 6);
    auto f = w.Dialog(true);
    ASSERT_EQ(w.AutoRun(f), ui::mrOk) << Log(*f);
    // The earlier highest id is the border between old and new books, so it must be the one read
    // before this run changed svbook.
    EXPECT_EQ(f->summary().previous_last_id, first_last);
    CheckCatalogue(w, true);
    const std::string last = w.Scalar("select max(bookid) from svbook");
    const int64_t count = w.Count("select count(*) from svbook where filesize>0");
    EXPECT_EQ(f->summary().books_before, first_count);
    EXPECT_EQ(f->summary().books_after, count);
    platform::IniFile ini(w.ini);
    EXPECT_EQ(ini.ReadString("news", "LastBookId", ""), last);
    EXPECT_EQ(ini.ReadString("news", "PrevBookId", ""), first_last);
    // Only the books past the old highest id are new.
    const int64_t added = w.Count("select count(*) from svbook where bookid>" + first_last);
    // The criterion '1=1' matches the whole catalogue, so the equality holds just if the selection
    // itself is limited to ids above the old highest one.
    EXPECT_EQ(w.Count("select count(*) from svnews"), added);
    const std::string log = Log(*f);
    // This line reports the difference between the two book counts, not the number of ids above
    // the border. The range that follows starts one past the old highest id.
    EXPECT_NE(log.find("Добавлено новых книг: " + std::to_string(count - first_count)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Диапазон ID новых книг: " + std::to_string(std::stoll(first_last) + 1) +
                       "-" + last),
              std::string::npos);
    EXPECT_EQ(w.Scalar("select rating from svrating where bookid=" + first_last), "5");
    EXPECT_EQ(w.Count("select count(*) from svdownloaddata"), 1);
}

// ---- faults that must not end as success ----

TEST(ImportDialog, FailedRunsGiveFalseAndTellTheHost) {
    World w;
    w.Publish(20, false);
    // With automatic closing on, a failed run must still return mrCancel, not close as if it had
    // succeeded.
    platform::IniFile(w.ini).WriteBool("ImportForm", "AutoClose", true);
    // A dump the server does not have: the download stage fails.
    fs::remove(w.site + "lib.libseq.sql.gz");
    auto f = w.Dialog(true);
    EXPECT_EQ(w.AutoRun(f), ui::mrCancel) << Log(*f);
    EXPECT_FALSE(f->run_ok);
    EXPECT_EQ(f->exit_button_->modal_result, ui::mrCancel);
    EXPECT_EQ(w.Messages(), (std::vector<unsigned>{plug::import::kMsgImportStart,
                                                   plug::import::kMsgImportFailed}));
    // An automatic run has nobody to answer a message box. The failure is told through the result,
    // the message to the host and the log.
    EXPECT_TRUE(w.view->message_boxes().empty());
    // The steps of showing run once: another activation starts nothing.
    f->Activate();
    // Still the start and failure messages of the first run; a second run would have added at
    // least one more.
    EXPECT_EQ(w.Messages().size(), 2u);
}

// The label of the server's date: the request in blue, the date in green, "not
// determined" in red, the download's and unpacking's texts in the system's colour.
TEST(ImportDialog, TheFileDateInItsColours) {
    World w;
    w.Publish(20, false);
    // Status is called directly, without a run, so just the mapping from tone to colour is tested.
    auto f = w.Dialog(false);
    using Tone = plug::import::ImportReport::Tone;
    const std::pair<Tone, ui::Color> tones[] = {{Tone::kBusy, ui::kBlue},
                                                {Tone::kGood, ui::kGreen},
                                                {Tone::kBad, ui::kRed},
                                                {Tone::kPlain, ui::kSystemColor}};
    // The caption is checked along with the colour, as one call has to set both.
    for (const auto& [tone, color] : tones) {
        f->Status("text", tone);
        EXPECT_EQ(f->file_date_label_->text_color(), color);
        EXPECT_EQ(f->file_date_label_->caption(), "text");
    }
    EXPECT_TRUE(f->file_date_label_->bold);
}

// The first dump of the list is valid and the second is faulty. The stage must find the fault
// before it loads the first one.
TEST(ImportDialog, LoadListFaultsEndTheStageWithFalse) {
    struct Case {
        // An empty string already stands for an empty file, so a missing file needs a marker of
        // its own.
        std::string name, content;  // the second dump's content; "-" for no file
        std::string expected;       // a log line's text
    };
    const std::vector<Case> cases{
        {"empty", "", "Файл базы данных не содержит информации."},
        {"missing", "-", "Файл не найден:"},
    };
    for (const auto& c : cases) {
        World w;
        w.dir.Write("dumps/lib.a.sql", "CREATE TABLE a (x int);\n");
        if (c.content != "-") w.dir.Write("dumps/lib.b.sql", c.content);
        // Nothing is published here, so the settings are written by hand: downloading is off, and
        // the table list names the two dumps, with the valid one first.
        w.dir.Write("lib.ini",
                    "[ImportForm]\r\nDownload=0\r\n[Net]\r\ngetdatadb=0\r\n"
                    "[main]\r\nsqlpath=" +
                        w.dir.str() +
                        "dumps/\r\n[Tables]\r\nlib.a.sql=lib.a.sql.gz\r\n"
                        "lib.b.sql=lib.b.sql.gz\r\n");
        auto f = w.Dialog(true);
        EXPECT_EQ(w.AutoRun(f), ui::mrCancel) << c.name;
        const std::string log = Log(*f);
        EXPECT_NE(log.find(c.expected), std::string::npos) << c.name << log;
        EXPECT_NE(log.find("Ошибка импорта базы. База обновлена не будет."), std::string::npos);
        // Nothing was loaded.
        EXPECT_EQ(w.Scalar("select count(*) from information_schema.tables where "
                           "table_schema='" +
                           w.db.name() + "' and table_name='a'"),
                  "0")
            << c.name;
        EXPECT_EQ(w.Messages().back(), plug::import::kMsgImportFailed);
    }
}

TEST(ImportDialog, AFailingDumpIsLoggedOnceNotBoxed) {
    World w;
    // Rows that do not fit the dump's own table: the first ends the file.
    std::string script = "CREATE TABLE bad (x int);\n";
    // Each row has two values for a table of one column. There are 130 such statements, so a
    // loader that went on after the first error would log many lines instead of one.
    for (int i = 0; i < 130; ++i)
        script += "INSERT INTO bad VALUES (" + std::to_string(i) + "," + std::to_string(i) + ");\n";
    w.dir.Write("dumps/lib.bad.sql", script);
    w.dir.Write("lib.ini",
                "[ImportForm]\r\nDownload=0\r\n[Net]\r\ngetdatadb=0\r\n[main]\r\n"
                "sqlpath=" +
                    w.dir.str() + "dumps/\r\n[Tables]\r\nlib.bad.sql=lib.bad.sql.gz\r\n");
    auto f = w.Dialog(true);
    EXPECT_EQ(w.AutoRun(f), ui::mrCancel);
    EXPECT_TRUE(w.view->message_boxes().empty());
    size_t errors = 0;
    // The text is taken from the import's own table of messages, so a change of wording doesn't
    // break the count.
    const std::string why = plug::import::ImportTexts{}[plug::import::ImportText::kWhyColumnCount];
    for (const auto& line : f->log_memo_->lines())
        if (line.find(why) != std::string::npos) ++errors;
    EXPECT_EQ(errors, 1u) << Log(*f);
    // CREATE TABLE is on the first line and the first INSERT on the second, hence the 2.
    EXPECT_NE(Log(*f).find("lib.bad.sql, 2: "), std::string::npos) << Log(*f);
    // The query also shows that CREATE TABLE did run: the table is there, but none of the rows
    // went in.
    EXPECT_EQ(w.Scalar("select count(*) from bad"), "0");
}

TEST(ImportDialog, CancelWaitsForTheStageAndNeverNests) {
    World w;
    w.Publish(20, false);
    auto f = w.Dialog(true);
    // Clicks that reach the dialog while the run pumps: the first cancels, the
    // second, still within the cancelled run, can neither start another run
    // nor change anything.
    w.view->on_send = [&](const ui::SentMessage& m) -> std::intptr_t {
        // The clicks are queued, not carried out here, so they reach the dialog later, when the
        // run handles its waiting events.
        if (m.msg == plug::import::kMsgImportStart)
            w.view->Queue("~click BtnStart; ~click BtnStart");
        return 0;
    };
    EXPECT_EQ(w.AutoRun(f), ui::mrCancel);
    EXPECT_EQ(f->exit_button_->modal_result, ui::mrCancel);
    // While the stage winds down the dialog is cancelling: the second click
    // met a disabled button.
    ASSERT_EQ(w.view->errors().size(), 1u);
    EXPECT_EQ(w.view->errors()[0], "BtnStart is disabled or hidden");
    EXPECT_EQ(w.Messages(), (std::vector<unsigned>{plug::import::kMsgImportStart,
                                                   plug::import::kMsgImportCancelled}));
    // Once the cancelled run has ended, the dialog must be ready for another start, with the
    // button enabled and its first caption back.
    EXPECT_FALSE(f->running);
    EXPECT_TRUE(f->start_button_->enabled());
    EXPECT_EQ(f->start_button_->caption(), "Начать");
    EXPECT_EQ(w.Count("select count(*) from svbook"), 0);
}

TEST(ImportDialog, ServerGoneDuringTheLoadIsAClearFailure) {
    World w;
    w.Publish(20, false);
    auto f = w.Dialog(true);
    // The dialog's connection is killed as the run starts.
    const auto server = testing_support::TestServer();
    w.view->on_send = [&](const ui::SentMessage& m) -> std::intptr_t {
        // The thread id is read when the start message is sent, by which time the connection is
        // open. The zero delay and join() make sure the kill has been issued before the run goes
        // on to use the connection.
        if (m.msg == plug::import::kMsgImportStart)
            testing_support::KillConnectionLater(server, f->db()->ThreadId(),
                                                 std::chrono::milliseconds(0))
                .join();
        return 0;
    };
    EXPECT_EQ(w.AutoRun(f), ui::mrCancel);
    EXPECT_NE(Log(*f).find("Ошибка импорта базы. База обновлена не будет."), std::string::npos)
        << Log(*f);
    EXPECT_EQ(w.Messages().back(), plug::import::kMsgImportFailed);
}

TEST(ImportDialog, TruncatedDumpKeepsTheCatalogue) {
    World w;
    w.Publish(20, false);
    {
        auto f = w.Dialog(true);
        ASSERT_EQ(w.AutoRun(f), ui::mrOk) << Log(*f);
    }
    const std::string books = w.Scalar("select count(*) from svbook");
    // The second set has a different number of books, so an unchanged count shows that the old
    // catalogue is still in place.
    w.Publish(40, false, 9);
    const std::string gz = w.site + "lib.libavtor.sql.gz";
    // Half of a gzip file ends in the middle of its compressed data. The download itself succeeds,
    // and the fault comes to light at the unpacking.
    fs::resize_file(gz, fs::file_size(gz) / 2);
    auto f = w.Dialog(true);
    EXPECT_EQ(w.AutoRun(f), ui::mrCancel);
    EXPECT_NE(Log(*f).find("Ошибка распаковки. База обновлена не будет."), std::string::npos)
        << Log(*f);
    EXPECT_EQ(w.Scalar("select count(*) from svbook"), books);
}

TEST(ImportDialog, StaleOldAliasDumpNeverReplacesTheDownload) {
    World w;
    w.Publish(30, true);
    // The import uses this name itself to put the downloaded alias dump aside. A file already
    // there must not be the one that is moved back at the end.
    w.dir.Write("dumps/lib.libavtoraliase.sql.old", "-- stale\n");
    auto f = w.Dialog(true);
    ASSERT_EQ(w.AutoRun(f), ui::mrOk) << Log(*f);
    const std::string dump = ReadAll(w.dir.path() / "dumps" / "lib.libavtoraliase.sql");
    // The planted file has just a comment, so finding CREATE TABLE proves that the dump in place
    // is the downloaded one.
    EXPECT_NE(dump.find("CREATE TABLE `libavtoraliase`"), std::string::npos);
    EXPECT_FALSE(platform::FileExists(w.dir.str() + "dumps/lib.libavtoraliase.sql.old"));
}

TEST(ImportDialog, CriterionRunsAloneAndLogNamesAreUnique) {
    World w;
    w.Publish(20, false);
    // The first criterion closes the bracket and appends further statements. It must select
    // nothing and leave svrating alone, and the normal criterion after it must still run.
    w.db.Exec(
        "insert into svnewsname (critname, critsql) values "
        "('Стопка', '1=1); drop table svrating; select (1'), ('Все', '1=1')");
    auto f = w.Dialog(true);
    ASSERT_EQ(w.AutoRun(f), ui::mrOk) << Log(*f);
    EXPECT_NE(Log(*f).find("Критерий  Стопка ...0 записей"), std::string::npos) << Log(*f);
    EXPECT_EQ(w.Scalar("select count(*) from svrating"), "0");  // the table is still there
    // All books are new in a first import and '1=1' matches each of them, so svnews has as many
    // rows as svbook when the first criterion adds none.
    EXPECT_EQ(w.Count("select count(*) from svnews"), w.Count("select count(*) from svbook"));
    // A second log file of the same second gets a name of its own.
    const std::string again = plug::import::ImportLogFileName(w.dir.str(), w.db.name());
    // Creating a file under the proposed name makes it taken, so the next call has to propose
    // another, even within the same second.
    w.dir.Write(fs::path(again).filename().string(), "x");
    EXPECT_NE(plug::import::ImportLogFileName(w.dir.str(), w.db.name()), again);
}

TEST(ImportLoader, HeaderPatchOnTheBytesAndTheStatementLimit) {
    testing_support::TempDir dir;
    // Holds both things the patch changes: the nullable timestamp definition and the index type.
    const std::string head =
        "CREATE TABLE t (\n  `Modified` timestamp NULL DEFAULT NULL ON UPDATE CURRENT_TIMESTAMP,\n"
        "  KEY `k` (`x`) USING BTREE\n);\n";
    std::string region = head;
    plug::import::PatchDumpHeader(region);
    // The patch works in place and must keep the length, or the bytes read after the region would
    // shift against the file.
    EXPECT_EQ(region.size(), head.size());
    EXPECT_EQ(region.find("USING BTREE"), std::string::npos);
    // The old definition "NULL DEFAULT NULL ON UPDATE CURRENT_TIMESTAMP" has 45 characters and the
    // new one 38, so 7 spaces fill the rest. They come after the comma.
    EXPECT_NE(region.find("NOT NULL DEFAULT '2009-11-29 05:00:00',       \n"), std::string::npos);
    // Past the region nothing is patched; the file itself is never written.
    const std::string text = head + std::string(plug::import::kPatchRegion, ' ') + "USING BTREE;";
    const std::string file = dir.Write("d.sql", text);
    {
        plug::import::PatchedFileSource src(file, true, 0);
        // Ten spare bytes let the loop end on a read that returns 0 at the end of the file, not on
        // a full buffer. They would also show any bytes the source added.
        std::string got(text.size() + 10, '\0');
        size_t n = 0;
        while (size_t r = src.Read(got.data() + n, got.size() - n)) n += r;
        got.resize(n);
        // Reading through the source must give the same header as patching the bytes directly.
        EXPECT_EQ(got.substr(0, region.size()), region);
        EXPECT_TRUE(got.ends_with("USING BTREE;"));
    }
    EXPECT_EQ(ReadAll(file), text);
    // A statement longer than the limit ends the reading instead of growing.
    const std::string big = dir.Write("big.sql", "SELECT '" + std::string(1 << 20, 'x') + "';\n");
    plug::import::PatchedFileSource src(big, false, 64 * 1024);
    plug::catalogue::StatementReader reader(src);
    EXPECT_THROW(reader.Next(), std::runtime_error);
}

}  // namespace
