// The exports under bad arguments, called through the loaded libplug.so with
// OLE strings made by its allocator: null and empty strings, strings of 1 MB,
// unpaired UTF-16 surrogates and embedded zeros in every position, settings
// files that are missing, folders, unreadable or binary, window handles that
// are no windows. Every call returns its documented empty or false result,
// frees what the output variables held, and leaves every file as it was.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/text.h"
#include "plug/exports/export_list.h"
#include "standin/sample/collection.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_dir.h"

namespace {

namespace abi = plug::exports::abi;
using Bstr = abi::Str;
using Handle = abi::Handle;
namespace fs = std::filesystem;

// The exports and the allocator, as raw C functions: the test passes strings
// that the stand-in host's UTF-8 interface cannot express. The library stays
// loaded until the process exits, as a host may leave it: the sanitizer build
// checks that the exit then touches no freed process-wide state.
struct Exports {
    void* lib = nullptr;
    Bstr (*alloc)(const char16_t*, uint32_t);
    void (*free)(Bstr);
    uint32_t (*len)(const char16_t*);
    // Every export of the list, named as the export and of its function type.
#define PLUG_TEST_EXPORT(name, result, params) abi::entry::name::Fn* name = nullptr;
    PLUG_EXPORTS(PLUG_TEST_EXPORT)
#undef PLUG_TEST_EXPORT

    bool Load() {
        lib = dlopen((std::string(PLUG_TEST_BIN) + "/bin/libplug.so").c_str(), RTLD_NOW);
        if (!lib) return false;
        bool ok = true;
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            ok = ok && fn;
        };
        get(alloc, "SysAllocStringLen");
        get(free, "SysFreeString");
        get(len, "SysStringLen");
#define PLUG_TEST_RESOLVE(name, result, params) get(name, abi::entry::name::kName);
        PLUG_EXPORTS(PLUG_TEST_RESOLVE)
#undef PLUG_TEST_RESOLVE
        return ok;
    }
};

// An argument: null, or a string of the library's allocator, freed by the test
// after the call as the host frees what it passed.
class Arg {
  public:
    Arg(const Exports& x, const std::optional<std::u16string>& text)
        : x_(x), s_(text ? x.alloc(text->data(), static_cast<uint32_t>(text->size())) : nullptr) {}
    ~Arg() { x_.free(s_); }
    Arg(const Arg&) = delete;
    Arg& operator=(const Arg&) = delete;
    operator Bstr() const { return s_; }

  private:
    const Exports& x_;
    Bstr s_;
};

// A host variable that holds a string before the call; the export frees it
// and stores its answer (the sanitizer build reports a leak or a double free).
class OutVar {
  public:
    explicit OutVar(const Exports& x) : x_(x), s_(x.alloc(u"held by the host", 16)) {}
    ~OutVar() { x_.free(s_); }
    OutVar(const OutVar&) = delete;
    OutVar& operator=(const OutVar&) = delete;
    Bstr* Var() { return &s_; }
    std::u16string Text() const { return s_ ? std::u16string(s_, x_.len(s_)) : u""; }

  private:
    const Exports& x_;
    Bstr s_;
};

struct Bad {
    const char* what;
    std::optional<std::u16string> text;  // nullopt: a null pointer
};

// Values that are wrong in any string position.
std::vector<Bad> BadStrings() {
    using namespace std::string_literals;
    return {
        {"null", std::nullopt},
        {"empty", u""},
        {"1 MB", std::u16string(1 << 19, u'7')},
        {"wildcards and delimiters", std::u16string(4096, u'?') + u"/../\\:*[!-]"},
        {"unpaired high surrogate", u"12\xD800"s},
        {"unpaired low surrogate",
         u"\xDC00"
         u"12"s},
        {"surrogates reversed", u"\xDC00\xD800"s},
        {"embedded zero",
         u"12\0"
         u"3"s},
    };
}

const Handle kNoWindows[] = {0, 1, 0xDEADBEEF, static_cast<Handle>(-1)};

// A library whose neutral arguments find nothing but whose good ones do: the
// collection holds 123.fb2 and a multi-book archive of ids 100..200 with 150.fb2.
// Schemes 6 and 7 are off: an empty checksum is the mask "*" by design and
// would find any book. The calls run in a scratch working folder, where an
// extraction folder given as a relative path is made, as the lookups make a
// missing one.
class BadArguments : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir_.path() / "cwd");
        saved_cwd_ = fs::current_path();
        fs::current_path(dir_.path() / "cwd");
        unsetenv("PLUG_UI_DO");
        unsetenv("PLUG_UI_INTERACTIVE");
        ASSERT_TRUE(x_.Load()) << dlerror();
        book_ = dir_.Write("lib/123.fb2", sample::BookText(123));
        sample::WriteZip(dir_.str() + "lib/fb2-000100-000200.zip",
                         {{.name = "150.fb2", .data = sample::BookText(150)}});
        // (The import dialog does not ask the dump server for its date: three
        // tries seconds apart would take long for each of its many runs here.
        // The dump server named is a closed loopback port all the same.)
        ini_ = dir_.Write("library.ini",
                          "[FomatFile]\r\nformat6=0\r\nformat7=0\r\n[Net]\r\ngetdatadb=0\r\n"
                          "http_baseurl=" +
                              testing_support::ClosedLoopbackUrl("/sql/") +
                              "\r\n[BookLocation]\r\n1=" + dir_.str() + "lib/\r\n");
        extract_ = dir_.str() + "out/";
        fs::create_directories(extract_);
        bad_inis_ = BadSettingsFiles();
        files_ = Files();
    }

    void TearDown() override {
        if (!saved_cwd_.empty()) fs::current_path(saved_cwd_);
        // Only folders may appear in the working folder.
        for (const auto& e : fs::recursive_directory_iterator(dir_.path() / "cwd"))
            EXPECT_TRUE(e.is_directory()) << e.path();
    }

    // Settings files that cannot serve: their paths and what they hold.
    std::vector<Bad> BadSettingsFiles() {
        std::vector<Bad> inis = BadStrings();
        auto path = [&](const std::string& p) { return platform::Utf8ToUtf16(p); };
        inis.push_back({"missing file", path(dir_.str() + "missing.ini")});
        fs::create_directories(dir_.path() / "folder.ini");
        inis.push_back({"folder", path(dir_.str() + "folder.ini")});
        // (Root reads it all the same: its dump server is a closed loopback port.)
        const std::string locked = dir_.Write(
            "locked.ini", "[Net]\r\nhttp_baseurl=" + testing_support::ClosedLoopbackUrl("/sql/") +
                              "\r\n[BookLocation]\r\n1=/\r\n");
        fs::permissions(locked, fs::perms::none);
        inis.push_back({"no read permission", path(locked)});
        inis.push_back({"unreadable even by root", u"/proc/self/mem"});
        std::mt19937 rng(17);
        std::string noise(1 << 16, '\0');
        for (char& c : noise) c = static_cast<char>(rng());
        inis.push_back({"binary", path(dir_.Write("binary.ini", noise))});
        inis.push_back(
            {"binary after a UTF-16 mark", path(dir_.Write("utf16.ini", "\xFF\xFE" + noise))});
        inis.push_back(
            {"path with a zero after the good one", path(ini_) + std::u16string(1, 0) + u"x"});
        return inis;
    }

    // Every file under the test's folder with its content.
    std::vector<std::pair<std::string, std::string>> Files() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
            std::string rel = e.path().lexically_relative(dir_.path()).string();
            if (rel.rfind("cwd", 0) == 0) continue;
            out.emplace_back(rel, e.is_regular_file() && rel != "locked.ini"
                                      ? testing_support::ReadAll(e.path())
                                      : std::string("(folder)"));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    void ExpectFilesUnchanged(const std::string& call) const {
        EXPECT_EQ(Files(), files_) << call << " changed the files";
    }

    std::u16string U(const std::string& s) const { return platform::Utf8ToUtf16(s); }

    Exports x_;
    testing_support::TempDir dir_;
    fs::path saved_cwd_;
    std::string book_, ini_, extract_;
    std::vector<Bad> bad_inis_;
    std::vector<std::pair<std::string, std::string>> files_;
};

TEST_F(BadArguments, GoodArgumentsFindTheBooks) {
    // The control: what the bad values below must not find is there to be found.
    OutVar arc(x_), fbd(x_), book(x_), out(x_);
    Arg id(x_, u"123"), md5(x_, u"0123456789abcdef0123456789abcdef"), name(x_, u"absent"),
        ini(x_, U(ini_)), extract(x_, U(extract_)), arc_id(x_, u"150"), ext(x_, u"fb2");
    x_.FindFromLocalFile(id, md5, name, ini, arc.Var(), fbd.Var(), book.Var());
    EXPECT_EQ(book.Text(), U(platform::ToLower(book_)));
    x_.FindFromArc(arc_id, name, ext, ini, 0, 0, arc.Var(), fbd.Var(), book.Var());
    EXPECT_EQ(book.Text(), u"150.fb2");
    x_.FindAndExtractFromLocalFile(id, md5, name, ini, extract, out.Var());
    EXPECT_EQ(out.Text(), U(extract_ + "123.fb2"));
    x_.FindAndExtractFromArc(arc_id, extract, name, ext, nullptr, ini, 0, 0, out.Var());
    EXPECT_EQ(out.Text(), u"150.fb2");
}

TEST_F(BadArguments, LookupsFindNothing) {
    const std::u16string good[] = {
        u"999", u"ffffffffffffffffffffffffffffffff", u"absent", U(ini_), U(extract_), u"fb2"};
    enum { kId, kMd5, kName, kIni, kExtract, kExt, kPositions };
    for (int pos = 0; pos < kPositions; ++pos) {
        for (const Bad& bad : pos == kIni ? bad_inis_ : BadStrings()) {
            const std::string call = std::string(bad.what) + " in position " + std::to_string(pos);
            SCOPED_TRACE(call);
            auto arg = [&](int p) { return p == pos ? bad.text : std::optional(good[p]); };
            Arg id(x_, arg(kId)), md5(x_, arg(kMd5)), name(x_, arg(kName)), ini(x_, arg(kIni)),
                extract(x_, arg(kExtract)), ext(x_, arg(kExt));
            OutVar arc(x_), fbd(x_), book(x_), out(x_), err(x_), url(x_);
            x_.FindFromLocalFile(id, md5, name, ini, arc.Var(), fbd.Var(), book.Var());
            EXPECT_EQ(arc.Text() + fbd.Text() + book.Text(), u"");
            x_.FindAndExtractFromLocalFile(id, md5, name, ini, extract, out.Var());
            EXPECT_EQ(out.Text(), u"");
            x_.FindFromArc(id, name, ext, ini, 0, 0, arc.Var(), fbd.Var(), book.Var());
            EXPECT_EQ(arc.Text() + fbd.Text() + book.Text(), u"");
            x_.FindAndExtractFromArc(id, extract, name, ext, md5, ini, 0, 0, out.Var());
            EXPECT_EQ(out.Text(), u"");
            x_.GetBookPageUrl(id, ini, url.Var());
            EXPECT_EQ(url.Text(), u"");
            x_.GetBookUrl(id, ini, err.Var(), url.Var());
            EXPECT_EQ(url.Text(), u"");
            x_.BreakGetBookUrl();
            ExpectFilesUnchanged(call);
        }
    }
}

TEST_F(BadArguments, DialogsReturnFalseAndWriteNothing) {
    // No script drives the dialogs: each closes as a user who walks away.
    auto all = [&](Handle app, Handle call, Bstr base, Bstr ini) {
        EXPECT_EQ(x_.PluginSetup(app, call, base, ini), 0);
        EXPECT_EQ(x_.PluginImportBase(app, call, base, ini, nullptr, 1), 0);
        EXPECT_EQ(x_.PluginImportBase(app, call, base, ini, base, 0), 0);
        EXPECT_EQ(x_.PluginActual(app, call, base, ini, ini), 0);
        EXPECT_EQ(x_.PluginBackUpData(app, call, base, ini, nullptr), 0);
        EXPECT_EQ(x_.PluginRestoreData(app, call, base, ini, base), 0);
    };
    Arg good_base(x_, u"library"), good_ini(x_, U(ini_));
    for (Handle app : kNoWindows)
        for (Handle call : kNoWindows) {
            SCOPED_TRACE(std::to_string(app) + " " + std::to_string(call));
            all(app, call, good_base, good_ini);
        }
    for (const Bad& bad : BadStrings()) {
        SCOPED_TRACE(std::string(bad.what) + " as the database name");
        Arg base(x_, bad.text);
        all(0xDEADBEEF, 1, base, good_ini);
    }
    // A settings file that gives nothing has the import ask the dump server
    // its defaults name, the online library's own, for its date, three tries
    // seconds apart: one import call each is enough. Tests reach no host past
    // this machine, so these calls run only where loopback is all there is
    // (the test scripts run the suite so: scripts/loopback-only).
    const bool import_with_defaults = testing_support::OnlyLoopbackNetwork();
    if (!import_with_defaults)
        std::printf(
            "note: the import with settings files that give nothing is left out: this "
            "machine's network is up (scripts/loopback-only runs the tests without it)\n");
    for (const Bad& bad : bad_inis_) {
        SCOPED_TRACE(std::string(bad.what) + " as the settings file");
        Arg ini(x_, bad.text);
        EXPECT_EQ(x_.PluginSetup(0, 0, good_base, ini), 0);
        if (import_with_defaults) {
            EXPECT_EQ(x_.PluginImportBase(0, 0, good_base, ini, nullptr, 1), 0);
        }
        EXPECT_EQ(x_.PluginActual(0, 0, good_base, ini, ini), 0);
        EXPECT_EQ(x_.PluginBackUpData(0, 0, good_base, ini, nullptr), 0);
        EXPECT_EQ(x_.PluginRestoreData(0, 0, good_base, ini, good_base), 0);
    }
    ExpectFilesUnchanged("a dialog export");
}

}  // namespace
