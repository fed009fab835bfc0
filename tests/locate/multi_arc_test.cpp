// Lookups in multi-book archives: the id range in the archive's name, the two
// candidate lists, the suffix rules, the UTF-8 reading of entry names, the
// pre-check of the extracting export and its overwriting.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/fs.h"
#include "platform/text.h"
#include "tests/locate/fixture.h"

namespace locate_test {
namespace {

using Entries = std::vector<sample::ZipEntry>;

// The data repeats the entry's own name, so the content of an extracted file tells which entry it
// came from, even where the file on disk gets another name: a_b_c_d.fb2 must hold "data of
// a:b?c*d.fb2".
Entries Named(std::vector<std::string> names) {
    Entries e;
    for (auto& n : names) e.push_back({n, "data of " + n});
    return e;
}

// One library layout and what the two lookups must answer for it. The two answers are stated apart
// because they can differ: with an earlier file in out/ the extracting call names it while no
// archive is found, so arc stays empty and out does not. A field that a case leaves out keeps its
// default, which for arc, book and out means that nothing may be found.
struct ArcCase {
    const char* title;
    // The map sorts by path, so a/ is written before b/ however a case lists them; the order of
    // the search comes from the locations in settings.
    std::map<std::string, Entries> archives;   // relative path -> entries
    // Also takes archives that must be wrong in some way, such as a truncated zip or one from
    // RawZip, as the content is given byte for byte.
    std::map<std::string, std::string> files;  // other files, relative path -> content
    // A case that gives settings of its own replaces this whole value, so it has to name lib/
    // again if lib/ is to be searched.
    Settings settings{.locations = {"lib/"}};
    // Id and file name are equal by default, so a match may come from either. Cases about the
    // order of the candidates, or about one of them alone, must set them apart.
    std::string id = "50000", file_name = "50000", ext = "fb2";
    // FindFromArc: the archive (Library::Expand) and the entry name.
    std::string arc, book;
    // FindAndExtractFromArc: the name returned and the content of that file.
    std::string out, out_content;
};

// The name spans the ids 24 to 74391: the default 50000 lies inside, 74391 is the last id held and
// 74392 is just past it. The download folder case cuts "lib/" off with substr(4), so a prefix of
// another length would break that case's path.
const std::string kArc = "lib/fb2-000024-074391.zip";

// C0 cannot begin a valid UTF-8 sequence, so this one pair spoils the name although the four
// letters before it are well formed. The dot also ends the last hex escape; a hex digit directly
// after B0 would be read as part of it.
const std::string kMarkedNoUtf8 = "\xD0\x9A\xD0\xBD\xD0\xB8\xD0\xB3\xC0\xB0.fb2";

// The catalogue's file name of an entry name read in the OEM code page.
std::string OemStem(const std::string& stored) {
    // The code page is asked of the platform, so the expected name follows the machine the test
    // runs on.
    const std::string name = platform::DecodeCodePage(stored, platform::OemCodePage());
    // Only the last extension goes, as the lookups get the type as a separate argument. Without a
    // dot rfind gives npos and the whole name stays.
    return name.substr(0, name.rfind('.'));
}

// The list is built at run time, since the expectations for the damaged name depend on the
// system's OEM code page. Designated initializers must follow the order of the fields in ArcCase,
// so moving a field there means reordering the cases here.
std::vector<ArcCase> Cases() {
    return {
        {.title = "the book in the archive whose range holds it",
         .archives = {{kArc, Named({"49999.fb2", "50000.fb2"})}},
         .arc = "{R}" + kArc,
         .book = "50000.fb2",
         .out = "50000.fb2",
         .out_content = "data of 50000.fb2"},
        {.title = "the dotted name form, in a sub-folder",
         .archives = {{"lib/x/f.fb2.100001-101000.zip", Named({"100500.fb2"})}},
         .id = "100500",
         .file_name = "100500",
         .arc = "{R}lib/x/f.fb2.100001-101000.zip",
         .book = "100500.fb2",
         .out = "100500.fb2"},
        {.title = "an id just outside the range",
         .archives = {{kArc, Named({"74392.fb2"})}},
         .id = "74392",
         .file_name = "74392"},
        {.title = "the range's bounds belong to it",
         .archives = {{kArc, Named({"74391.fb2"})}},
         .id = "74391",
         .file_name = "74391",
         .arc = "{R}" + kArc,
         .book = "74391.fb2",
         .out = "74391.fb2"},
        {.title = "a pdf: no suffix, the description name second",
         .archives = {{kArc, Named({"50000.zip", "50000.fbd"})}},
         .ext = "pdf",
         .arc = "{R}" + kArc,
         .book = "50000.fbd",
         .out = "50000.zip",
         .out_content = "data of 50000.zip"},
        {.title = "the description name replaces the extension",
         .archives = {{kArc, Named({"Book.fbd", "Book.pdf"})}},
         .file_name = "Book.pdf",
         .ext = "pdf",
         .arc = "{R}" + kArc,
         .book = "Book.fbd",
         .out = "Book.pdf"},
        {.title = "the type in upper case: a suffix only for the finding export",
         .archives = {{kArc, Named({"50000", "50000.fb2"})}},
         .ext = "FB2",
         .arc = "{R}" + kArc,
         .book = "50000.fb2",
         .out = "50000",
         .out_content = "data of 50000"},
        {.title = "stored names compare with case", .archives = {{kArc, Named({"50000.FB2"})}}},
        {.title = "the book id comes first in one list, the file name in the other",
         .archives = {{kArc, Named({"Title.fb2", "50000.fb2"})}},
         .file_name = "Title",
         .arc = "{R}" + kArc,
         .book = "50000.fb2",
         .out = "Title.fb2",
         .out_content = "data of Title.fb2"},
        {.title = "the underscore forms",
         .archives = {{kArc, Named({"__Title.fb2", "_Title.fb2"})}},
         .file_name = "Title",
         .arc = "{R}" + kArc,
         .book = "_Title.fb2",
         .out = "_Title.fb2"},
        {.title = "forbidden characters are kept inside and replaced outside",
         .archives = {{kArc, Named({"a:b?c*d.fb2"})}},
         .file_name = "a:b?c*d",
         .arc = "{R}" + kArc,
         .book = "a:b?c*d.fb2",
         .out = "a_b_c_d.fb2",
         .out_content = "data of a:b?c*d.fb2"},
        {.title = "the download folder alone is not searched",
         .archives = {{"dl/" + kArc.substr(4), Named({"50000.fb2"})}},
         .settings = {.dlpath = "dl/"}},
        {.title = "a switched-off location is not searched",
         .archives = {{kArc, Named({"50000.fb2"})}},
         .settings = {.locations = {"*lib/"}}},
        {.title = "scheme 9 off",
         .archives = {{kArc, Named({"50000.fb2"})}},
         .files = {{"out/50000.fb2", "earlier"}},
         .settings = {.locations = {"lib/"}, .off = {9}}},
        {.title = "archives are tried in folder order",
         .archives = {{"a/fb2-040000-060000.zip", Named({"50000.fb2"})},
                      {"b/fb2-000024-074391.zip", Named({"50000.fb2"})}},
         .settings = {.locations = {"b/", "a/"}},
         .arc = "{R}b/fb2-000024-074391.zip",
         .book = "50000.fb2",
         .out = "50000.fb2"},
        {.title = "an archive without the book is passed over",
         .archives = {{"a/fb2-040000-060000.zip", Named({"1.fb2"})},
                      {"b/fb2-000024-074391.zip", Named({"50000.fb2"})}},
         .settings = {.locations = {"a/", "b/"}},
         .arc = "{R}b/fb2-000024-074391.zip",
         .book = "50000.fb2",
         .out = "50000.fb2"},
        {.title = "an archive that cannot be read is passed over",
         .archives = {{"b/fb2-000024-074391.zip", Named({"50000.fb2"})}},
         .files = {{"a/fb2-040000-060000.zip", "PK\x03\x04 but nothing more"}},
         .settings = {.locations = {"a/", "b/"}},
         .arc = "{R}b/fb2-000024-074391.zip",
         .book = "50000.fb2",
         .out = "50000.fb2"},
        {.title = "a name without a range is passed over",
         .archives = {{"lib/books.zip", Named({"50000.fb2"})}}},
        {.title = "a pattern and replacement of the settings",
         .archives = {{"lib/set_40000_to_60000.zip", Named({"50000.fb2"})}},
         .settings = {.locations = {"lib/"},
                      .regex = R"(set_(\d+)_to_(\d+))",
                      .replacement = R"(\1-\2)"},
         .arc = "{R}lib/set_40000_to_60000.zip",
         .book = "50000.fb2",
         .out = "50000.fb2"},
        {.title = "an invalid pattern ends the call",
         .archives = {{kArc, Named({"50000.fb2"})}},
         .settings = {.locations = {"lib/"}, .regex = "fb2-(\\d+"}},
        {.title = "a book id that is not a number ends the call",
         .archives = {{kArc, Named({"5x.fb2"})}},
         .id = "5x",
         .file_name = "none"},
        {.title = "an earlier extraction is answered without any archive",
         .files = {{"out/50000.fb2", "earlier"}},
         .out = "50000.fb2",
         .out_content = "earlier"},
        {.title = "the pre-check tries the book id",
         .files = {{"out/__Title.fb2", "underscores"}, {"out/50000.fb2", "by id"}},
         .file_name = "Title",
         .out = "50000.fb2",
         .out_content = "by id"},
        // A damaged archive: the UTF-8 mark on bytes that are no UTF-8 ("Книг", an
        // over-long C0 B0, ".fb2"); the name is read in the OEM code page, as an
        // unmarked one that is no UTF-8 is, and the book is found and extracted under it.
        {.title = "a name marked UTF-8 that is none",
         .files = {{kArc, RawZip({{.name = kMarkedNoUtf8, .data = "damaged", .utf8_mark = true}})}},
         .file_name = OemStem(kMarkedNoUtf8),
         .arc = "{R}" + kArc,
         .book = platform::DecodeCodePage(kMarkedNoUtf8, platform::OemCodePage()),
         .out = platform::DecodeCodePage(kMarkedNoUtf8, platform::OemCodePage()),
         .out_content = "damaged"},
        {.title = "an extraction replaces an older file",
         .archives = {{kArc, Named({"50000.zip.fb2"})}},
         .files = {{"out/50000.zip.fb2", "older"}},
         .arc = "{R}" + kArc,
         .book = "50000.zip.fb2",
         .out = "50000.zip.fb2",
         .out_content = "data of 50000.zip.fb2"},
    };
}

// Runs the whole table once for each form, with a new library for each case, so a file extracted
// in one case cannot pass for an earlier extraction in the next.
TEST(MultiArc, Cases) {
    for (const Form& form : Forms()) {
        SCOPED_TRACE(form.title);
        for (const auto& c : Cases()) {
            SCOPED_TRACE(c.title);
            Library lib(c.settings, form);
            for (const auto& [rel, entries] : c.archives) lib.Zip(rel, entries);
            for (const auto& [rel, content] : c.files) lib.File(rel, content);

            // The finding call goes first, because the extracting one may write into out/. This
            // way it sees only what the case itself put there.
            Where w = FindArc(lib, c.id, c.file_name, c.ext);
            EXPECT_EQ(w.arc, lib.Expand(c.arc));
            // Holds for all cases, also where the entry found is a description: 50000.fbd is
            // expected in book, not here.
            EXPECT_EQ(w.fbd, "");
            EXPECT_EQ(w.book, c.book);

            // Gets the same id, file name and type as the call above, so a difference between book
            // and out, as with Title.fb2 and 50000.fb2, comes from the lookups and not from their
            // input.
            std::string out = ExtractArc(lib, c.id, c.file_name, c.ext, lib.Path("out/"));
            EXPECT_EQ(out, c.out);
            // Content is compared only where the case states it. An empty answer was already
            // judged by the line above, and with it the path below would name the folder out/
            // itself.
            if (!c.out_content.empty() && !out.empty()) {
                // The file is opened under the name returned, which proves that the answer is the
                // name on disk after forbidden characters were replaced.
                EXPECT_EQ(testing_support::ReadAll(platform::ToPath(lib.Path("out/" + out))),
                          c.out_content);
            }
        }
    }
}

// Entry names as the archivers people use store them: in the OEM code page
// without the UTF-8 mark (Windows' own archiver), in UTF-8 without it (Linux's
// Info-ZIP), with the mark, and with a Unicode Path extra field beside a name
// in another code page: each is found under its real name, answered so, and
// extracted under it.
TEST(MultiArc, EntryNamesAsTheArchiversStoreThem) {
    // The id passed below is 50000, which lies in the archive's range but names no entry, so a
    // match has to come from this decoded name.
    const std::string name = "2030 Пушкин - Метель";
    struct Case {
        const char* title;
        RawEntry entry;
    } cases[] = {
        {"866 without the mark",
         {.name = platform::EncodeCodePage(name + ".fb2", 866), .data = "x"}},
        {"UTF-8 without the mark", {.name = name + ".fb2", .data = "x"}},
        {"UTF-8 with the mark", {.name = name + ".fb2", .data = "x", .utf8_mark = true}},
        {"1251 with a Unicode Path field",
         {.name = platform::EncodeCodePage(name + ".fb2", 1251),
          .data = "x",
          .unicode_path = name + ".fb2"}},
    };
    // The four entries differ in how the name is stored, yet the expectations are the same for all
    // of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Library lib;
        // RawZip takes the name bytes and the mark as the case gives them, so the archive holds
        // the very encoding under test.
        lib.File("lib/fb2-000024-074391.zip", RawZip({c.entry}));
        // This library is constructed without settings, so the search location has to be set
        // before the first lookup.
        lib.Rewrite({.locations = {"lib/"}});
        const Where w = FindArc(lib, "50000", name, "fb2");
        EXPECT_EQ(w.arc, lib.Path("lib/fb2-000024-074391.zip"));
        EXPECT_EQ(w.book, name + ".fb2");
        EXPECT_EQ(ExtractArc(lib, "50000", name, "fb2", lib.Path("out/")), name + ".fb2");
        // Opened by the real name: the code page of the stored bytes must leave no trace on disk.
        EXPECT_EQ(testing_support::ReadAll(platform::ToPath(lib.Path("out/" + name + ".fb2"))),
                  "x");
    }
}

// Every book of the sample collection's multi-book archives is found.
TEST(MultiArc, SampleCollection) {
    // The location is set before the collection exists; the books are generated into that same
    // folder c by the next statement.
    Library lib({.locations = {"c/"}});
    auto books = sample::MakeCollection(
        {.root = lib.Path("c"), .single_books = 8, .archives = 4, .per_archive = 5});
    // Counts the books really compared. Without it the test would pass even if the collection held
    // no book of the range scheme and the loop skipped everything.
    int checked = 0;
    for (const auto& b : books) {
        // The collection also holds single books, which are not stored in archives named by a
        // range and so do not belong to this test.
        if (b.scheme != sample::Scheme::kRange) continue;
        SCOPED_TRACE(b.id);
        Where w = FindArc(lib, std::to_string(b.id), b.file_name, b.ext);
        EXPECT_EQ(w.arc, b.path);
        EXPECT_EQ(w.book, b.entry);
        std::string out =
            ExtractArc(lib, std::to_string(b.id), b.file_name, b.ext, lib.Path("out/"));
        EXPECT_EQ(out, b.entry);
        // The expected text is derived from the id, so an entry taken from the wrong place would
        // show up even under the right name.
        EXPECT_EQ(testing_support::ReadAll(platform::ToPath(lib.Path("out/" + out))),
                  sample::BookText(b.id));
        ++checked;
    }
    // 4 archives with 5 books each make 20; a change to the collection's numbers above has to
    // change this one too.
    EXPECT_EQ(checked, 20);
}

}  // namespace
}  // namespace locate_test
