/*
 * Reaches the plug-in's exports through dlopen and dlsym. Load opens the library and gives the
 * handle to a PosixPlugApi, and Resolved then fills in the function pointers before a caller gets
 * the object, so the methods call through them without checking. Each method copies its UTF-8
 * arguments into UTF-16 strings made by the allocator looked up through the same handle, makes the
 * call, and leaves the freeing and the copying back of results to destructors that run as the
 * method returns.
 */
#include <dlfcn.h>

#include "platform/fs.h"
#include "platform/text.h"
#include "plug/exports/export_list.h"
#include "standin/host/plug_api.h"

namespace plughost {
namespace {

using namespace plug::exports::abi;
using Bstr = Str;

// The exports, one pointer per entry of the list, named as the export.
struct ExportPointers {
// Each list entry turns into a member with the export's own signature, so the compiler checks the
// arguments of calls made through it. All start as null until Resolve fills them.
#define PLUG_POINTER(name, result, params) result(*name) params = nullptr;
    PLUG_EXPORTS(PLUG_POINTER)
#undef PLUG_POINTER
};

class PosixPlugApi : public PlugApi {
  public:
    explicit PosixPlugApi(void* handle) : handle_(handle) {}
    // Also runs when Resolved finds an export absent and drops the object, so a library that fails
    // the check is unloaded again.
    ~PosixPlugApi() override { dlclose(handle_); }

    bool Resolve(std::string& missing) override {
        bool ok = true;
        // Takes the pointer by reference and casts the dlsym result to that pointer's own type, so
        // one lambda serves every signature. A failed lookup does not end the search: the error
        // then names all absent exports at once.
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle_, name));
            if (!fn) {
                NoteMissing(missing, name);
                ok = false;
            }
        };
        get(alloc_len_, "SysAllocStringLen");
        get(free_, "SysFreeString");
        get(len_, "SysStringLen");
// The list's name serves twice: as the member to fill and, turned into a string, as the symbol to
// look up.
#define PLUG_RESOLVE(name, result, params) get(x_.name, #name);
        PLUG_EXPORTS(PLUG_RESOLVE)
#undef PLUG_RESOLVE
        return ok;
    }

    std::string PluginType() override { return Text(x_.PluginType()); }
    std::string PluginName() override { return Text(x_.PluginName()); }
    // Only the lowest bit of the result counts, here and in the other calls that return bool.
    bool PluginOnline() override { return x_.PluginOnline() & 1; }

    bool PluginSetup(WindowHandle app, WindowHandle wnd, const std::string& base,
                     const std::string& ini) override {
        // The strings live until the return expression has been evaluated, so the plug-in may read
        // them throughout the call.
        In b(this, base), i(this, ini);
        return x_.PluginSetup(app, wnd, b.s, i.s) & 1;
    }
    bool PluginImportBase(WindowHandle app, WindowHandle wnd, const std::string& base,
                          const std::string& ini, bool auto_run) override {
        In b(this, base), i(this, ini), unused(this, "");
        return x_.PluginImportBase(app, wnd, b.s, i.s, unused.s, auto_run ? 1 : 0) & 1;
    }
    bool PluginActual(WindowHandle app, WindowHandle wnd, const std::string& base,
                      const std::string& ini) override {
        return Dialog(x_.PluginActual, app, wnd, base, ini);
    }
    bool PluginBackUpData(WindowHandle app, WindowHandle wnd, const std::string& base,
                          const std::string& ini) override {
        return Dialog(x_.PluginBackUpData, app, wnd, base, ini);
    }
    bool PluginRestoreData(WindowHandle app, WindowHandle wnd, const std::string& base,
                           const std::string& ini) override {
        return Dialog(x_.PluginRestoreData, app, wnd, base, ini);
    }

    void FindFromLocalFile(const std::string& id, const std::string& md5, const std::string& fn,
                           const std::string& ini, std::string& arc, std::string& fbd,
                           std::string& book) override {
        In a(this, id), b(this, md5), c(this, fn), d(this, ini);
        // Declared after the inputs, so they are destroyed first, in the order o3, o2, o1. The
        // caller's variables change only then, not during the call.
        Out o1(this, arc), o2(this, fbd), o3(this, book);
        x_.FindFromLocalFile(a.s, b.s, c.s, d.s, &o1.s, &o2.s, &o3.s);
    }
    void FindAndExtractFromLocalFile(const std::string& id, const std::string& md5,
                                     const std::string& fn, const std::string& ini,
                                     const std::string& extract, std::string& out) override {
        In a(this, id), b(this, md5), c(this, fn), d(this, ini), e(this, extract);
        Out o(this, out);
        x_.FindAndExtractFromLocalFile(a.s, b.s, c.s, d.s, e.s, &o.s);
    }
    void FindFromArc(const std::string& id, const std::string& fn, const std::string& ext,
                     const std::string& ini, std::string& arc, std::string& fbd,
                     std::string& book) override {
        In a(this, id), b(this, fn), c(this, ext), d(this, ini);
        Out o1(this, arc), o2(this, fbd), o3(this, book);
        x_.FindFromArc(a.s, b.s, c.s, d.s, 0, 0, &o1.s, &o2.s, &o3.s);
    }
    void FindAndExtractFromArc(const std::string& id, const std::string& extract,
                               const std::string& fn, const std::string& ext,
                               const std::string& ini, std::string& out) override {
        // The export takes the extract path second, before the file name, unlike
        // FindAndExtractFromLocalFile, where it comes after the ini string.
        In a(this, id), b(this, extract), c(this, fn), d(this, ext), e(this, ""), f(this, ini);
        Out o(this, out);
        x_.FindAndExtractFromArc(a.s, b.s, c.s, d.s, e.s, f.s, 0, 0, &o.s);
    }
    void GetBookUrl(const std::string& id, const std::string& ini, std::string& err,
                    std::string& url) override {
        In a(this, id), b(this, ini);
        Out o1(this, err), o2(this, url);
        x_.GetBookUrl(a.s, b.s, &o1.s, &o2.s);
    }
    void GetBookPageUrl(const std::string& id, const std::string& ini, std::string& url) override {
        In a(this, id), b(this, ini);
        Out o(this, url);
        x_.GetBookPageUrl(a.s, b.s, &o.s);
    }
    void BreakGetBookUrl() override { x_.BreakGetBookUrl(); }

  private:
    // An input string the host allocates, passes and frees after the call.
    struct In {
        PosixPlugApi* api;
        Bstr s;
        In(PosixPlugApi* a, const std::string& text) : api(a), s(a->Alloc(text)) {}
        // Runs for a null s too, which is what Alloc returns for empty text.
        ~In() { api->free_(s); }
    };
    // A host variable: holds its text before the call, receives the result after.
    struct Out {
        PosixPlugApi* api;
        std::string& target;
        // The plug-in gets the address of this pointer and may replace it. The destructor frees
        // whatever it holds then, so whoever replaces the string must release the old one.
        Bstr s;
        Out(PosixPlugApi* a, std::string& t) : api(a), target(t), s(a->Alloc(t)) {}
        ~Out() {
            target = api->Text(s);
            api->free_(s);
        }
    };

    Bstr Alloc(const std::string& text) {
        // A null BSTR stands for the empty string by OLE convention, so nothing is allocated.
        if (text.empty()) return nullptr;
        std::u16string w = platform::Utf8ToUtf16(text);
        // The length counts UTF-16 units, not bytes: five Cyrillic letters are 10 bytes in UTF-8
        // but are passed as 5.
        return alloc_len_(w.data(), static_cast<uint32_t>(w.size()));
    }
    // Used for constant results and for Out strings alike, so text in an Out string ends at its
    // first zero unit. Null gives an empty string, and the caller keeps ownership of s.
    std::string Text(const char16_t* s) {
        if (!s) return {};
        uint32_t n = 0;
        // Constant results carry no length prefix: read to the terminating zero.
        while (s[n]) ++n;
        return platform::Utf16ToUtf8(std::u16string_view(s, n));
    }
    // Shared by the three exports that take the same five arguments; F is deduced from the pointer
    // passed in.
    template <typename F>
    bool Dialog(F fn, WindowHandle app, WindowHandle wnd, const std::string& base,
                const std::string& ini) {
        In b(this, base), i(this, ini), unused(this, "");
        return fn(app, wnd, b.s, i.s, unused.s) & 1;
    }

    void* handle_;
    Bstr (*alloc_len_)(const char16_t*, uint32_t) = nullptr;
    void (*free_)(Bstr) = nullptr;
    uint32_t (*len_)(const char16_t*) = nullptr;
    ExportPointers x_;
};

}  // namespace

// The name is appended directly, so HostFolder has to end with a separator.
std::string PlugApi::DefaultPath() { return platform::HostFolder() + "libplug.so"; }

std::unique_ptr<PlugApi> PlugApi::Load(const std::string& path, std::string& error) {
    // RTLD_NOW binds every function symbol here, so an unresolved one fails the load instead of a
    // later call. RTLD_LOCAL keeps the library's symbols out of the global scope; they are found
    // through the handle.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        error = "cannot load the plug-in " + path + ": " + dlerror();
        return nullptr;
    }
    // From here the object owns the handle and closes it on success and failure alike.
    return Resolved(std::make_unique<PosixPlugApi>(h), path, error);
}

}  // namespace plughost
