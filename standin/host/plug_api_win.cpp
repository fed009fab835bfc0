// plug.dll seen by the Windows build of plughost: every export is called through
// the register-convention thunk, which also checks the stack bytes removed and
// the preserved registers; a broken convention is an error of the call.
#include <windows.h>
// oleauto.h needs windows.h first.
#include <oleauto.h>

#include <iterator>
#include <stdexcept>
#include <vector>

#include "platform/fpu.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "plug/exports/export_list.h"
#include "standin/host/plug_api.h"
#include "standin/host/register_call_win.h"

namespace plughost {
namespace {

namespace abi = plug::exports::abi;
using standin::win32::RegisterCall;

// Narrows a pointer to the 32-bit value that a register or stack slot carries. Nothing is lost
// only because this code is built for 32 bits.
uint32_t U(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

std::wstring Wide(const std::string& utf8) { return platform::Utf8ToWide(utf8); }

BSTR Alloc(const std::string& text) {
    if (text.empty()) return nullptr;
    std::wstring w = Wide(text);
    // The length is given explicitly, so a zero character inside the text does not cut the string
    // short.
    return SysAllocStringLen(w.c_str(), static_cast<UINT>(w.size()));
}

// An input string the host allocates, passes and frees after the call.
struct In {
    BSTR s;
    explicit In(const std::string& text) : s(Alloc(text)) {}
    // SysFreeString ignores null, so an empty input needs no test.
    ~In() { SysFreeString(s); }
    uint32_t v() const { return U(s); }
};

std::string Text(const wchar_t* s, size_t n) {
    // wchar_t and char16_t are both 16 bits wide on Windows, so the cast changes only the type.
    return platform::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(s), n));
}

// A host variable: holds its text before the call, receives the result after.
struct Out {
    std::string& target;
    BSTR s;
    explicit Out(std::string& t) : target(t), s(Alloc(t)) {}
    // Reads the length from the BSTR prefix, so embedded zeros survive. This also runs when Call
    // throws: the target then receives whatever the slot held at that moment.
    ~Out() {
        target = s ? Text(s, SysStringLen(s)) : std::string();
        SysFreeString(s);
    }
    // The callee stores its result pointer at this address, so the Out must stay in place until
    // the call has returned.
    uint32_t addr() { return U(&s); }
};

class WinPlugApi : public PlugApi {
  public:
    explicit WinPlugApi(HMODULE h) : module_(h) {}
    ~WinPlugApi() override { FreeLibrary(module_); }

    bool Resolve(std::string& missing) override {
        // The name table and the enum must have equal length, since the loop below uses one index
        // for both.
        static_assert(std::size(abi::kExportNames) == kCount);
        for (int i = 0; i < kCount; ++i) {
            const char* name = abi::kExportNames[i];
            // The search goes on after a failed lookup, so that the message lists every absent
            // export.
            fn_[i] = reinterpret_cast<const void*>(GetProcAddress(module_, name));
            if (!fn_[i]) NoteMissing(missing, name);
        }
        // Success is read from the text itself, so `missing` must be empty on entry, as it is when
        // Resolved calls this.
        return missing.empty();
    }

    std::string PluginType() override { return Constant(Call(kPluginType, {})); }
    std::string PluginName() override { return Constant(Call(kPluginName, {})); }
    // A boolean comes back in the low byte of EAX and the upper bytes may hold leftovers:
    // 0x00120000 must read as false, so the mask is needed.
    bool PluginOnline() override { return Call(kPluginOnline, {}) & 0xFF; }

    bool PluginSetup(WindowHandle app, WindowHandle wnd, const std::string& base,
                     const std::string& ini) override {
        In b(base), i(ini);
        return Call(kPluginSetup, {U32(app), U32(wnd), b.v(), i.v()}) & 0xFF;
    }
    bool PluginImportBase(WindowHandle app, WindowHandle wnd, const std::string& base,
                          const std::string& ini, bool auto_run) override {
        In b(base), i(ini), unused("");
        // Six arguments: app, the call window and the base string travel in EAX, EDX and ECX, and
        // the other three are pushed, so the callee must remove 12 bytes.
        return Call(kPluginImportBase,
                    {U32(app), U32(wnd), b.v(), i.v(), unused.v(), auto_run ? 1u : 0u}) &
               0xFF;
    }
    bool PluginActual(WindowHandle app, WindowHandle wnd, const std::string& base,
                      const std::string& ini) override {
        return Dialog(kPluginActual, app, wnd, base, ini);
    }
    bool PluginBackUpData(WindowHandle app, WindowHandle wnd, const std::string& base,
                          const std::string& ini) override {
        return Dialog(kPluginBackUpData, app, wnd, base, ini);
    }
    bool PluginRestoreData(WindowHandle app, WindowHandle wnd, const std::string& base,
                           const std::string& ini) override {
        return Dialog(kPluginRestoreData, app, wnd, base, ini);
    }

    void FindFromLocalFile(const std::string& id, const std::string& md5, const std::string& fn,
                           const std::string& ini, std::string& arc, std::string& fbd,
                           std::string& book) override {
        In a(id), b(md5), c(fn), d(ini);
        Out o1(arc), o2(fbd), o3(book);
        // Seven values: the first three go in registers, and d with the three addresses on the
        // stack, 16 bytes in all. Inputs are passed as string pointers, outputs as addresses of
        // pointers.
        Call(kFindFromLocalFile, {a.v(), b.v(), c.v(), d.v(), o1.addr(), o2.addr(), o3.addr()});
    }
    void FindAndExtractFromLocalFile(const std::string& id, const std::string& md5,
                                     const std::string& fn, const std::string& ini,
                                     const std::string& extract, std::string& out) override {
        In a(id), b(md5), c(fn), d(ini), e(extract);
        Out o(out);
        Call(kFindAndExtractFromLocalFile, {a.v(), b.v(), c.v(), d.v(), e.v(), o.addr()});
    }
    void FindFromArc(const std::string& id, const std::string& fn, const std::string& ext,
                     const std::string& ini, std::string& arc, std::string& fbd,
                     std::string& book) override {
        In a(id), b(fn), c(ext), d(ini);
        Out o1(arc), o2(fbd), o3(book);
        // Nine values, the two zeros included, because Call compares the count with the export's
        // arity. Six of them are pushed, 24 bytes.
        Call(kFindFromArc, {a.v(), b.v(), c.v(), d.v(), 0, 0, o1.addr(), o2.addr(), o3.addr()});
    }
    void FindAndExtractFromArc(const std::string& id, const std::string& extract,
                               const std::string& fn, const std::string& ext,
                               const std::string& ini, std::string& out) override {
        In a(id), b(extract), c(fn), d(ext), e(""), f(ini);
        Out o(out);
        Call(kFindAndExtractFromArc, {a.v(), b.v(), c.v(), d.v(), e.v(), f.v(), 0, 0, o.addr()});
    }
    void GetBookUrl(const std::string& id, const std::string& ini, std::string& err,
                    std::string& url) override {
        In a(id), b(ini);
        Out o1(err), o2(url);
        Call(kGetBookUrl, {a.v(), b.v(), o1.addr(), o2.addr()});
    }
    void GetBookPageUrl(const std::string& id, const std::string& ini, std::string& url) override {
        In a(id), b(ini);
        Out o(url);
        Call(kGetBookPageUrl, {a.v(), b.v(), o.addr()});
    }
    void BreakGetBookUrl() override { Call(kBreakGetBookUrl, {}); }

  private:
    // The exports, one per entry of the list, in its order (abi::kExportNames,
    // abi::kExportArity).
    enum Export {
// Enumerators count up from 0 in list order, so each is the index of its export in fn_ and in both
// abi tables, and kCount ends up as the number of exports.
#define PLUG_ENUM(name, result, params) k##name,
        PLUG_EXPORTS(PLUG_ENUM)
#undef PLUG_ENUM
            kCount
    };

    // Window handles have 32 significant bits, so the narrowing keeps them usable.
    static uint32_t U32(WindowHandle h) { return static_cast<uint32_t>(h); }
    // Bits 0, 2 and 3, the x87 masks for invalid operation, division by zero and overflow, are
    // clear; the masks for denormal, underflow and precision are set.
    static constexpr uint16_t kHostControlWord = 0x1332;
    // The same choice for SSE, where the masks sit in bits 7 to 12: bits 7, 9 and 10 are clear,
    // and 8, 11 and 12 are set.
    static constexpr uint32_t kHostMxcsr = 0x1900;

    // The one way to an export: it checks the count, switches the floating-point state, makes the
    // call, switches back and only then judges the outcome. It returns the whole of EAX, which
    // callers mask or turn into a pointer.
    uint32_t Call(Export e, const std::vector<uint32_t>& args) {
        // The callee removes its own stack arguments, so a wrong count would unbalance the stack
        // and hand it wrong values. It is refused before anything is called.
        if (args.size() != abi::kExportArity[e])
            throw std::logic_error(std::string(abi::kExportNames[e]) + " takes " +
                                   std::to_string(abi::kExportArity[e]) + " arguments, not " +
                                   std::to_string(args.size()));
        // The host's compiler runs its programs with invalid operation,
        // division by zero and overflow unmasked: each export is called so,
        // and must give that state back (bit 6 of the control word is
        // reserved and reads as 1). This program's own code keeps the C
        // defaults.
        using platform::FloatingPointDefaults;
        FloatingPointDefaults::Set(kHostControlWord, kHostMxcsr);
        auto r = RegisterCall(fn_[e], args);
        // The state must be read before the next Set overwrites it, and the defaults come back
        // before either check below, so the exceptions are built and thrown under this program's
        // own settings.
        const uint16_t cw = FloatingPointDefaults::ControlWord();
        const uint32_t mxcsr = FloatingPointDefaults::Mxcsr();
        FloatingPointDefaults::Set(FloatingPointDefaults::kControlWord,
                                   FloatingPointDefaults::kMxcsr);
        // Tested first, so an export that breaks both rules is reported for its registers or
        // stack.
        if (!r.problem.empty())
            throw std::runtime_error(std::string(abi::kExportNames[e]) +
                                     " broke the calling convention: " + r.problem);
        // Setting bit 6 on both sides makes it irrelevant: 0x1332 and 0x1372 both compare as
        // 0x1372.
        if ((cw | 0x40) != (kHostControlWord | 0x40) || mxcsr != kHostMxcsr)
            throw std::runtime_error(std::string(abi::kExportNames[e]) +
                                     " changed the host's floating-point state (control word " +
                                     std::to_string(cw) + ", MXCSR " + std::to_string(mxcsr) + ")");
        return r.eax;
    }
    bool Dialog(Export e, WindowHandle app, WindowHandle wnd, const std::string& base,
                const std::string& ini) {
        // Declared here so that the strings outlive the call; ini and the unused string are the
        // two stack arguments, 8 bytes.
        In b(base), i(ini), unused("");
        return Call(e, {U32(app), U32(wnd), b.v(), i.v(), unused.v()}) & 0xFF;
    }
    // Constant results carry no length prefix: read to the terminating zero.
    static std::string Constant(uint32_t eax) {
        auto* s = reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(eax));
        // The length is found with wcslen, not SysStringLen, which would read a prefix that is not
        // there. The string stays the plug-in's and is not freed.
        return s ? Text(s, wcslen(s)) : std::string();
    }

    HMODULE module_;
    // Indexed by Export and filled by Resolve; RegisterCall gets these addresses untyped, so the
    // arity check stands in for a compiler's check of signatures.
    const void* fn_[kCount] = {};
};

}  // namespace

std::string PlugApi::DefaultPath() { return platform::HostFolder() + "plug.dll"; }

std::unique_ptr<PlugApi> PlugApi::Load(const std::string& path, std::string& error) {
    // The wide call takes the path as UTF-16, so names outside the ANSI code page also load.
    HMODULE h = LoadLibraryW(Wide(path).c_str());
    if (!h) {
        error = "cannot load the plug-in " + path + ": error " + std::to_string(GetLastError());
        return nullptr;
    }
    // The new object owns the module from here, so a failed Resolve unloads the DLL when Resolved
    // drops it.
    return Resolved(std::make_unique<WinPlugApi>(h), path, error);
}

}  // namespace plughost
