// The lookups once through libplug.so's exports, as a host calls them: OLE
// strings in, the caller's string variables out.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "platform/text.h"
#include "plug/exports/export_list.h"
#include "tests/locate/fixture.h"

namespace locate_test {
namespace {

namespace entry = plug::exports::abi::entry;
using Bstr = plug::exports::abi::Str;

// Keeps the library loaded for as long as the object lives. Strings are made and freed through the
// library's own exports, as a host would do it, so a Plugin must outlive the strings it hands out.
class Plugin {
  public:
    Plugin() {
        // Without PLUG_TEST_BIN the library is looked for under the current folder, as
        // ./bin/libplug.so.
        const char* bin = std::getenv("PLUG_TEST_BIN");
        std::string path = std::string(bin ? bin : ".") + "/bin/libplug.so";
        // RTLD_NOW makes an unresolved symbol fail here and not at some later call, and RTLD_LOCAL
        // keeps the library's symbols from serving other libraries. A failed load leaves a null
        // handle, so tests check loaded() before they use an export.
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~Plugin() {
        if (handle_) dlclose(handle_);
    }
    bool loaded() const { return handle_ != nullptr; }
    template <typename F>
    F* Get(const char* name) const {
        // dlsym knows names only. Nothing checks that F is the true type of the function, and an
        // unknown name gives a null pointer.
        return reinterpret_cast<F*>(dlsym(handle_, name));
    }
    // An export of the list (abi::entry), of its function type.
    template <typename E>
    typename E::Fn* Export() const {
        // Name and function type come from the same entry, so the two cannot be mixed up at the
        // place of the call.
        return Get<typename E::Fn>(E::kName);
    }
    Bstr Alloc(const std::string& s) const {
        // The length is counted in UTF-16 units and not in bytes: "Книга" has 10 bytes in UTF-8
        // but 5 units here.
        auto u = platform::Utf8ToUtf16(s);
        return Get<Bstr(const char16_t*, uint32_t)>("SysAllocStringLen")(
            u.data(), static_cast<uint32_t>(u.size()));
    }
    // Ends the ownership of the string: its text is copied, the string freed and the variable set
    // to null, so the freed pointer cannot be used again. A null string reads as empty. The length
    // comes from SysStringLen and not from a search for a closing zero.
    std::string Take(Bstr& s) const {
        std::string r = s ? platform::Utf16ToUtf8(std::u16string_view(
                                s, Get<uint32_t(const char16_t*)>("SysStringLen")(s)))
                          : std::string();
        Get<void(char16_t*)>("SysFreeString")(s);
        s = nullptr;
        return r;
    }

  private:
    void* handle_ = nullptr;
};

TEST(LocateExports, LookupsThroughTheLibrary) {
    Plugin plug;
    ASSERT_TRUE(plug.loaded()) << dlerror();
    Library lib({.locations = {"lib/"}});
    // Stored with capitals in the name and the extension, while the lookup below returns the path
    // in lower case.
    lib.File("lib/Книга.12345.FB2", "plain");
    // The archive's name gives a range of ids, 24 to 74391, and 50000 lies inside it.
    lib.Zip("lib/fb2-000024-074391.zip", {{"50000.fb2", "packed"}});

    Bstr id = plug.Alloc("12345"), md5 = plug.Alloc("0123456789abcdef0123456789abcdef"),
         name = plug.Alloc("x"), ini = plug.Alloc(lib.Ini());
    // The three outputs start as null, as a host's text and as an old value. The export must
    // replace each of them, so the ones without a result come back empty.
    Bstr arc = nullptr, fbd = plug.Alloc("from the host"), book = plug.Alloc("old");
    plug.Export<entry::FindFromLocalFile>()(id, md5, name, ini, &arc, &fbd, &book);
    EXPECT_EQ(plug.Take(arc), "");
    EXPECT_EQ(plug.Take(fbd), "");
    EXPECT_EQ(plug.Take(book), lib.Path("lib/книга.12345.fb2"));

    Bstr id2 = plug.Alloc("50000"), out_dir = plug.Alloc(lib.Path("out/")),
         fname = plug.Alloc("50000"), ext = plug.Alloc("fb2");
    Bstr out = plug.Alloc("old");
    plug.Export<entry::FindAndExtractFromArc>()(id2, out_dir, fname, ext, nullptr, ini, 0, 0, &out);
    // The result is the bare file name, without the folder it was extracted to.
    EXPECT_EQ(plug.Take(out), "50000.fb2");
    EXPECT_EQ(testing_support::ReadAll(lib.Path("out/50000.fb2")), "packed");

    // A book id that is not a number: empty outputs, nothing thrown across.
    Bstr bad = plug.Alloc("not a number");
    // Take has set out to null, so a new string can be assigned without losing an old one.
    out = plug.Alloc("old");
    plug.Export<entry::FindAndExtractFromArc>()(bad, out_dir, fname, ext, nullptr, ini, 0, 0, &out);
    EXPECT_EQ(plug.Take(out), "50000.fb2");  // the earlier extraction answers first

    // Input strings still belong to the caller after the calls and are freed here. The list holds
    // pointers so that Take can clear the variables themselves.
    for (Bstr* s : {&id, &md5, &name, &ini, &id2, &out_dir, &fname, &ext, &bad}) plug.Take(*s);
}

// The four lookups through the exports, the values passed as the host passes them.
struct Lookups {
    // Held by reference, so the Plugin must outlive this object.
    const Plugin& plug;
    std::string ini;

    Where FindLocal(const std::string& id, const std::string& md5, const std::string& name) const {
        // c keeps the inputs alive through the call and frees them when the method returns.
        Call c(plug, {id, md5, name, ini});
        // Each output begins with some text, so an export that leaves one untouched is noticed
        // where the test expects an empty string.
        Bstr arc = plug.Alloc("old"), fbd = plug.Alloc("host"), book = plug.Alloc("old");
        plug.Export<entry::FindFromLocalFile>()(c[0], c[1], c[2], c[3], &arc, &fbd, &book);
        // A braced list is evaluated from left to right, so the strings are taken in the order of
        // the members of Where.
        return {plug.Take(arc), plug.Take(fbd), plug.Take(book)};
    }
    std::string ExtractLocal(const std::string& id, const std::string& md5, const std::string& name,
                             const std::string& out_dir) const {
        Call c(plug, {id, md5, name, ini, out_dir});
        Bstr out = plug.Alloc("old");
        plug.Export<entry::FindAndExtractFromLocalFile>()(c[0], c[1], c[2], c[3], c[4], &out);
        return plug.Take(out);
    }
    Where FindArc(const std::string& id, const std::string& name, const std::string& ext) const {
        Call c(plug, {id, name, ext, ini});
        Bstr arc = plug.Alloc("old"), fbd = plug.Alloc("old"), book = plug.Alloc("old");
        plug.Export<entry::FindFromArc>()(c[0], c[1], c[2], c[3], 0, 0, &arc, &fbd, &book);
        return {plug.Take(arc), plug.Take(fbd), plug.Take(book)};
    }
    std::string ExtractArc(const std::string& id, const std::string& name, const std::string& ext,
                           const std::string& out_dir) const {
        // The strings are stored in the order of the export's parameters, which differs from the
        // order of this method's own: out_dir comes second. The ini text is c[4] and goes in after
        // the null argument.
        Call c(plug, {id, out_dir, name, ext, ini});
        Bstr out = plug.Alloc("old");
        plug.Export<entry::FindAndExtractFromArc>()(c[0], c[1], c[2], c[3], nullptr, c[4], 0, 0,
                                                    &out);
        return plug.Take(out);
    }

  private:
    // The input strings of one call, freed after it.
    class Call {
      public:
        Call(const Plugin& plug, std::initializer_list<std::string> values) : plug_(plug) {
            for (const auto& v : values) s_.push_back(plug.Alloc(v));
        }
        ~Call() {
            // Take is used for freeing only; the text it returns is dropped.
            for (Bstr& b : s_) plug_.Take(b);
        }
        // Lends the string for the call; the ownership stays with this object.
        Bstr operator[](size_t i) const { return s_[i]; }

      private:
        const Plugin& plug_;
        std::vector<Bstr> s_;
    };
};

const std::string kMd5 = "0123456789abcdef0123456789abcdef";

// A mask or entry name built from an empty catalogue value selects nothing: the
// collection holds only other books, among them files that such a mask would
// take ("*" from an empty checksum, ".*" from an empty file name, "folder/.zip"
// as the checksum tree of an empty checksum, ".fb2" as the range archive's
// entry or as a copy in the extraction folder). Nothing is found and nothing
// is copied. The first row, with the values filled in, shows the same
// collection finding a book.
TEST(LocateExports, EmptyCatalogueValuesSelectNothing) {
    Plugin plug;
    ASSERT_TRUE(plug.loaded()) << dlerror();
    struct Case {
        const char* title;
        std::vector<int> on;  // the schemes switched on
        // These defaults name a book that the collection does not have. The id 999 still falls
        // into the archive's range of 24 to 74391, so the archive is a candidate, but it has no
        // entry for it. Each row then empties the value under test.
        std::string id = "999", md5 = kMd5, file_name = "Absent", ext = "fb2";
        bool found = false;
    } cases[] = {
        {.title = "the values filled in",
         .on = {1, 2, 3, 4, 5, 6, 7, 8, 9},
         .id = "50000",
         .file_name = "50000",
         .found = true},
        {.title = "empty md5, scheme 6", .on = {6}, .md5 = ""},
        {.title = "empty md5, scheme 7", .on = {7}, .md5 = ""},
        {.title = "empty md5, scheme 8", .on = {8}, .md5 = ""},
        {.title = "empty file name, scheme 4", .on = {4}, .file_name = ""},
        {.title = "empty file name, scheme 5", .on = {5}, .file_name = ""},
        {.title = "empty file name, scheme 9, fb2", .on = {9}, .file_name = ""},
        {.title = "empty file name, scheme 9, other type",
         .on = {9},
         .file_name = "",
         .ext = "pdf"},
        {.title = "empty id, scheme 1", .on = {1}, .id = ""},
        {.title = "empty id, scheme 2", .on = {2}, .id = ""},
        {.title = "empty id, scheme 3", .on = {3}, .id = ""},
        {.title = "empty id, scheme 9", .on = {9}, .id = ""},
        {.title = "everything empty, every scheme",
         .on = {1, 2, 3, 4, 5, 6, 7, 8, 9},
         .id = "",
         .md5 = "",
         .file_name = "",
         .ext = ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Settings settings{.locations = {"lib/"}};
        // The settings take the schemes to switch off, so the list is turned around: on = {6}
        // switches off 1 to 5 and 7 to 9.
        for (int i = 1; i <= 9; ++i)
            if (std::find(c.on.begin(), c.on.end(), i) == c.on.end()) settings.off.push_back(i);
        Library lib(settings);
        // Names that a mask with a gap in it would take: "a..b.fb2", for example, fits "*..*",
        // which is what "*.id.*" becomes when the id is empty.
        for (const char* name : {".fb2", " other.fb2", "a..b.fb2", "Other Book.fb2", "_.fbd"})
            lib.File(std::string("lib/") + name, "another book");
        // The one loose file that the first row is meant to find, by id or by name.
        lib.File("lib/50000.fb2", "the book");
        lib.Zip("lib/.zip", {{"tree.fb2", "another book"}});
        // Entry names that could be built from empty parts, with and without extensions, followed
        // by the one real book, which the first row must pick out from among them.
        lib.Zip("lib/fb2-000024-074391.zip", {{".fb2", "x"},
                                              {"_.fb2", "x"},
                                              {"__.fb2", "x"},
                                              {".zip.fb2", "x"},
                                              {".rar.fb2", "x"},
                                              {".fbd", "x"},
                                              {"_.fbd", "x"},
                                              {".zip", "x"},
                                              {".rar", "x"},
                                              {"_", "x"},
                                              {"__", "x"},
                                              {"50000.fb2", "the book"}});
        // Copies an earlier extraction could have left.
        for (const char* name : {".fb2", "_.fb2", "__.fb2", "_", "__"})
            lib.File(std::string("out/") + name, "an earlier copy");
        // Taken after the whole collection is in place and before the first lookup, so a
        // difference later can only come from the lookups.
        const std::vector<std::string> before = lib.AllFiles();
        const Lookups look{plug, lib.Ini()};

        const Where local = look.FindLocal(c.id, c.md5, c.file_name);
        // Loose books go to a folder of their own, while the archive lookup extracts to out/,
        // where the earlier copies lie ready to be taken by mistake.
        const std::string local_out = look.ExtractLocal(c.id, c.md5, c.file_name, lib.Path("new/"));
        const Where arc = look.FindArc(c.id, c.file_name, c.ext);
        const std::string arc_out = look.ExtractArc(c.id, c.file_name, c.ext, lib.Path("out/"));
        // The two extractions answer differently: the local one returns a full path, the archive
        // one just the file name.
        if (c.found) {
            EXPECT_EQ(local.book, lib.Path("lib/50000.fb2"));
            EXPECT_EQ(local_out, lib.Path("new/50000.fb2"));
            EXPECT_EQ(arc.arc, lib.Path("lib/fb2-000024-074391.zip"));
            EXPECT_EQ(arc.book, "50000.fb2");
            EXPECT_EQ(arc_out, "50000.fb2");
            EXPECT_EQ(testing_support::ReadAll(lib.Path("out/50000.fb2")), "the book");
            // This row has extracted files, so the comparison with the earlier list of files must
            // not be reached.
            continue;
        }
        // The fbd output is not compared here; the archive, the book and the extraction results
        // are what must be empty.
        EXPECT_EQ(local.arc, "");
        EXPECT_EQ(local.book, "");
        EXPECT_EQ(local_out, "");
        EXPECT_EQ(arc.arc, "");
        EXPECT_EQ(arc.book, "");
        EXPECT_EQ(arc_out, "");
        EXPECT_EQ(lib.AllFiles(), before);  // nothing copied, nothing extracted
    }
}

}  // namespace
}  // namespace locate_test
