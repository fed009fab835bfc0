// Hostile archives and inputs: nothing is written outside the extraction folder,
// lying sizes and broken archives are errors of that archive, and inputs the
// lookups cannot use end the call with empty outputs.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs.h"
#include "plug/locate/archive.h"
#include "tests/locate/fixture.h"

namespace locate_test {
namespace {

// A well-formed checksum; its first four digits give the 01/23 folders of the tree path used in
// BrokenArchives. Elsewhere no file bears it, so the book is found by its id.
const std::string kMd5 = "0123456789abcdef0123456789abcdef";
// The range in the name, 24 to 74391, covers book 50000, which the multi-book lookups ask for.
const std::string kArc = "lib/fb2-000024-074391.zip";

// Takes the names by value, so the case table's own list is left unprefixed.
std::vector<std::string> Prefixed(const std::string& prefix, std::vector<std::string> names) {
    for (auto& n : names) n = prefix + n;
    return names;
}

TEST(Hostile, EntryNamesStayInsideTheExtractionFolder) {
    Library lib({.locations = {"lib/"}});
    // The absolute name points into the library's own folder, where AllFiles would list a file
    // written to it.
    const std::string absolute = lib.Path("abs/evil2.fb2");
    lib.File("lib/12345.zip", RawZip({{.name = "../evil1.fb2", .data = "1"},
                                      {.name = absolute, .data = "2"},
                                      {.name = "C:\\evil3.fb2", .data = "3"},
                                      {.name = "\\lead4.fb2", .data = "4"},
                                      {.name = "sub/../../evil5.fb2", .data = "5"},
                                      {.name = "sub/ok6.fb2", .data = "6"},
                                      {.name = "..", .data = "x"},
                                      {.name = "dir/", .data = ""},
                                      {.name = "./dot7.fb2", .data = "7"},
                                      {.name = "a/./b//c8.fb2", .data = "8"}}));
    // Two levels of folder keep an escape visible: "../evil1.fb2" would land in deep/, still below
    // the root that AllFiles walks. The result is the path of the last file written, here the last
    // entry.
    std::string out = ExtractLocal(lib, "12345", kMd5, "x", lib.Path("deep/out/"));
    EXPECT_EQ(out, lib.Path("deep/out/a/b/c8.fb2"));
    // Ten entries give eight files, since ".." and "dir/" name none. The list is in the sorted
    // order AllFiles returns, and as it must match exactly, a stray file anywhere in the library
    // fails the test.
    std::vector<std::string> expected = {
        "deep/out/a/b/c8.fb2", "deep/out/dot7.fb2",  "deep/out/evil1.fb2", "deep/out/evil2.fb2",
        "deep/out/evil3.fb2",  "deep/out/evil5.fb2", "deep/out/lead4.fb2", "deep/out/sub/ok6.fb2",
        "lib/12345.zip",       "library.ini"};
    EXPECT_EQ(lib.AllFiles(), expected);
    EXPECT_EQ(testing_support::ReadAll(lib.Path("deep/out/evil5.fb2")), "5");
}

// Both kinds of slash separate parts, and the parts that survive are joined with the platform's
// delimiter. Anything up to a colon is dropped, whether a drive letter or a file name before a
// stream name. An empty result means the entry names no file.
TEST(Hostile, SafeEntryPaths) {
    const std::string d(1, platform::kPathDelim);
    struct {
        const char* stored;
        std::string safe;
    } cases[] = {
        {"book.fb2", "book.fb2"},
        {"a/b.fb2", "a" + d + "b.fb2"},
        {"a\\b.fb2", "a" + d + "b.fb2"},
        {"../b.fb2", "b.fb2"},
        {"a/../../b.fb2", "b.fb2"},
        {"/etc/b.fb2", "b.fb2"},
        {"\\\\server\\s\\b.fb2", "b.fb2"},
        {"C:b.fb2", "b.fb2"},
        {"C:\\x\\b.fb2", "b.fb2"},
        {"b.fb2:stream", "stream"},
        {"..", ""},
        {"a/..", ""},
        {"a/", ""},
        {"", ""},
        {"./b.fb2", "b.fb2"},
        {"a/./b.fb2", "a" + d + "b.fb2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plug::locate::SafeEntryPath(c.stored), c.safe) << c.stored;
}

TEST(Hostile, CatalogueNamesStayInsideTheExtractionFolder) {
    Library lib({.locations = {"lib/"}});
    lib.File(kArc, RawZip({{.name = "..", .data = "up"}, {.name = "../evil", .data = "e"}}));
    // Finding only reports the stored name, so ".." comes back as it is; extracting the same entry
    // has to give an empty result.
    EXPECT_EQ(FindArc(lib, "50000", "..", "pdf").book, "..");
    EXPECT_EQ(ExtractArc(lib, "50000", "..", "pdf", lib.Path("deep/out/")), "");
    // Here the slash becomes an underscore and the name stays in one piece, whereas SafeEntryPath
    // would reduce "../evil" to its last part.
    EXPECT_EQ(ExtractArc(lib, "50000", "../evil", "pdf", lib.Path("deep/out/")), ".._evil");
    EXPECT_EQ(lib.AllFiles(), (std::vector<std::string>{"deep/out/.._evil", kArc, "library.ini"}));
}

TEST(Hostile, ChecksumCannotLeadOutOfTheTree) {
    Library lib({.locations = {"lib/"}});
    lib.Zip("lib/12345.zip", {{"12345.fb2", "b"}});
    // Built from ".." the tree path would be lib/..//...zip, the temporary folder's "...zip".
    lib.Zip("...zip", {{"secret.fb2", "s"}});
    // The checksum ".." must be passed over and the book found by its id. Had the archive outside
    // lib/ been opened, the book would be secret.fb2.
    Where w = FindLocal(lib, "12345", "..", "x");
    EXPECT_EQ(w.arc, lib.Path("lib/12345.zip"));
    EXPECT_EQ(w.book, "12345.fb2");
}

// Archives whose sizes lie: each entry is refused, nothing is left behind.
TEST(Hostile, LyingSizes) {
    // Zeros compress to a tiny fraction of their length, so a small archive entry unpacks to
    // 200000 bytes against the 1000 it declares.
    const std::string zeros(200000, '\0');
    const std::string big(20000, 'x');
    // Cases that leave out the last fields expect no file and an empty answer from both
    // extractions. Deflate reaches about 1032 to 1 at best, so the few bytes of a packed "tiny"
    // cannot become 100000000. With shared data the first entry, a.fb2, is still written and the
    // later ones refused, but the multi-book extraction takes 50000.fb2 alone and succeeds.
    struct {
        const char* title;
        std::vector<RawEntry> entries;
        std::vector<std::string> written;  // by the single-file extraction
        std::string arc_out;               // by the multi-book extraction
    } cases[] = {
        {"an absurd declared size",
         {{.name = "50000.fb2", .data = "tiny", .declared_size = 3000000000u}},
         {}},
        {"a ratio deflate cannot reach",
         {{.name = "50000.fb2", .data = "tiny", .deflate = true, .declared_size = 100000000u}},
         {}},
        {"more data than declared",
         {{.name = "50000.fb2", .data = zeros, .deflate = true, .declared_size = 1000}},
         {}},
        {"less data than declared",
         {{.name = "50000.fb2", .data = big, .deflate = true, .declared_size = 30000}},
         {}},
        {"stored data of another size",
         {{.name = "50000.fb2", .data = big, .declared_size = 30000}},
         {}},
        {"entries sharing their data",
         {{.name = "a.fb2", .data = big},
          {.name = "50000.fb2", .data = big, .central_offset = 0, .skip_local = true},
          {.name = "c.fb2", .data = big, .central_offset = 0, .skip_local = true}},
         {"a.fb2"},
         "50000.fb2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A new library for each case, so files left by one cannot show up in the next.
        Library lib({.locations = {"lib/"}});
        lib.File("lib/12345.zip", RawZip(c.entries));
        lib.File(kArc, RawZip(c.entries));
        const std::string out = ExtractLocal(lib, "12345", kMd5, "x", lib.Path("out/"));
        EXPECT_EQ(out, c.written.empty() ? "" : lib.Path("out/" + c.written.back()));
        EXPECT_EQ(ExtractArc(lib, "50000", "50000", "fb2", lib.Path("arc/")), c.arc_out);
        std::vector<std::string> files = Prefixed("out/", c.written);
        if (!c.arc_out.empty()) files.push_back("arc/" + c.arc_out);
        files.push_back("lib/12345.zip");
        files.push_back(kArc);
        files.push_back("library.ini");
        std::sort(files.begin(), files.end());
        // AllFiles skips folders, so an empty out/ or arc/ does not count as something left
        // behind.
        EXPECT_EQ(lib.AllFiles(), files);
    }
}

// Broken archives: an error of that archive, handled as each lookup handles one.
TEST(Hostile, BrokenArchives) {
    const std::string good = ZipBytes({{"50000.fb2", std::string(5000, 'b')}});
    // Stored without compression, the data starts after the 30-byte local header and the 9-byte
    // name, at offset 39, so byte 100 lies inside it.
    std::string corrupt = RawZip({{.name = "50000.fb2", .data = std::string(5000, 'b')}});
    corrupt[100] ^= 0x55;  // inside the stored data: the checksum no longer holds
    std::string many = RawZip({{.name = "50000.fb2", .data = "b"}});
    // The end record is the last 22 bytes; its total entry count sits 12 bytes from the end and
    // the count for this disk 14 bytes from it. Both are raised so that they agree with each other
    // but not with the directory.
    many[many.size() - 12] = '\xFF', many[many.size() - 11] = '\xFF';  // 65535 entries
    many[many.size() - 14] = '\xFF', many[many.size() - 13] = '\xFF';
    struct {
        const char* title;
        std::string bytes;
        bool opens;  // the listing works, the extraction fails
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2), false},
        {"directory cut off", good.substr(0, good.size() - 30), false},
        {"garbage", std::string(3000, 'Z'), false},
        {"empty", "", false},
        {"entry count beyond the directory", many, false},
        {"corrupt data", corrupt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Folder a/ is searched before b/, so the broken archive is met first and the good one
        // shows whether the search went on.
        Library lib({.locations = {"a/", "b/"}});
        lib.File("a/01/23/" + kMd5 + ".zip", c.bytes);
        // This file would match by id, but the expected answers stay empty: a broken archive
        // matched by checksum ends the local lookup without falling back to it.
        lib.File("a/12345.fb2", "plain");
        Where w = FindLocal(lib, "12345", kMd5, "x");
        EXPECT_EQ(w.arc, c.opens ? lib.Path("a/01/23/" + kMd5 + ".zip") : "");
        EXPECT_EQ(w.book, c.opens ? "50000.fb2" : "");
        // Empty in every case, including corrupt data, where the listing works but the checksum
        // fails on extraction.
        EXPECT_EQ(ExtractLocal(lib, "12345", kMd5, "x", lib.Path("out/")), "");

        // In the multi-book lookups a broken archive is passed over, but a matched
        // entry that fails to extract ends the call.
        lib.File("a/fb2-040000-060000.zip", c.bytes);
        lib.File("b/fb2-000024-074391.zip", good);
        w = FindArc(lib, "50000", "50000", "fb2");
        EXPECT_EQ(w.arc, lib.Path(c.opens ? "a/fb2-040000-060000.zip" : "b/fb2-000024-074391.zip"));
        EXPECT_EQ(ExtractArc(lib, "50000", "50000", "fb2", lib.Path("arc/")),
                  c.opens ? "" : "50000.fb2");
        // Failed extractions leave nothing behind.
        std::vector<std::string> files = {"a/01/23/" + kMd5 + ".zip", "a/12345.fb2",
                                          "a/fb2-040000-060000.zip", "b/fb2-000024-074391.zip",
                                          "library.ini"};
        // Only when the archive in a/ cannot be opened does the extraction reach the good one in
        // b/ and write a file.
        if (!c.opens) files.push_back("arc/50000.fb2");
        std::sort(files.begin(), files.end());
        EXPECT_EQ(lib.AllFiles(), files);
    }
}

TEST(Hostile, EmptyExtractionFolder) {
    Library lib({.locations = {"lib/"}});
    lib.File("lib/12345.fb2", "b");
    lib.Zip(kArc, {{"50000.fb2", "b"}});
    // Both books exist and can be found, so the empty answers come from the empty folder alone.
    EXPECT_EQ(ExtractLocal(lib, "12345", kMd5, "x", ""), "");
    EXPECT_EQ(ExtractArc(lib, "50000", "50000", "fb2", ""), "");
    // An empty folder joined with a file name would give a relative path, so the working directory
    // is where a wrongly written file would appear.
    EXPECT_FALSE(std::filesystem::exists("12345.fb2"));
    EXPECT_FALSE(std::filesystem::exists("50000.fb2"));
}

}  // namespace
}  // namespace locate_test
