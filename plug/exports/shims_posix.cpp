// The fifteen exports of libplug.so in the plain C convention: Boolean as one
// byte, strings as OLE strings, outputs as the caller's string variables. No
// exception leaves an export (plug/exports/boundary.h).
#include <cstdint>

#include "plug/exports/boundary.h"

#define PLUG_EXPORT extern "C" __attribute__((visibility("default")))

using platform::Bstr;
using WindowHandle = plug::exports::WindowHandle;
namespace ex = plug::exports;
namespace b = plug::exports::boundary;

// The process-wide strings (plug/exports/state.h) are cleared on unload by their
// own destructors. A destructor function of the library must not clear them: at
// the exit of a process that never unloaded the library it runs after those
// destructors, on freed memory.

PLUG_EXPORT const char16_t* PluginType() { return ex::PluginType(); }
PLUG_EXPORT const char16_t* PluginName() { return ex::PluginName(); }
PLUG_EXPORT uint8_t PluginOnline() { return b::Flag(ex::PluginOnline()); }

PLUG_EXPORT uint8_t PluginSetup(WindowHandle app, WindowHandle call, Bstr base, Bstr ini) {
    return b::Setup(app, call, base, ini);
}
PLUG_EXPORT uint8_t PluginImportBase(WindowHandle app, WindowHandle call, Bstr base, Bstr ini,
                                     Bstr /*unused*/, uint8_t auto_run) {
    return b::ImportBase(app, call, base, ini, auto_run & 1);
}
PLUG_EXPORT uint8_t PluginActual(WindowHandle app, WindowHandle call, Bstr base, Bstr ini, Bstr) {
    return b::Actual(app, call, base, ini);
}
PLUG_EXPORT uint8_t PluginBackUpData(WindowHandle app, WindowHandle call, Bstr base, Bstr ini,
                                     Bstr) {
    return b::BackUpData(app, call, base, ini);
}
PLUG_EXPORT uint8_t PluginRestoreData(WindowHandle app, WindowHandle call, Bstr base, Bstr ini,
                                      Bstr) {
    return b::RestoreData(app, call, base, ini);
}

PLUG_EXPORT void FindFromLocalFile(Bstr book_id, Bstr md5, Bstr file_name, Bstr ini, Bstr* arc_name,
                                   Bstr* fbd_name, Bstr* book_name) {
    b::FindFromLocalFile(book_id, md5, file_name, ini, arc_name, fbd_name, book_name);
}
PLUG_EXPORT void FindAndExtractFromLocalFile(Bstr book_id, Bstr md5, Bstr file_name, Bstr ini,
                                             Bstr extract_path, Bstr* out_name) {
    b::FindAndExtractFromLocalFile(book_id, md5, file_name, ini, extract_path, out_name);
}
PLUG_EXPORT void FindFromArc(Bstr book_id, Bstr file_name, Bstr ext, Bstr ini, uint32_t, uint32_t,
                             Bstr* arc_name, Bstr* fbd_name, Bstr* book_name) {
    b::FindFromArc(book_id, file_name, ext, ini, arc_name, fbd_name, book_name);
}
PLUG_EXPORT void FindAndExtractFromArc(Bstr book_id, Bstr extract_path, Bstr file_name, Bstr ext,
                                       Bstr /*unused*/, Bstr ini, uint32_t, uint32_t,
                                       Bstr* out_name) {
    b::FindAndExtractFromArc(book_id, extract_path, file_name, ext, ini, out_name);
}

PLUG_EXPORT void GetBookUrl(Bstr book_id, Bstr ini, Bstr* err_msg, Bstr* url) {
    b::GetBookUrl(book_id, ini, err_msg, url);
}
PLUG_EXPORT void GetBookPageUrl(Bstr book_id, Bstr ini, Bstr* url) {
    b::GetBookPageUrl(book_id, ini, url);
}
PLUG_EXPORT void BreakGetBookUrl() { b::BreakGetBookUrl(); }
