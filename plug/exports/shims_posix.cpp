// The fifteen exports of libplug.so in the plain C convention: Boolean as one
// byte, strings as OLE strings, outputs as the caller's string variables. No
// exception leaves an export.
#include <cstdint>

#include "platform/bstr.h"
#include "plug/exports/bodies.h"
#include "plug/exports/state.h"

#define PLUG_EXPORT extern "C" __attribute__((visibility("default")))

using platform::Bstr;
using platform::BstrAssignUtf8;
using platform::BstrToUtf8;
using WindowHandle = plug::exports::WindowHandle;
namespace ex = plug::exports;

namespace {

// Runs a body; whatever it throws ends it quietly.
template <typename F>
void Guard(F&& f) noexcept {
    try {
        f();
    } catch (...) {
    }
}

// An output variable as text in, text out: the body sees what the host passed.
struct Out {
    Bstr* var;
    std::string text;
    explicit Out(Bstr* v) : var(v) {
        try {
            text = v ? BstrToUtf8(*v) : std::string();
        } catch (...) {
        }
    }
    void Store() noexcept {
        try {
            BstrAssignUtf8(var, text);
        } catch (...) {
        }
    }
};

uint8_t DialogGuard(bool (*body)(WindowHandle, WindowHandle, const std::string&,
                                 const std::string&),
                    WindowHandle app, WindowHandle call, Bstr base, Bstr ini) noexcept {
    bool r = false;
    Guard([&] { r = body(app, call, BstrToUtf8(base), BstrToUtf8(ini)); });
    return r ? 1 : 0;
}

__attribute__((destructor)) void OnUnload() { plug::ClearProcessState(); }

}  // namespace

PLUG_EXPORT const char16_t* PluginType() { return ex::PluginType(); }
PLUG_EXPORT const char16_t* PluginName() { return ex::PluginName(); }
PLUG_EXPORT uint8_t PluginOnline() { return ex::PluginOnline() ? 1 : 0; }

PLUG_EXPORT uint8_t PluginSetup(WindowHandle app, WindowHandle call, Bstr base, Bstr ini) {
    return DialogGuard(&ex::PluginSetup, app, call, base, ini);
}
PLUG_EXPORT uint8_t PluginImportBase(WindowHandle app, WindowHandle call, Bstr base, Bstr ini,
                                     Bstr /*unused*/, uint8_t auto_run) {
    bool r = false;
    Guard([&] {
        r = ex::PluginImportBase(app, call, BstrToUtf8(base), BstrToUtf8(ini), auto_run & 1);
    });
    return r ? 1 : 0;
}
PLUG_EXPORT uint8_t PluginActual(WindowHandle app, WindowHandle call, Bstr base, Bstr ini, Bstr) {
    return DialogGuard(&ex::PluginActual, app, call, base, ini);
}
PLUG_EXPORT uint8_t PluginBackUpData(WindowHandle app, WindowHandle call, Bstr base, Bstr ini,
                                     Bstr) {
    return DialogGuard(&ex::PluginBackUpData, app, call, base, ini);
}
PLUG_EXPORT uint8_t PluginRestoreData(WindowHandle app, WindowHandle call, Bstr base, Bstr ini,
                                      Bstr) {
    return DialogGuard(&ex::PluginRestoreData, app, call, base, ini);
}

PLUG_EXPORT void FindFromLocalFile(Bstr book_id, Bstr md5, Bstr file_name, Bstr ini,
                                   Bstr* arc_name, Bstr* fbd_name, Bstr* book_name) {
    Out arc(arc_name), fbd(fbd_name), book(book_name);
    Guard([&] {
        ex::FindFromLocalFile(BstrToUtf8(book_id), BstrToUtf8(md5), BstrToUtf8(file_name),
                              BstrToUtf8(ini), arc.text, fbd.text, book.text);
    });
    arc.Store(), fbd.Store(), book.Store();
}

PLUG_EXPORT void FindAndExtractFromLocalFile(Bstr book_id, Bstr md5, Bstr file_name, Bstr ini,
                                             Bstr extract_path, Bstr* out_name) {
    Out out(out_name);
    Guard([&] {
        ex::FindAndExtractFromLocalFile(BstrToUtf8(book_id), BstrToUtf8(md5),
                                        BstrToUtf8(file_name), BstrToUtf8(ini),
                                        BstrToUtf8(extract_path), out.text);
    });
    out.Store();
}

PLUG_EXPORT void FindFromArc(Bstr book_id, Bstr file_name, Bstr ext, Bstr ini, uint32_t, uint32_t,
                             Bstr* arc_name, Bstr* fbd_name, Bstr* book_name) {
    Out arc(arc_name), fbd(fbd_name), book(book_name);
    Guard([&] {
        ex::FindFromArc(BstrToUtf8(book_id), BstrToUtf8(file_name), BstrToUtf8(ext),
                        BstrToUtf8(ini), arc.text, fbd.text, book.text);
    });
    arc.Store(), fbd.Store(), book.Store();
}

PLUG_EXPORT void FindAndExtractFromArc(Bstr book_id, Bstr extract_path, Bstr file_name, Bstr ext,
                                       Bstr /*unused*/, Bstr ini, uint32_t, uint32_t,
                                       Bstr* out_name) {
    Out out(out_name);
    Guard([&] {
        ex::FindAndExtractFromArc(BstrToUtf8(book_id), BstrToUtf8(extract_path),
                                  BstrToUtf8(file_name), BstrToUtf8(ext), BstrToUtf8(ini),
                                  out.text);
    });
    out.Store();
}

PLUG_EXPORT void GetBookUrl(Bstr book_id, Bstr ini, Bstr* err_msg, Bstr* url) {
    Out err(err_msg), u(url);
    Guard([&] { ex::GetBookUrl(BstrToUtf8(book_id), BstrToUtf8(ini), err.text, u.text); });
    err.Store(), u.Store();
}

PLUG_EXPORT void GetBookPageUrl(Bstr book_id, Bstr ini, Bstr* url) {
    Out u(url);
    Guard([&] { ex::GetBookPageUrl(BstrToUtf8(book_id), BstrToUtf8(ini), u.text); });
    u.Store();
}

PLUG_EXPORT void BreakGetBookUrl() {
    Guard([] { ex::BreakGetBookUrl(); });
}
