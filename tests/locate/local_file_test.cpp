// Lookups in single-book files: the name masks, their order, the checksum tree,
// description files and the outputs of both exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/fs.h"
#include "platform/text.h"
#include "tests/locate/fixture.h"

namespace locate_test {
namespace {

// Its first four characters spell the folders of the checksum tree the cases build: 01/23/
// followed by the whole checksum and .zip.
const std::string kMd5 = "0123456789abcdef0123456789abcdef";
// Characters 6 to 31, so 26 are left: 6789abcdef0123456789abcdef. The names for scheme 7 embed
// this part, not the whole checksum.
const std::string kCut = kMd5.substr(6);
// Upper case on purpose: its tree archive lies in lib/AB/CD/, and the expected path must keep
// these capitals, while a name found by a mask is expected in lower case.
const std::string kUpperMd5 = "ABCDEF0123456789ABCDEF0123456789";

// Each entry's data is derived from its name, so Zip({"a.fbd", "b.fb2"}) stores "data of b.fb2"
// under b.fb2. A check of the extracted content therefore also tells which entry was written.
std::string Zip(std::vector<std::string> names) {
    std::vector<sample::ZipEntry> entries;
    for (auto& n : names) entries.push_back({n, "data of " + n});
    return ZipBytes(entries);
}

// One row of the table. The rows use designated initializers, which must follow the order of
// declaration, so a moved field breaks the rows that name it. A field left out keeps its default
// here, which for an expected output means empty.
struct LocalCase {
    const char* title;
    std::map<std::string, std::string> files;  // relative path -> content
    Settings settings;
    // What is asked for. With these defaults a row picks its scheme by how it names its files; it
    // overrides a value only where the value itself is under test, such as the 25-character
    // checksum.
    std::string id = "12345", md5 = kMd5, file_name = "MyBook";
    // Expected outputs (Library::Expand).
    std::string arc, fbd, book;
    // Empty where the extraction is expected to answer nothing; `written` is then empty as well.
    std::string out;
    // Compared as a whole list, so it must be in sorted order, as FilesUnder returns it.
    // Description entries of an archive do not belong here: a zip of a.fb2, b.fbd and c.fb2 leaves
    // a.fb2 and c.fb2.
    std::vector<std::string> written;  // files in the extraction folder afterwards
    // Empty means that the content is not compared, not that the file is expected to be empty.
    std::string out_content;           // content of `out` when not empty
    // Relative to the library's root and outside the searched locations, so that extracted copies
    // are not found as books.
    std::string extract = "out/";
};

// Paths are relative to `folder` and include files in subfolders, so an unexpected folder in the
// extraction target shows up too.
std::vector<std::string> FilesUnder(const std::string& folder) {
    std::vector<std::string> out;
    const std::filesystem::path root = platform::ToPath(folder);
    // Constructing the iterator on a missing folder throws. A case that extracts nothing may never
    // get the folder, and an empty list is the right answer for it.
    if (!std::filesystem::exists(root)) return out;
    for (auto& e : std::filesystem::recursive_directory_iterator(root))
        if (!e.is_directory())
            out.push_back(platform::FromPath(std::filesystem::relative(e.path(), root)));
    // Directory iteration has no specified order; without the sort the comparison with `written`
    // could fail by chance.
    std::sort(out.begin(), out.end());
    return out;
}

Settings Lib() { return Settings{.locations = {"lib/"}}; }

// How to read the rows: with `arc` set, `book` and `fbd` are entry names inside that archive; with
// `arc` empty they are paths of loose files. A mask search that meets no description is expected
// to empty `fbd`, whereas "host" stands where the value passed in must survive: all schemes off,
// or a tree archive that ends the call or holds no description. {r} begins the paths found by
// masks, {R} those of the tree and of extracted files.
std::vector<LocalCase> Cases() {
    // Several rows carry a decoy that would be found if the rule failed. 123456 also begins with
    // 12345 but lacks the space of scheme 2. The short checksum is characters 0 to 24, and the
    // file holds characters 6 to 24, just what scheme 7 would look for. Book[2010] stands for
    // "Book" and one of 2, 0, 1, so it matches Book2 and not its own literal name. Behind the
    // invalid mask of scheme 4 waits a file that scheme 6 would match.
    return {
        {.title = "book id with its description file",
         .files = {{"lib/12345.fb2", "book"}, {"lib/12345.fbd", "desc"}},
         .settings = Lib(),
         .fbd = "{r}lib/12345.fbd",
         .book = "{r}lib/12345.fb2",
         .out = "{R}new/deep/12345.fb2",
         .written = {"12345.fb2"},
         .out_content = "book",
         .extract = "new/deep/"},
        {.title = "only a description file",
         .files = {{"lib/12345.fbd", "desc"}},
         .settings = Lib(),
         .fbd = "{r}lib/12345.fbd"},
        {.title = "zip content under a book extension is opened",
         .files = {{"lib/12345.fb2", Zip({"a.fbd", "b.fb2"})}},
         .settings = Lib(),
         .arc = "{r}lib/12345.fb2",
         .fbd = "a.fbd",
         .book = "b.fb2",
         .out = "{R}out/b.fb2",
         .written = {"b.fb2"},
         .out_content = "data of b.fb2"},
        {.title = "a zip beside a description file is not opened but is extracted",
         .files = {{"lib/12345.zip", Zip({"12345.fb2"})}, {"lib/12345.fbd", "desc"}},
         .settings = Lib(),
         .fbd = "{r}lib/12345.fbd",
         .book = "{r}lib/12345.zip",
         .out = "{R}out/12345.fb2",
         .written = {"12345.fb2"}},
        {.title = "epub is never opened",
         .files = {{"lib/12345.epub", Zip({"mimetype"})}},
         .settings = Lib(),
         .fbd = "",
         .book = "{r}lib/12345.epub",
         .out = "{R}out/12345.epub",
         .written = {"12345.epub"}},
        {.title = "scheme 1 wins over scheme 4",
         .files = {{"lib/12345.fb2", "by id"}, {"lib/MyBook.fb2", "by name"}},
         .settings = Lib(),
         .fbd = "",
         .book = "{r}lib/12345.fb2",
         .out = "{R}out/12345.fb2",
         .written = {"12345.fb2"},
         .out_content = "by id"},
        {.title = "scheme 2: id, space, anything",
         .files = {{"lib/12345 Author - Title.fb2", "book text"},
                   {"lib/123456 Other.fb2", "other"}},
         .settings = Lib(),
         .fbd = "",
         .book = "{r}lib/12345 author - title.fb2",
         .out = "{R}out/12345 author - title.fb2",
         .written = {"12345 author - title.fb2"}},
        {.title = "scheme 3: id between dots, lower-cased",
         .files = {{"lib/sub/Author.12345.FB2", "book text"}},
         .settings = Lib(),
         .fbd = "",
         .book = "{r}lib/sub/author.12345.fb2",
         .out = "{R}out/author.12345.fb2",
         .written = {"author.12345.fb2"}},
        {.title = "scheme 4 ignores case",
         .files = {{"lib/MYBOOK.Fb2", "book text"}},
         .settings = Lib(),
         .file_name = "mybook",
         .fbd = "",
         .book = "{r}lib/mybook.fb2",
         .out = "{R}out/mybook.fb2",
         .written = {"mybook.fb2"}},
        {.title = "scheme 5: exactly the catalogue name",
         .files = {{"lib/My Book.fb2", "book text"}},
         .settings = Lib(),
         .file_name = "My Book.fb2",
         .fbd = "",
         .book = "{r}lib/my book.fb2",
         .out = "{R}out/my book.fb2",
         .written = {"my book.fb2"}},
        {.title = "scheme 6: a zip named by checksum",
         .files = {{"lib/" + kMd5 + ".zip", Zip({"x.fb2"})}},
         .settings = Lib(),
         .arc = "{r}lib/" + kMd5 + ".zip",
         .fbd = "",
         .book = "x.fb2",
         .out = "{R}out/x.fb2",
         .written = {"x.fb2"}},
        {.title = "scheme 7: the shortened checksum inside the name",
         .files = {{"lib/Title_" + kCut + ".fb2", "book text"}},
         .settings = Lib(),
         .fbd = "",
         .book = "{r}lib/title_" + kCut + ".fb2",
         .out = "{R}out/title_" + kCut + ".fb2",
         .written = {"title_" + kCut + ".fb2"}},
        {.title = "a checksum under 26 characters skips scheme 7",
         .files = {{"lib/zz" + kMd5.substr(6, 19) + "zz.fb2", "book text"}},
         .settings = Lib(),
         .md5 = kMd5.substr(0, 25),
         .fbd = ""},
        {.title = "all schemes off",
         .files = {{"lib/12345.fb2", "book text"}},
         .settings = {.locations = {"lib/"}, .off = {1, 2, 3, 4, 5, 6, 7, 8}},
         .fbd = "host"},
        {.title = "a scheme switched off is not tried",
         .files = {{"lib/12345.fb2", "by id"}, {"lib/MyBook.fb2", "by name"}},
         .settings = {.locations = {"lib/"}, .off = {1}},
         .fbd = "",
         .book = "{r}lib/mybook.fb2",
         .out = "{R}out/mybook.fb2",
         .written = {"mybook.fb2"},
         .out_content = "by name"},
        {.title = "mask characters in the catalogue name act as wildcards",
         .files = {{"lib/Book[2010].fb2", "literal"}, {"lib/Book2.fb2", "by set"}},
         .settings = Lib(),
         .file_name = "Book[2010]",
         .fbd = "",
         .book = "{r}lib/book2.fb2",
         .out = "{R}out/book2.fb2",
         .written = {"book2.fb2"},
         .out_content = "by set"},
        {.title = "an invalid mask ends the selection",
         .files = {{"lib/Bad[name.fb2", "book text"}, {"lib/" + kMd5 + ".fb2", "book text"}},
         .settings = {.locations = {"lib/"}, .off = {1, 2, 3}},
         .file_name = "Bad[name",
         .fbd = ""},
        {.title = "a book file shorter than four bytes is not found",
         .files = {{"lib/12345.fb2", "PK"}, {"lib/12345.fbd", "desc"}},
         .settings = Lib(),
         .fbd = "{r}lib/12345.fbd"},
        {.title = "find keeps the last match, extract takes the first",
         .files = {{"a/12345.fb2", "first"}, {"b/12345.txt", "last"}},
         .settings = {.locations = {"a/", "b/"}},
         .fbd = "",
         .book = "{r}b/12345.txt",
         .out = "{R}out/12345.fb2",
         .written = {"12345.fb2"},
         .out_content = "first"},
        {.title = "the download folder is searched first",
         .files = {{"dl/12345.fb2", "first"}, {"b/12345.txt", "last"}},
         .settings = {.dlpath = "dl", .locations = {"b"}},
         .fbd = "",
         .book = "{r}b/12345.txt",
         .out = "{R}out/12345.fb2",
         .written = {"12345.fb2"},
         .out_content = "first"},
        {.title = "a switched-off location is not searched",
         .files = {{"a/12345.fb2", "switched off"}, {"b/MyBook.fb2", "switched on"}},
         .settings = {.locations = {"*a/", "b/"}},
         .fbd = "",
         .book = "{r}b/mybook.fb2",
         .out = "{R}out/mybook.fb2",
         .written = {"mybook.fb2"}},
        {.title = "the checksum tree comes first and keeps the checksum's case",
         .files = {{"lib/AB/CD/" + kUpperMd5 + ".zip", Zip({"1.fbd", "1.fb2", "2.fb2"})},
                   {"lib/12345.fb2", "book text"}},
         .settings = Lib(),
         .md5 = kUpperMd5,
         .arc = "{R}lib/AB/CD/" + kUpperMd5 + ".zip",
         .fbd = "1.fbd",
         .book = "2.fb2",
         .out = "{R}out/2.fb2",
         .written = {"1.fb2", "2.fb2"},
         .out_content = "data of 2.fb2"},
        {.title = "a tree archive without description leaves the host's value",
         .files = {{"lib/01/23/" + kMd5 + ".zip", Zip({"1.fb2"})}},
         .settings = Lib(),
         .arc = "{R}lib/01/23/" + kMd5 + ".zip",
         .fbd = "host",
         .book = "1.fb2",
         .out = "{R}out/1.fb2",
         .written = {"1.fb2"}},
        {.title = "only the first folder's tree archive is used",
         .files = {{"a/01/23/" + kMd5 + ".zip", Zip({"a.fb2"})},
                   {"b/01/23/" + kMd5 + ".zip", Zip({"b.fb2"})}},
         .settings = {.locations = {"a/", "b/"}},
         .arc = "{R}a/01/23/" + kMd5 + ".zip",
         .fbd = "host",
         .book = "a.fb2",
         .out = "{R}out/a.fb2",
         .written = {"a.fb2"}},
        {.title = "a tree archive that cannot be opened ends the call",
         .files = {{"lib/01/23/" + kMd5 + ".zip", "not a zip at all"},
                   {"lib/12345.fb2", "book text"}},
         .settings = Lib(),
         .fbd = "host"},
        {.title = "with the tree off the masks are used",
         .files = {{"lib/01/23/" + kMd5 + ".zip", Zip({"t.fb2"})}, {"lib/12345.fb2", "book text"}},
         .settings = {.locations = {"lib/"}, .off = {8}},
         .fbd = "",
         .book = "{r}lib/12345.fb2",
         .out = "{R}out/12345.fb2",
         .written = {"12345.fb2"}},
        {.title = "a copy replaces an older one under the lower-cased name",
         .files = {{"lib/12345.FB2", "new copy"}, {"out/12345.fb2", "old copy"}},
         .settings = Lib(),
         .fbd = "",
         .book = "{r}lib/12345.fb2",
         .out = "{R}out/12345.fb2",
         .written = {"12345.fb2"},
         .out_content = "new copy"},
        {.title = "a zip of several books",
         .files = {{"lib/12345.zip", Zip({"a.fb2", "b.fbd", "c.fb2"})}},
         .settings = Lib(),
         .arc = "{r}lib/12345.zip",
         .fbd = "b.fbd",
         .book = "c.fb2",
         .out = "{R}out/c.fb2",
         .written = {"a.fb2", "c.fb2"},
         .out_content = "data of c.fb2"},
    };
}

// Each case in each form of the library; the extraction runs twice, as the
// host asks again for a book it opened before, and the second answers the same
// (an earlier copy is replaced).
TEST(LocalFile, Cases) {
    for (const Form& form : Forms()) {
        SCOPED_TRACE(form.title);
        for (const auto& c : Cases()) {
            SCOPED_TRACE(c.title);
            // Built anew for each case and form, since the files of one case would satisfy the
            // lookups of another.
            Library lib(c.settings, form);
            // This also places files in the extraction folder, such as the older copy at
            // out/12345.fb2, so it has to come before the extraction.
            for (const auto& [rel, content] : c.files) lib.File(rel, content);

            Where w = FindLocal(lib, c.id, c.md5, c.file_name);
            EXPECT_EQ(w.arc, lib.Expand(c.arc));
            EXPECT_EQ(w.fbd, lib.Expand(c.fbd));
            EXPECT_EQ(w.book, lib.Expand(c.book));

            const std::string extract = lib.Path(c.extract);
            for (int round = 1; round <= 2; ++round) {
                SCOPED_TRACE("extraction " + std::to_string(round));
                // The extraction gets the same request, not the result in `w`: it searches by
                // itself and may settle on another file. With a/12345.fb2 and b/12345.txt the
                // lookup answers the second and the extraction writes the first.
                std::string out = ExtractLocal(lib, c.id, c.md5, c.file_name, extract);
                EXPECT_EQ(out, lib.Expand(c.out));
                // In the second round this also shows that the repeated extraction put no further
                // file beside the first copy.
                EXPECT_EQ(FilesUnder(extract), c.written);
                // EXPECT_EQ does not stop the test, so `out` can be empty here after a failure;
                // there is then no file to read.
                if (!c.out_content.empty() && !out.empty()) {
                    EXPECT_EQ(testing_support::ReadAll(platform::ToPath(out)), c.out_content);
                    // Spoils the extracted copy so that the next round's content check passes only
                    // if the file was written again. The stream is a temporary, closed at the end
                    // of the statement, so the text is on disk before the next extraction.
                    std::ofstream(platform::ToPath(out), std::ios::binary)
                        << "changed by the reader";
                }
            }
        }
    }
}

// The archivers' ways of storing a Cyrillic entry name: the lookup answers
// the name, and the extraction writes the book, under the name meant.
struct StoredName {
    const char* title;
    // Holds the name bytes and how they are marked; the data is filled in by the test.
    RawEntry entry;
    // The expected name in UTF-8, for both the lookup's answer and the file on disk.
    std::string meant;
};
// The same name is stored in different bytes, so all rows but the last expect one result. In the
// last, only the pair C0 B0 breaks UTF-8; the name as a whole must then be read in the OEM code
// page, and the expected text is computed from that page because it depends on the system.
std::vector<StoredName> StoredNames() {
    const std::string name = "2030 Пушкин - Метель.fb2";
    // "Книг", an over-long C0 B0, ".fb2": no UTF-8, whatever the mark says.
    const std::string damaged = "\xD0\x9A\xD0\xBD\xD0\xB8\xD0\xB3\xC0\xB0.fb2";
    return {
        {"866 without the mark (Windows' own archiver)",
         {.name = platform::EncodeCodePage(name, 866)},
         name},
        {"UTF-8 without the mark (Info-ZIP on Linux)", {.name = name}, name},
        {"UTF-8 with the mark", {.name = name, .utf8_mark = true}, name},
        {"1251 with a Unicode Path field",
         {.name = platform::EncodeCodePage(name, 1251), .unicode_path = name},
         name},
        {"marked, but no UTF-8",
         {.name = damaged, .utf8_mark = true},
         platform::DecodeCodePage(damaged, platform::OemCodePage())},
    };
}

TEST(LocalFile, EntryNamesAsTheArchiversStoreThem) {
    // Taken by value, because the test completes the entry before packing it.
    for (StoredName c : StoredNames()) {
        SCOPED_TRACE(c.title);
        c.entry.data = "book";
        Library lib(Lib());
        // Named by checksum, so scheme 6 finds the archive whatever becomes of the entry name; a
        // failure then points to the decoding.
        lib.File("lib/" + kMd5 + ".zip", RawZip({c.entry}));
        const Where w = FindLocal(lib, "12345", kMd5, "MyBook");
        EXPECT_EQ(w.arc, lib.Expand("{r}lib/" + kMd5 + ".zip"));
        // Entry names keep their capitals, unlike the names of loose files, which are answered in
        // lower case.
        EXPECT_EQ(w.book, c.meant);
        EXPECT_EQ(ExtractLocal(lib, "12345", kMd5, "MyBook", lib.Path("out/")),
                  lib.Path("out/" + c.meant));
        // Checks the name on disk as well, which the returned path alone would not prove.
        EXPECT_EQ(FilesUnder(lib.Path("out/")), std::vector<std::string>{c.meant});
    }
}

#ifndef _WIN32
// Archives made by the archivers of a Linux system, of a file with a Cyrillic
// name: each entry name is read as the file's.
TEST(LocalFile, EntryNamesOfTheArchiversOfLinux) {
    const std::string name = "2030 Пушкин - Метель.fb2";
    // Templates for the shell. The single quotes keep the spaces of the book's name within one
    // argument.
    const char* tools[] = {
        "zip -q '{zip}' '{name}'",
        "7z a -tzip -bd '{zip}' '{name}' >/dev/null",
        "bsdtar --format zip -cf '{zip}' '{name}'",
        // The names in 866 without the mark, as Windows' own archiver writes them.
        "bsdtar --format zip --options zip:hdrcharset=CP866 -cf '{zip}' '{name}'",
    };
    for (const std::string tool : tools) {
        SCOPED_TRACE(tool);
        Library lib(Lib());
        // Put in src, outside the searched location, so that only the archive can answer the
        // lookup.
        lib.File("src/" + name, "book");
        const std::string zip = lib.Path("lib/" + kMd5 + ".zip");
        // The archiver writes straight into lib, and no earlier step of this test has put anything
        // there.
        std::filesystem::create_directories(platform::ToPath(lib.Path("lib")));
        std::string cmd = tool;
        // 5 and 6 are the lengths of the placeholders {zip} and {name}. Only the first occurrence
        // is replaced, so a template may hold each of them once.
        cmd.replace(cmd.find("{zip}"), 5, zip);
        cmd.replace(cmd.find("{name}"), 6, name);
        // Running inside src makes the archiver store the bare file name without folders. The
        // UTF-8 locale lets the tool understand the Cyrillic argument; the name could otherwise be
        // stored wrongly before the lookup sees it.
        cmd = "cd '" + lib.Path("src") + "' && LC_ALL=C.UTF-8 " + cmd;
        // A failed cd or a missing archiver also gives a nonzero status. ASSERT then ends the
        // whole test, so the remaining tools are not tried.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        EXPECT_EQ(FindLocal(lib, "12345", kMd5, "MyBook").book, name);
        EXPECT_EQ(ExtractLocal(lib, "12345", kMd5, "MyBook", lib.Path("out/")),
                  lib.Path("out/" + name));
    }
}
#endif

// A folder joined to the collection by a link (as a junction joins drives) is
// searched; a link back to an ancestor ends.
TEST(LocalFile, FoldersBehindLinks) {
#ifdef _WIN32
    GTEST_SKIP() << "Wine makes no junction or folder link; the Windows actualization test "
                    "joins a folder by a link of the underlying system";
#endif
    Library lib(Lib());
    // Outside lib, the only location, so the book can be reached through the link alone.
    lib.File("other/real/12345.fb2", "book");
    std::filesystem::create_directories(lib.Path("lib"));
    std::filesystem::create_directory_symlink(lib.Path("other/real"), lib.Path("lib/linked"));
    // Points to the folder that contains it: a search that followed it blindly would go on through
    // lib/linked-loop/linked-loop/ and deeper.
    std::filesystem::create_directory_symlink(lib.Path("lib"), lib.Path("lib/linked-loop"));
    const Where w = FindLocal(lib, "12345", kMd5, "MyBook");
    // The answer is the path by way of the link, not the target under other/real.
    EXPECT_EQ(w.book, lib.Path("lib/linked/12345.fb2"));
    const std::string out = ExtractLocal(lib, "12345", kMd5, "MyBook", lib.Path("out/"));
    EXPECT_EQ(out, lib.Path("out/12345.fb2"));
    EXPECT_EQ(testing_support::ReadAll(platform::ToPath(out)), "book");
}

// The sample collection: every book of schemes 1 to 8 is found where it was put.
TEST(LocalFile, SampleCollection) {
    Library lib({.locations = {"c/"}});
    auto books = sample::MakeCollection(
        {.root = lib.Path("c"), .single_books = 48, .files_per_folder = 20, .archives = 1});
    // Counts the books that went through all checks, for the comparison after the loop.
    int checked = 0;
    for (const auto& b : books) {
        // These books are not held in single-book files, which are all that FindLocal and
        // ExtractLocal are tested for here.
        if (b.scheme == sample::Scheme::kRange) continue;
        SCOPED_TRACE(b.path);
        Where w = FindLocal(lib, std::to_string(b.id), b.md5, b.file_name);
        // Without an entry name the book is a loose file: no archive is expected, and the path
        // comes back in lower case.
        if (b.entry.empty()) {
            EXPECT_EQ(w.arc, "");
            EXPECT_EQ(w.book, platform::ToLower(b.path));
        } else {
            // A tree path keeps the case it was created with, while an archive found by a mask is
            // answered in lower case.
            EXPECT_EQ(w.arc,
                      b.scheme == sample::Scheme::kTree ? b.path : platform::ToLower(b.path));
            EXPECT_EQ(w.book, b.entry);
        }
        // All books go into one folder, so each is read right after its extraction, before a later
        // one could replace it under the same name.
        std::string out =
            ExtractLocal(lib, std::to_string(b.id), b.md5, b.file_name, lib.Path("out/"));
        // ASSERT, since the next line would otherwise read from an empty path.
        ASSERT_FALSE(out.empty());
        // The text depends on the id, so a wrong book found under a similar name fails here even
        // when the paths look right.
        EXPECT_EQ(testing_support::ReadAll(platform::ToPath(out)), sample::BookText(b.id));
        ++checked;
    }
    // Equals single_books above. Without it the test would pass on an empty collection or if the
    // loop skipped everything.
    EXPECT_EQ(checked, 48);
}

}  // namespace
}  // namespace locate_test
