// The lookups through the process-wide file index against the walk of every
// call (the index switched off): the same answers on randomised collections
// with random changes between calls, and every change seen by the next call.
#ifdef _WIN32
#include <windows.h>
#endif
#ifdef __linux__
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#endif
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/fs.h"
#include "platform/pump.h"
#include "platform/text.h"
#include "plug/locate/file_index.h"
#include "plug/misc/file_mask.h"
#include "plug/misc/find_files.h"
#include "tests/locate/fixture.h"

namespace locate_test {
namespace {

namespace fs = std::filesystem;
using plug::locate::SetFileIndexEnabled;

struct Answers {
    Where local;
    std::string extracted;
    Where arc;
    bool operator==(const Answers&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Answers& a) {
    return os << "local {" << a.local.arc << " | " << a.local.fbd << " | " << a.local.book
              << "} extracted {" << a.extracted << "} arc {" << a.arc.arc << " | " << a.arc.book
              << "}";
}

struct Query {
    std::string id, md5, file_name, ext = "fb2";
};

Answers Ask(const Library& lib, const Query& q, bool indexed) {
    SetFileIndexEnabled(indexed);
    Answers a;
    a.local = FindLocal(lib, q.id, q.md5, q.file_name);
    a.extracted = ExtractLocal(lib, q.id, q.md5, q.file_name, lib.Path("out/"));
    a.arc = FindArc(lib, q.id, q.file_name, q.ext);
    SetFileIndexEnabled(true);
    return a;
}

// Sets a folder's change time an hour back (plus `shift` seconds): old
// enough for its stamp alone to tell the index of a later change.
void Age(const std::string& path, int shift = 0) {
    std::error_code ec;
    fs::last_write_time(
        platform::ToPath(path),
        fs::file_time_type::clock::now() - std::chrono::hours(1) + std::chrono::seconds(shift), ec);
}

const char* const kHex = "0123456789abcdef";

// A random collection and random changes to it, with the queries that find
// (or nearly find) its books.
class World {
  public:
    World(Library& lib, unsigned seed) : lib_(lib), rng_(seed) {}

    std::string RandomMd5() {
        std::string m;
        for (int i = 0; i < 32; ++i) m += kHex[rng_() % 16];
        return m;
    }
    int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

    // A file under one of the book naming schemes (or none), of a book
    // whose query is remembered.
    std::string NewName() {
        Query q;
        q.id = std::to_string(1000 + Pick(60));
        q.md5 = RandomMd5();
        q.file_name = std::vector<std::string>{"Книга", "MyBook", "Title", "Война и мир",
                                               "a.b"}[static_cast<size_t>(Pick(5))] +
                      std::to_string(Pick(4));
        std::string name;
        switch (Pick(9)) {
            case 0:
                name = q.id + ".fb2";
                break;
            case 1:
                name = q.id + " Author - Title.FB2";
                break;
            case 2:
                name = "Author." + q.id + ".fb2";
                break;
            case 3:
                name = q.file_name + ".fb2";
                break;
            case 4:
                name = q.file_name;
                break;
            case 5:
                name = q.md5 + ".fb2";
                break;
            case 6:
                name = "Title_" + q.md5.substr(6) + ".txt";
                break;
            case 7:
                name = q.id + ".fbd";
                break;
            default:
                name = "other " + std::to_string(Pick(1000)) + ".txt";
                break;
        }
        queries_.push_back(q);
        return name;
    }

    std::string RandomFolder() {
        return folders_[static_cast<size_t>(Pick(static_cast<int>(folders_.size())))];
    }

    void Make() {
        for (const char* top : {"a/", "b/", "dl/"}) folders_.push_back(top);
        for (int i = 0; i < 12; ++i) {
            std::string f = RandomFolder() + "sub" + std::to_string(i) + "/";
            folders_.push_back(f);
        }
        for (const auto& f : folders_) fs::create_directories(platform::ToPath(lib_.Path(f)));
        for (int i = 0; i < 150; ++i) AddFile();
        for (int i = 0; i < 3; ++i) AddArchive();
        for (const auto& f : folders_) Age(lib_.Path(f));
    }

    void AddFile() {
        const std::string f = RandomFolder();
        lib_.File(f + NewName(), "book " + std::to_string(Pick(100000)));
        Touched(f);
    }

    void AddArchive() {
        const int lo = 1000 + Pick(50);
        const std::string f = RandomFolder();
        std::vector<sample::ZipEntry> entries;
        for (int id = lo; id < lo + 10; ++id) entries.push_back({std::to_string(id) + ".fb2", "x"});
        lib_.Zip(f + "fb2-" + std::to_string(lo) + "-" + std::to_string(lo + 9) + ".zip", entries);
        Touched(f);
    }

    // A random change of the collection; returns what it was.
    std::string Change() {
        auto files = Files();
        const int kind = Pick(9);
        if (files.empty() || kind == 0) {
            AddFile();
            return "a file added";
        }
        const std::string victim = files[static_cast<size_t>(Pick(static_cast<int>(files.size())))];
        const std::string folder = victim.substr(0, victim.rfind('/') + 1);
        std::error_code ec;
        switch (kind) {
            case 1:
                fs::remove(platform::ToPath(lib_.Path(victim)), ec);
                Touched(folder);
                return "removed " + victim;
            case 2: {
                const std::string to = RandomFolder() + NewName();
                fs::rename(platform::ToPath(lib_.Path(victim)), platform::ToPath(lib_.Path(to)),
                           ec);
                Touched(folder);
                Touched(to.substr(0, to.rfind('/') + 1));
                return "renamed " + victim + " to " + to;
            }
            case 3: {
                // Replaced in place by another file of the same name.
                lib_.File("tmp-new", "replaced");
                fs::rename(platform::ToPath(lib_.Path("tmp-new")),
                           platform::ToPath(lib_.Path(victim)), ec);
                Touched(folder);
                return "replaced " + victim;
            }
            case 4: {
                // A folder renamed (its files move with it).
                if (folders_.size() <= 3) return "nothing";
                const size_t i =
                    3 + static_cast<size_t>(Pick(static_cast<int>(folders_.size() - 3)));
                const std::string from = folders_[i];
                const std::string parent = from.substr(0, from.rfind('/', from.size() - 2) + 1);
                const std::string to = parent + "moved" + std::to_string(Pick(100000)) + "/";
                fs::rename(platform::ToPath(lib_.Path(from)), platform::ToPath(lib_.Path(to)), ec);
                for (auto& f : folders_)
                    if (f.rfind(from, 0) == 0) f = to + f.substr(from.size());
                Touched(parent);
                return "folder " + from + " renamed to " + to;
            }
            case 5: {
                // A folder made with files in it.
                const std::string f = RandomFolder() + "new" + std::to_string(Pick(100000)) + "/";
                fs::create_directories(platform::ToPath(lib_.Path(f)));
                folders_.push_back(f);
                for (int i = 0; i < 3; ++i) lib_.File(f + NewName(), "new");
                Touched(f.substr(0, f.rfind('/', f.size() - 2) + 1));
                return "folder " + f + " made";
            }
            case 6: {
                // A folder removed with everything in it.
                if (folders_.size() <= 3) return "nothing";
                const size_t i =
                    3 + static_cast<size_t>(Pick(static_cast<int>(folders_.size() - 3)));
                const std::string gone = folders_[i];
                fs::remove_all(platform::ToPath(lib_.Path(gone)), ec);
                std::erase_if(folders_,
                              [&](const std::string& f) { return f.rfind(gone, 0) == 0; });
                Touched(gone.substr(0, gone.rfind('/', gone.size() - 2) + 1));
                return "folder " + gone + " removed";
            }
            case 7:
                AddArchive();
                return "an archive added";
            default: {
                // A folder replaced by a link to another one.
                if (folders_.size() <= 3) return "nothing";
                const size_t i =
                    3 + static_cast<size_t>(Pick(static_cast<int>(folders_.size() - 3)));
                const std::string gone = folders_[i];
                const std::string target = "elsewhere" + std::to_string(Pick(100000)) + "/";
                lib_.File(target + NewName(), "behind a link");
                fs::remove_all(platform::ToPath(lib_.Path(gone)), ec);
                std::erase_if(folders_,
                              [&](const std::string& f) { return f.rfind(gone, 0) == 0; });
                std::string link = lib_.Path(gone);
                link.pop_back();
                fs::create_directory_symlink(platform::ToPath(lib_.Path(target)),
                                             platform::ToPath(link), ec);
                Touched(gone.substr(0, gone.rfind('/', gone.size() - 2) + 1));
                return "folder " + gone + " replaced by a link";
            }
        }
    }

    // Every file of the collection's folders, relative.
    std::vector<std::string> Files() const {
        std::vector<std::string> out;
        for (const char* top : {"a", "b", "dl"}) {
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(platform::ToPath(lib_.Path(top)), ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                if (it->is_regular_file() && !it->is_symlink())
                    out.push_back(top + std::string("/") +
                                  platform::FromPath(
                                      fs::relative(it->path(), platform::ToPath(lib_.Path(top)))));
        }
        return out;
    }

    Query RandomQuery() {
        Query q = queries_[static_cast<size_t>(Pick(static_cast<int>(queries_.size())))];
        if (Pick(8) == 0) q.id = std::to_string(9000 + Pick(10));  // not found
        if (Pick(4) == 0) q.ext = "FB2";
        return q;
    }

  private:
    // A changed folder's stamp: left as the change set it (recent), or set
    // back to another old time, so that the stamp alone must tell.
    void Touched(const std::string& folder) {
        if (Pick(2)) Age(lib_.Path(folder), Pick(1000) + 1);
    }

    Library& lib_;
    std::mt19937 rng_;
    std::vector<std::string> folders_;
    std::vector<Query> queries_;
};

// (Under Wine, through plug.dll, a smaller run.)
#ifdef _WIN32
constexpr int kCalls = 60;
const std::vector<unsigned> kSeeds = {1};
#else
constexpr int kCalls = 150;
const std::vector<unsigned> kSeeds = {1, 2, 3};
#endif

TEST(FileIndex, AnswersAsTheWalkThroughRandomChanges) {
    for (unsigned seed : kSeeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // dl first, a folder listed twice, one below another.
        Library lib({.dlpath = "dl/", .locations = {"a/", "b/", "a/", "a/sub0/"}});
        World world(lib, seed);
        world.Make();
        std::string last_change = "none";
        for (int call = 0; call < kCalls; ++call) {
            const Query q = world.RandomQuery();
            const Answers reference = Ask(lib, q, false);
            const Answers indexed = Ask(lib, q, true);
            ASSERT_EQ(indexed, reference)
                << "call " << call << " for book " << q.id << " / " << q.md5 << " / " << q.file_name
                << ", after: " << last_change;
            if (call % 2 == 0) last_change = world.Change();
        }
    }
}

// Each kind of change, made right after a call, is seen by the next one.
TEST(FileIndex, EveryChangeIsSeenByTheNextCall) {
    Library lib({.locations = {"lib/"}});
    lib.File("lib/x/12345.fb2", "first");
    lib.File("lib/y/other.txt", "other");
    auto book = [&] { return FindLocal(lib, "12345", "", "MyBook").book; };
    auto arc = [&] { return FindArc(lib, "500", "500", "fb2").arc; };
    EXPECT_EQ(book(), lib.Expand("{r}lib/x/12345.fb2"));

    fs::remove(platform::ToPath(lib.Path("lib/x/12345.fb2")));
    EXPECT_EQ(book(), "") << "a removed file";
    lib.File("lib/y/12345.fb2", "added");
    EXPECT_EQ(book(), lib.Expand("{r}lib/y/12345.fb2")) << "an added file";
    fs::rename(platform::ToPath(lib.Path("lib/y/12345.fb2")),
               platform::ToPath(lib.Path("lib/y/MyBook.fb2")));
    EXPECT_EQ(book(), lib.Expand("{r}lib/y/mybook.fb2")) << "a renamed file";
    fs::rename(platform::ToPath(lib.Path("lib/y")), platform::ToPath(lib.Path("lib/z")));
    EXPECT_EQ(book(), lib.Expand("{r}lib/z/mybook.fb2")) << "a renamed folder";

    // A folder replaced by a link to another folder (Wine makes no link: there
    // a folder of the same name takes its place).
    lib.File("elsewhere/12345.fb2", "behind the link");
    fs::remove_all(platform::ToPath(lib.Path("lib/z")));
#ifdef _WIN32
    fs::rename(platform::ToPath(lib.Path("elsewhere")), platform::ToPath(lib.Path("lib/z")));
    fs::create_directories(platform::ToPath(lib.Path("elsewhere")));
    lib.File("lib/z/12345.fb2", "behind the link");
#else
    fs::create_directory_symlink(platform::ToPath(lib.Path("elsewhere")),
                                 platform::ToPath(lib.Path("lib/z")));
#endif
    EXPECT_EQ(book(), lib.Expand("{r}lib/z/12345.fb2")) << "a folder replaced by a link";
    EXPECT_EQ(ExtractLocal(lib, "12345", "", "MyBook", lib.Path("out/")),
              lib.Path("out/12345.fb2"));
    EXPECT_EQ(testing_support::ReadAll(platform::ToPath(lib.Path("out/12345.fb2"))),
              "behind the link");
    // A change behind the link.
    fs::remove(platform::ToPath(lib.Path("lib/z/12345.fb2")));
    EXPECT_EQ(book(), "") << "a file removed behind a link";

    // An archive replaced in place by one of another range.
    lib.Zip("lib/fb2-000400-000600.zip", {{"500.fb2", "in range"}});
    EXPECT_EQ(arc(), lib.Path("lib/fb2-000400-000600.zip"));
    lib.Zip("lib/new.zip", {{"500.fb2", "moved"}});
    fs::rename(platform::ToPath(lib.Path("lib/new.zip")),
               platform::ToPath(lib.Path("lib/fb2-000400-000600.zip")));
    EXPECT_EQ(ExtractArc(lib, "500", "500", "fb2", lib.Path("out/")), "500.fb2");
    EXPECT_EQ(testing_support::ReadAll(platform::ToPath(lib.Path("out/500.fb2"))), "moved");
    fs::rename(platform::ToPath(lib.Path("lib/fb2-000400-000600.zip")),
               platform::ToPath(lib.Path("lib/fb2-000700-000800.zip")));
    EXPECT_EQ(arc(), "") << "an archive renamed out of the range";
}

#ifdef __linux__
// A file system mounted onto a folder of the collection, then onto the
// collection folder itself, between two lookups of one process, and each
// taken off again: every lookup answers from what the path shows then,
// though no watch reports a mount.
TEST(FileIndex, AMountIsAChange) {
    Library lib({.locations = {"lib/"}});
    lib.File("lib/sub/other.txt", "beneath");
    lib.File("lib/keep.txt", "beneath");
    auto book = [&] { return FindLocal(lib, "12345", "", "MyBook").book; };
    auto keep = [&] { return FindLocal(lib, "1", "", "keep").book; };
    for (int k = 0; k < 3; ++k) EXPECT_EQ(book(), "");  // the index lists, files, watches
    struct Mounted {
        std::string path;
        bool ok;
        explicit Mounted(std::string p)
            : path(std::move(p)), ok(mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m") == 0) {}
        ~Mounted() {
            if (ok) umount2(path.c_str(), MNT_DETACH);
        }
    };
    for (const char* folder : {"lib/sub", "lib"}) {
        SCOPED_TRACE(folder);
        {
            Mounted m(lib.Path(folder));
            if (!m.ok) GTEST_SKIP() << "mounting is not allowed here: " << std::strerror(errno);
            lib.File(std::string(folder) + "/12345.fb2", "on the mounted file system");
            EXPECT_EQ(book(), lib.Expand("{r}" + std::string(folder) + "/12345.fb2"));
            EXPECT_EQ(ExtractLocal(lib, "12345", "", "MyBook", lib.Path("out/")),
                      lib.Path("out/12345.fb2"));
            EXPECT_EQ(testing_support::ReadAll(platform::ToPath(lib.Path("out/12345.fb2"))),
                      "on the mounted file system");
            fs::remove(platform::ToPath(lib.Path("out/12345.fb2")));
            // A change on the mounted file system, reported by its own watch.
            fs::rename(platform::ToPath(lib.Path(std::string(folder) + "/12345.fb2")),
                       platform::ToPath(lib.Path(std::string(folder) + "/MyBook.fb2")));
            EXPECT_EQ(book(), lib.Expand("{r}" + std::string(folder) + "/mybook.fb2"));
            if (std::string(folder) == "lib") {
                EXPECT_EQ(keep(), "") << "hidden beneath";
            }
        }
        EXPECT_EQ(book(), "") << "taken off again: the folder beneath";
        EXPECT_EQ(keep(), lib.Expand("{r}lib/keep.txt"));
        lib.File("lib/sub/MyBook.fb2", "beneath");
        EXPECT_EQ(book(), lib.Expand("{r}lib/sub/mybook.fb2")) << "the folder beneath, watched";
        fs::remove(platform::ToPath(lib.Path("lib/sub/MyBook.fb2")));
        EXPECT_EQ(book(), "");
    }
}
#endif

#ifndef _WIN32
// Masks of every shape the language has, through the index (each key kind it
// reads out of a mask, and masks no key serves) and through the walk: the same
// files in the same order. (The index itself, natively: the lookups through
// plug.dll build their masks from the catalogue's names.)
TEST(FileIndex, MasksAnswerAsTheWalk) {
    Library lib({.locations = {"lib/"}});
    const char* const names[] = {"12345.fb2",
                                 "12345.fb2.zip",
                                 "12a45.FB2",
                                 "Пушкин - Метель.fb2",
                                 "ПУШКИН.2030.fb2",
                                 "пушкин - парус.zip",
                                 "book_0123456789abcdef0123456789abcd.fb2",
                                 "0123456789ABCDEF0123456789ABCDEF.zip",
                                 "X y.txt",
                                 "[brackets].fb2",
                                 "f.fb2.000001-000100.zip",
                                 "a.b.c.d",
                                 "noext",
                                 "ё.fb2",
                                 "Ёлка.fb2",
                                 "-.fb2"};
    for (const char* n : names) lib.File(std::string("lib/") + n, "x");
    for (const char* n : {"12345.fb2", "Пушкин - Метель.fb2", "sub.zip"})
        lib.File(std::string("lib/sub/") + n, "x");
    const char* const masks[] = {
        // whole names, dot and space prefixes, segments, the extension
        "12345.fb2", "12345.FB2", "пушкин - метель.fb2", "ПУШКИН - МЕТЕЛЬ.FB2", "12345.*",
        "пушкин.*", "X *.*", "пушкин *.*", "*.2030.*", "*.fb2.*", "*.zip", "*.ZIP",
        // hexadecimal runs long enough to be keys, and one too short
        "book_0123456789abcdef0123456*", "*0123456789abcdef0123456789abcdef*",
        "*23456789abcdef0123456789abc*", "*0123456789abcdef012*",
        // no key serves these
        "*", "*.*", "*.fb2", "12?45.*", "?????.fb2", "[0-9]*", "[!0-9]*", "[а-я]*", "[А-Я]*",
        "[!а-яё]*.fb2", "[ёЁ]*", "*[!.]", "*.[fz]*", "[[]*", "[]]*", "*-*", "[-]*", "*.[!f]??",
        "f.fb2.[0-9]*-*.zip", "*Метель*", "noext", "*.", ".*"};
    std::vector<std::string> folders{lib.Path("lib/")};
    for (const char* mask : masks) {
        SCOPED_TRACE(mask);
        std::vector<std::string> walked, indexed;
        plug::FindFiles(lib.Path("lib/"), mask, walked, true);
        SetFileIndexEnabled(true);
        plug::locate::IndexedFolders index(folders);
        index.Select(mask, indexed);
        EXPECT_EQ(indexed, walked);
    }
    for (const char* invalid : {"[abc", "12345.[fb2"}) {
        SCOPED_TRACE(invalid);
        std::vector<std::string> out;
        EXPECT_THROW(plug::FindFiles(lib.Path("lib/"), invalid, out, true), plug::InvalidMaskError);
        plug::locate::IndexedFolders index(folders);
        EXPECT_THROW(index.Select(invalid, out), plug::InvalidMaskError);
    }
}
#endif

// Two renames a millisecond apart, each followed by a call, in a folder whose
// stamp was old: both are seen.
TEST(FileIndex, RenamesAMillisecondApart) {
    Library lib({.locations = {"lib/"}});
    lib.File("lib/12345.fb2", "book");
    Age(lib.Path("lib"));
    auto book = [&] { return FindLocal(lib, "12345", "", "MyBook").book; };
    EXPECT_EQ(book(), lib.Expand("{r}lib/12345.fb2"));
    for (int round = 0; round < 20; ++round) {
        fs::rename(platform::ToPath(lib.Path("lib/12345.fb2")),
                   platform::ToPath(lib.Path("lib/MyBook.fb2")));
        EXPECT_EQ(book(), lib.Expand("{r}lib/mybook.fb2")) << "round " << round;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        fs::rename(platform::ToPath(lib.Path("lib/MyBook.fb2")),
                   platform::ToPath(lib.Path("lib/12345.fb2")));
        EXPECT_EQ(book(), lib.Expand("{r}lib/12345.fb2")) << "round " << round;
    }
}

// A lookup from inside the walk of another (a window message handled while
// the walk dispatches them, whose handler looks a book up) answers without
// waiting for the first, and the first answers too.
#ifdef _WIN32
const Library* g_lib = nullptr;
std::string g_inner;
bool g_nested = false;
LRESULT CALLBACK LookUpOnMessage(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_APP + 9 && !g_nested) {
        g_nested = true;
        g_inner = FindLocal(*g_lib, "12345", "", "MyBook").book;
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}
#endif

TEST(FileIndex, ALookupInsideAnotherAnswers) {
    plug::locate::DropFileIndex();
    Library lib({.locations = {"lib/"}});
    lib.File("lib/12345.fb2", "book");
    for (int i = 0; i < 20; ++i) lib.File("lib/other" + std::to_string(i) + ".txt", "x");
#ifdef _WIN32
    // The DLL dispatches the calling thread's messages during its walk.
    g_lib = &lib;
    WNDCLASSW wc{};
    wc.lpfnWndProc = LookUpOnMessage;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PlugNestedLookup";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             wc.hInstance, nullptr);
    ASSERT_NE(w, nullptr);
    PostMessageW(w, WM_APP + 9, 0, 0);
    // (A walk pumps from its first entry on, when none has pumped of late.)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string outer = FindLocal(lib, "12345", "", "MyBook").book;
    DestroyWindow(w);
    const bool nested = g_nested;
    const std::string inner = g_inner;
#else
    std::string inner;
    bool nested = false;
    auto previous = platform::SetMessagePump([&] {
        if (nested) return;
        nested = true;
        inner = FindLocal(lib, "12345", "", "MyBook").book;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // (as above)
    const std::string outer = FindLocal(lib, "12345", "", "MyBook").book;
    platform::SetMessagePump(previous);
#endif
    EXPECT_TRUE(nested);
    EXPECT_EQ(inner, lib.Expand("{r}lib/12345.fb2"));
    EXPECT_EQ(outer, lib.Expand("{r}lib/12345.fb2"));
}

}  // namespace
}  // namespace locate_test
