// The scan on real folders and the private server: each naming scheme found and
// missed, each identification rule, the sample collection in full, hostile and
// empty names, marks without a date, a stop, a link killed mid-scan, two
// libraries at once, and folders and names the walk passes over.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs.h"
#include "platform/text.h"
#include "plug/actual/apply.h"
#include "plug/catalogue/sql_escape.h"
#include "plug/locate/locate.h"
#include "standin/sample/collection.h"
#include "standin/sample/collection_zip.h"
#include "tests/actual/fixture.h"

namespace actual_test {
namespace {

using Outcome = plug::run::Outcome::Kind;
constexpr char kSep = platform::kPathDelim;

const std::string kMd5 = "0123456789abcdef0123456789abcdef";

// One book, one file, one set of formats: whether the scan finds the file.
struct PresenceCase {
    const char* what;
    std::string formats;
    Book book;
    std::string file;  // relative to the collection; "zip:" + name = entry of a range archive
    bool present;
};

class MissingHalf : public ::testing::TestWithParam<PresenceCase> {};

TEST_P(MissingHalf, FindsOrMissesTheFile) {
    const PresenceCase& c = GetParam();
    Library lib;
    lib.WriteSettings(c.formats);
    lib.AddBook(c.book);
    lib.Mark(c.book.id);
    if (c.file.rfind("zip:", 0) == 0)
        sample::WriteZip(lib.coll + "fb2-000100-000200.zip",
                         {{.name = c.file.substr(4), .data = "x"}});
    else
        lib.File(c.file);
    ScanLog log;
    auto r = lib.Scan(true, false, &log);
    EXPECT_EQ(r.outcome.kind, Outcome::kDone) << log.All();
    EXPECT_EQ(r.marked_books, 1);
    EXPECT_EQ(lib.Actual(), c.present ? std::vector<std::string>{}
                                      : std::vector<std::string>{std::to_string(c.book.id) + "|1"})
        << c.what;
}

std::string Tree(const std::string& md5) {
    return md5.substr(0, 2) + kSep + md5.substr(2, 2) + kSep + md5 + ".zip";
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, MissingHalf,
    ::testing::Values(
        PresenceCase{"1 found", "100000000", {101, "n", kMd5}, "101.fb2", true},
        PresenceCase{"1 missed", "100000000", {101, "n", kMd5}, "1010.fb2", false},
        PresenceCase{"2 found", "010000000", {102, "n", kMd5}, "102 Author - T.fb2", true},
        PresenceCase{"2 missed", "010000000", {102, "n", kMd5}, "102Author.fb2", false},
        PresenceCase{"3 found", "001000000", {103, "n", kMd5}, "T.103.fb2", true},
        PresenceCase{"3 missed", "001000000", {103, "n", kMd5}, "T103.fb2", false},
        PresenceCase{"4 found", "000100000", {104, "Some_Name", kMd5}, "x Some_Name.fb2.zip", true},
        PresenceCase{"4 missed", "000100000", {104, "Some_Name", kMd5}, "Some_Name", false},
        PresenceCase{"5 found", "000010000", {105, "Exact.fb2", kMd5}, "EXACT.FB2", true},
        PresenceCase{"5 missed", "000010000", {105, "Exact.fb2", kMd5}, "Exact.fb2.bak", false},
        PresenceCase{"6 found", "000001000", {106, "n", kMd5}, kMd5 + ".fb2.zip", true},
        PresenceCase{"6 missed", "000001000", {106, "n", kMd5}, kMd5.substr(1) + ".zip", false},
        // The lookups find the shortened digest anywhere in the name.
        PresenceCase{
            "7 found", "000000100", {107, "n", kMd5}, "book_" + kMd5.substr(6) + ".fb2", true},
        PresenceCase{
            "7 missed", "000000100", {107, "n", kMd5}, "book_" + kMd5.substr(7) + ".fb2", false},
        PresenceCase{"8 found", "000000010", {108, "n", kMd5}, Tree(kMd5), true},
        PresenceCase{"8 missed",
                     "000000010",
                     {108, "n", kMd5},
                     "ab" + std::string(1, kSep) + kMd5 + ".zip",
                     false},
        // The tree is probed whenever format 8 is on, not only when it is the only one.
        PresenceCase{"8 with others", "100000010", {108, "n", kMd5}, Tree(kMd5), true},
        // Books in multi-book archives are looked for as the archive lookups do.
        PresenceCase{"9 found", "100000001", {150, "150", kMd5}, "zip:150.fb2", true},
        PresenceCase{"9 missed", "100000001", {150, "150", kMd5}, "zip:151.fb2", false},
        PresenceCase{"9 off", "100000000", {150, "150", kMd5}, "zip:150.fb2", false},
        // A test built from an empty catalogue value finds nothing.
        PresenceCase{"empty md5", "000001100", {109, "n", ""}, "anything.fb2", false},
        PresenceCase{"empty file name", "000110000", {110, "", kMd5}, ".fb2", false},
        PresenceCase{"empty md5 tree", "000000010", {111, "n", ""}, "x.zip", false},
        // Mask characters of a catalogue value act as the lookups' masks.
        PresenceCase{"mask in name", "000100000", {112, "Vol*", kMd5}, "Volume 2.fb2", true}),
    [](const ::testing::TestParamInfo<PresenceCase>& i) {
        std::string n;
        for (const char* c = i.param.what; *c; ++c) n += std::isalnum(*c) ? *c : '_';
        return n;
    });

// A range archive's entry named as the archivers store a Cyrillic name: the
// marked book is found in it whichever way.
TEST(MissingHalf, RangeArchiveEntriesAsTheArchiversStoreThem) {
    const std::string name = "Пушкин - Метель", file = name + ".fb2";
    auto entry_of = [](std::string stored, bool mark, std::optional<std::string> unicode_path) {
        sample::RawEntry e;
        e.name = std::move(stored);
        e.data = "x";
        e.utf8_mark = mark;
        e.unicode_path = std::move(unicode_path);
        return e;
    };
    const sample::RawEntry entries[] = {
        entry_of(platform::EncodeCodePage(file, 866), false, std::nullopt),
        entry_of(file, false, std::nullopt),
        entry_of(file, true, std::nullopt),
        entry_of(platform::EncodeCodePage(file, 1251), false, file),
    };
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.name);
        Library lib;
        lib.WriteSettings("100000001");
        lib.AddBook({150, name, kMd5});
        lib.Mark(150);
        sample::WriteRawZip(lib.coll + "fb2-000100-000200.zip", {entry});
        ScanLog log;
        EXPECT_EQ(lib.Scan(true, false, &log).outcome.kind, Outcome::kDone) << log.All();
        EXPECT_EQ(lib.Actual(), std::vector<std::string>{}) << log.All();
    }
}

// Files of unmarked books, one per identification rule, and the files no rule knows.
TEST(NewHalf, EachRuleIdentifiesItsFile) {
    Library lib;
    const std::string m1 = "11111111111111111111111111111111",
                      m5 = "55555555555555555555555555555555",
                      m6 = "66666666666666666666666666666666";
    lib.AddBook({1, "one", m1});
    lib.AddBook({201, "a", ""});
    lib.AddBook({202, "b", ""});
    lib.AddBook({203, "c", ""});
    lib.AddBook({204, "d", ""});
    lib.AddBook({3, "Exact Name.fb2", ""});
    lib.AddBook({4, "Stem", ""});
    lib.AddBook({40, "Stem2", ""});
    lib.AddBook({5, "x", m5});
    lib.AddBook({6, "y", m6});
    // Two books of one file name: the lowest id is taken.
    lib.AddBook({71, "Twin", ""});
    lib.AddBook({70, "twin", ""});
    lib.AddBook({8, "marked", ""});
    lib.Mark(8, std::nullopt);  // a mark without a date is a mark
    lib.File(Tree(m1));
    lib.File("201.fb2");
    lib.File("202 Author - Title.fb2");
    lib.File("Title.203.fb2");
    lib.File("204.zip");
    lib.File("Exact Name.fb2");
    lib.File("Stem.fb2");
    lib.File("Stem2.fb2.zip");
    lib.File(m5 + ".fb2.zip");
    lib.File(m6.substr(6) + ".fb2");
    lib.File("Twin.fb2");
    lib.File("marked.fb2");
    lib.File("f.fb2.000001-000100.zip");  // a multi-book archive: passed over
    lib.File("nothing.txt");
    ScanLog log;
    auto r = lib.Scan(false, true, &log);
    ASSERT_EQ(r.outcome.kind, Outcome::kDone) << log.All();
    EXPECT_EQ(lib.Actual(), (std::vector<std::string>{"1|2", "201|2", "202|2", "203|2", "204|2",
                                                      "3|2", "40|2", "4|2", "5|2", "6|2", "70|2"}));
    EXPECT_EQ(r.identified, 12);
    EXPECT_EQ(r.unidentified, std::vector<std::string>{lib.coll + "nothing.txt"});
    EXPECT_TRUE(log.Has("Найдено уникальных книг: 12")) << log.All();
    EXPECT_TRUE(log.Has("Найдено новых книг: 11"));
    EXPECT_TRUE(log.Has("Найдено неопознанных книг: 1."));
    EXPECT_EQ(log.lines.back(),
              "Для удаления несоответствий нажмите кнопку \"Актуализировать базу\".");
    // Each rule only when its format is on.
    lib.WriteSettings("000010000");
    lib.Scan(false, true);
    EXPECT_EQ(lib.Actual(), std::vector<std::string>{"3|2"});
}

// Names that reach the queries: quotes, back-slashes, back-quotes and the LIKE
// wildcards are plain characters of a name.
TEST(NewHalf, HostileNamesAreOnlyNames) {
    Library lib;
    lib.WriteSettings("111111111");
    const std::vector<std::string> names = {"a\"b",   "it's",     "back\\slash",
                                            "tick`x", "per%cent", "under_score"};
    int64_t id = 10;
    for (const auto& n : names) lib.AddBook({id++, n, "", "fb2", "T \"q\" 'x' \\ /", "A'\"\\"});
    lib.AddBook({30, "abc", "abcdefabcdefabcdefabcdefabcdefab"});
    lib.AddBook({31, "xyz", "abcdefabcdefabcdefabcdefabcdefac"});
    for (const auto& n : names) lib.File(n + ".fb2");
    // Wildcards that would match every book if they reached LIKE as such.
    lib.File("a%c.fb2");
    lib.File(std::string(32, '_') + ".fb2");
    lib.File(std::string(32, '%') + ".zip");
    lib.File(std::string(2, '_') + kSep + std::string(2, '_') + kSep + std::string(32, '_') +
             ".zip");
    ScanLog log;
    auto r = lib.Scan(false, true, &log);
    ASSERT_EQ(r.outcome.kind, Outcome::kDone) << log.All();
    EXPECT_EQ(lib.Actual(),
              (std::vector<std::string>{"10|2", "11|2", "12|2", "13|2", "14|2", "15|2"}));
    EXPECT_EQ(r.unidentified.size(), 4u);
    // Titles and authors reach svactual unchanged.
    EXPECT_EQ(lib.Scalar("SELECT CONCAT(title, '#', author) FROM " + lib.T("svactual") +
                         " WHERE bookid=11"),
              "T \"q\" 'x' \\ /#A'\"\\");
    EXPECT_EQ(lib.Scalar("SELECT filename FROM " + lib.T("svactual") + " WHERE bookid=12"),
              "back\\slash");
}

// The sample collection of every scheme: all marked books are found, and with
// no marks every single-book file is a new book.
TEST(Scan, SampleCollectionInFull) {
    Library lib;
    auto books = sample::MakeCollection({.root = lib.coll,
                                         .single_books = 48,
                                         .first_id = 1000,
                                         .files_per_folder = 20,
                                         .archives = 2,
                                         .per_archive = 5,
                                         .first_archive_id = 100001});
    for (const auto& b : books) lib.AddBook({b.id, b.file_name, b.md5, b.ext});
    for (const auto& b : books) lib.Mark(b.id);
    lib.AddBook({9, "gone", kMd5});
    lib.Mark(9);
    lib.Mark(999999);  // a mark of a book not in the catalogue
    ScanLog log;
    auto r = lib.Scan(true, true, &log);
    ASSERT_EQ(r.outcome.kind, Outcome::kDone) << log.All();
    EXPECT_EQ(lib.Actual(), std::vector<std::string>{"9|1"});
    EXPECT_EQ(r.marks, static_cast<int64_t>(books.size()) + 2);
    EXPECT_EQ(r.marks_without_book, 1);
    EXPECT_TRUE(log.Has("Отсутствует информация о книгах: 1"));
    // The lookups agree on each book.
    for (const auto& b : books) {
        std::string arc, fbd, name;
        if (b.scheme == sample::Scheme::kRange)
            plug::locate::FindFromArc(std::to_string(b.id), b.file_name, b.ext, lib.ini, arc, fbd,
                                      name);
        else
            plug::locate::FindFromLocalFile(std::to_string(b.id), b.md5, b.file_name, lib.ini, arc,
                                            fbd, name);
        EXPECT_FALSE(arc.empty() && name.empty()) << b.id;
    }

    lib.Exec("DELETE FROM " + lib.T("svdownloaddata"));
    r = lib.Scan(true, true, &log);
    std::vector<std::string> expected;
    for (const auto& b : books)
        if (b.scheme != sample::Scheme::kRange && b.scheme != sample::Scheme::kCutMd5)
            expected.push_back(std::to_string(b.id) + "|2");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lib.Actual(), expected);
    // book_<cut md5>.fb2 names no rule of the new-book half knows, and an
    // archive named "fb2-<range>.zip" is no multi-book archive to the scan.
    EXPECT_EQ(r.unidentified.size(), 7u);
}

TEST(Scan, BothHalvesClearedOnlyEmptiesTheList) {
    Library lib;
    lib.Exec("INSERT INTO " + lib.T("svactual") + " VALUES (1,'fb2','a','t','f','',1)");
    ScanLog log;
    auto r = lib.Scan(false, false, &log);
    EXPECT_EQ(r.outcome.kind, Outcome::kDone);
    EXPECT_TRUE(lib.Actual().empty());
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"Найдено несоответствий: 0", "Сканирование завершено.",
                                        "Расхождений не найдено."}));
}

TEST(Scan, StopInEitherHalf) {
    Library lib;
    for (int64_t id = 1; id <= 600; ++id) {
        lib.AddBook({id, "n" + std::to_string(id), ""});
        lib.Mark(id);
    }
    lib.AddBook({1000, "new", ""});
    lib.File("1000.fb2");
    // Stopped at once in the missing half: nothing is listed, the new half ends at once.
    ScanLog log;
    log.stop = true;
    auto r = lib.Scan(true, true, &log);
    EXPECT_EQ(r.outcome.kind, Outcome::kCancelled);
    EXPECT_TRUE(log.Has("Поиск прерван.")) << log.All();
    EXPECT_TRUE(lib.Actual().empty());
    EXPECT_EQ(r.identified, 0);
    EXPECT_TRUE(log.Has("Сканирование завершено."));
    // Stopped once the missing half's bar has moved: the books checked so far stay listed.
    ScanLog later;
    later.on_pump = [&] { later.stop = later.progress > 0; };
    r = lib.Scan(true, false, &later);
    EXPECT_EQ(r.outcome.kind, Outcome::kCancelled);
    EXPECT_GT(lib.Actual().size(), 0u);
    EXPECT_LT(lib.Actual().size(), 600u);
    // Stopped while identifying: the files met so far are identified, and the
    // matching ends before its first row.
    for (int64_t id = 2000; id < 2300; ++id) {
        lib.AddBook({id, "x" + std::to_string(id), ""});
        lib.File(std::to_string(id) + ".fb2");
    }
    ScanLog in_new;
    in_new.on_pump = [&] { in_new.stop = in_new.progress > 0; };
    r = lib.Scan(false, true, &in_new);
    EXPECT_EQ(r.outcome.kind, Outcome::kCancelled);
    EXPECT_GT(r.identified, 0);
    EXPECT_EQ(in_new.lines.back(), "Сканирование прервано пользователем.") << in_new.All();
    EXPECT_TRUE(lib.Actual().empty());
    // Stopped while the folders are read (the walk asks every 64 entries): the
    // same end, never a scan that reports no mismatches.
    ScanLog in_walk;
    in_walk.on_pump = [&] { in_walk.stop = in_walk.pumps >= 2; };
    r = lib.Scan(false, true, &in_walk);
    EXPECT_EQ(r.outcome.kind, Outcome::kCancelled);
    EXPECT_EQ(in_walk.lines.back(), "Сканирование прервано пользователем.") << in_walk.All();
    EXPECT_FALSE(in_walk.Has("Расхождений не найдено.")) << in_walk.All();
    EXPECT_TRUE(lib.Actual().empty());
}

// A link killed in the middle: the scan ends with the error, the previous result stays.
TEST(Scan, LinkKilledMidScan) {
    Library lib;
    lib.AddBook({1, "a", ""});
    lib.Mark(1);
    lib.Exec("INSERT INTO " + lib.T("svactual") + " VALUES (77,'fb2','a','t','f','',1)");
    for (int i = 0; i < 300; ++i) lib.File("f" + std::to_string(i) + ".txt");
    Connection scan_conn(lib.db.settings());
    scan_conn.Open();
    ScanLog log;
    log.on_pump = [&] {
        if (log.pumps != 2) return;
        Connection admin(testing_support::TestServer());
        admin.Exec("KILL CONNECTION " + plug::catalogue::SqlInt(int64_t(scan_conn.ThreadId())));
    };
    auto o = lib.Options();
    auto r = RunScan(scan_conn, o, log);
    EXPECT_EQ(r.outcome.kind, Outcome::kFailed);
    EXPECT_FALSE(r.outcome.message.empty());
    EXPECT_TRUE(log.lines.back().find("Ошибка: ") != std::string::npos) << log.All();
    EXPECT_FALSE(log.Has("Расхождений не найдено."));
    EXPECT_EQ(lib.Actual(), std::vector<std::string>{"77|1"});
}

// Two libraries at once: each scan's working tables belong to its connection.
TEST(Scan, TwoLibrariesAtOnce) {
    Library a, b;
    a.AddBook({1, "one", ""});
    a.File("1.fb2");
    b.AddBook({2, "two", ""});
    b.File("2.fb2");
    for (int i = 0; i < 300; ++i) a.File("x" + std::to_string(i) + ".txt");
    ScanLog log;
    bool ran = false;
    log.on_pump = [&] {
        if (ran) return;
        ran = true;
        ScanLog inner;
        EXPECT_EQ(b.Scan(true, true, &inner).outcome.kind, Outcome::kDone) << inner.All();
    };
    Connection conn(a.db.settings());
    conn.Open();
    auto o = a.Options();
    EXPECT_EQ(RunScan(conn, o, log).outcome.kind, Outcome::kDone) << log.All();
    EXPECT_TRUE(ran);
    EXPECT_EQ(a.Actual(), std::vector<std::string>{"1|2"});
    EXPECT_EQ(b.Actual(), std::vector<std::string>{"2|2"});
    for (Library* l : {&a, &b})
        EXPECT_EQ(l->Scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=" +
                            plug::catalogue::SqlString(l->conn(), l->db.name()) +
                            " AND TABLE_NAME LIKE 'tmpactual%'"),
                  "0");
}

// A folder that cannot be read, a name that is not text and a link loop are
// logged or passed over; the rest of the collection is scanned.
TEST(Scan, WalkPassesOverWhatItCannotRead) {
    Library lib;
    lib.WriteSettings("111111111", "", {lib.dir.str() + "no-such-folder"});
    lib.AddBook({1, "one", ""});
    lib.File("1.fb2");
    lib.File("sub" + std::string(1, kSep) + "keep.txt");
    ASSERT_EQ(symlink("..", (lib.coll + "sub" + kSep + "loop").c_str()), 0);
    const std::string bad = lib.coll + "bad\xff\xfe.fb2";
    FILE* f = std::fopen(bad.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fclose(f);
    ScanLog log;
    auto r = lib.Scan(false, true, &log);
    ASSERT_EQ(r.outcome.kind, Outcome::kDone) << log.All();
    EXPECT_EQ(lib.Actual(), std::vector<std::string>{"1|2"});
    EXPECT_EQ(r.unidentified, std::vector<std::string>{lib.coll + "sub" + kSep + "keep.txt"});
    EXPECT_TRUE(log.Has("no-such-folder")) << log.All();
    EXPECT_TRUE(log.Has("bad\xEF\xBF\xBD\xEF\xBF\xBD.fb2")) << log.All();
}

// A folder joined to the collection by a link is walked; a folder that cannot
// be read (an absent root, a link whose target is gone) hides no mark: no book
// is called missing, the log and the status say why, new books are still
// listed, and the apply keeps every mark.
TEST(Scan, LinkedFoldersAreWalkedAndUnreadableOnesHideNoMark) {
    Library lib;
    const std::string other = lib.dir.str() + "other" + kSep + "real" + kSep;
    std::filesystem::create_directories(other);
    std::FILE* f = std::fopen((other + "102.fb2").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fclose(f);
    ASSERT_EQ(symlink(other.c_str(), (lib.coll + "linked").c_str()), 0);
    for (int64_t id : {101, 102, 103}) lib.AddBook({id, "n" + std::to_string(id), ""});
    lib.Mark(101);  // its file is nowhere
    lib.Mark(102);  // behind the link
    lib.File("103.fb2");
    ScanLog log;
    auto r = lib.Scan(true, true, &log);
    ASSERT_EQ(r.outcome.kind, Outcome::kDone) << log.All();
    EXPECT_EQ(lib.Actual(), (std::vector<std::string>{"101|1", "103|2"})) << log.All();

    struct Keep : testing_support::RecordingReport<act::ApplyReport> {
        bool AskRemoveOrphans() override { return false; }
    };
    const auto marks = [&] { return lib.Rows("SELECT bookid FROM " + lib.T("svdownloaddata")); };
    // A link whose target is gone, then a root that is absent.
    ASSERT_EQ(symlink((lib.dir.str() + "unplugged").c_str(), (lib.coll + "offline").c_str()), 0);
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            ASSERT_EQ(unlink((lib.coll + "offline").c_str()), 0);
            lib.WriteSettings("111111111", "", {lib.dir.str() + "drive-not-plugged-in"});
        }
        ScanLog blind;
        r = lib.Scan(true, true, &blind);
        ASSERT_EQ(r.outcome.kind, Outcome::kDone) << blind.All();
        EXPECT_EQ(lib.Actual(), std::vector<std::string>{"103|2"}) << blind.All();
        EXPECT_EQ(r.missing, 0);
        EXPECT_TRUE(blind.Has("Папка коллекции недоступна, отсутствующие книги не определялись: " +
                              (round == 0 ? lib.coll + "offline" : lib.dir.str() + "drive-not")))
            << blind.All();
        Keep keep;
        EXPECT_TRUE(act::RunApply({lib.conn(), lib.db.name(), {true, true}, DefaultTexts()}, keep,
                                  keep.cancel)
                        .done())
            << keep.All();
        EXPECT_EQ(marks(), (std::vector<std::string>{"101", "102", "103"}));
        lib.Exec("DELETE FROM " + lib.T("svdownloaddata") + " WHERE bookid=103");
    }
}

// The checksum tree reached only through a link to a folder the walk has
// entered already (here the collection itself): the walk passes the link over,
// yet the archive is there for the lookups.
TEST(Scan, ChecksumTreeThroughALinkToAFolderMetBefore) {
    Library lib;
    lib.WriteSettings("000000010");
    lib.AddBook({108, "n", kMd5});
    lib.Mark(108);
    lib.AddBook({109, "m", "01239999999999999999999999999999"});
    lib.Mark(109);  // its archive is nowhere
    // coll/01/23/<md5>.zip is coll/23/<md5>.zip.
    lib.File(kMd5.substr(2, 2) + kSep + kMd5 + ".zip");
    ASSERT_EQ(symlink(lib.coll.c_str(), (lib.coll + kMd5.substr(0, 2)).c_str()), 0);
    ScanLog log;
    auto r = lib.Scan(true, false, &log);
    ASSERT_EQ(r.outcome.kind, Outcome::kDone) << log.All();
    EXPECT_EQ(lib.Actual(), std::vector<std::string>{"109|1"}) << log.All();
}

}  // namespace
}  // namespace actual_test
