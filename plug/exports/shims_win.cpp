// The fifteen exports of plug.dll in the host's register convention: arguments 1
// to 3 in EAX, EDX and ECX, the rest pushed left to right (so the last one lies
// next to the return address), the export removing its stack arguments, a
// Boolean returned in AL. GCC's regparm(3) fills EAX, EDX, ECX in that order and
// stdcall makes the callee pop the stack, so each shim lists its stack arguments
// in reverse. The names are pinned, undecorated, by plug.def.
#include <windows.h>

#include <cstdint>

#include "plug/exports/boundary.h"
#include "plug/exports/state.h"

#define PLUG_REGISTER extern "C" __attribute__((regparm(3), stdcall))

using platform::Bstr;
using WindowHandle = plug::exports::WindowHandle;
using Slot = uint32_t;  // a 32-bit stack slot that is not read
namespace ex = plug::exports;
namespace b = plug::exports::boundary;

static_assert(sizeof(void*) == 4 && sizeof(WindowHandle) == 4, "plug.dll is 32-bit");

// A Boolean argument fills a 32-bit slot of which only the low byte counts.
static bool LowByte(Slot v) { return (v & 0xFF) != 0; }

// Constant texts live as long as the library: the bodies return static UTF-16.
PLUG_REGISTER const char16_t* PluginType() { return ex::PluginType(); }
PLUG_REGISTER const char16_t* PluginName() { return ex::PluginName(); }
PLUG_REGISTER uint8_t PluginOnline() { return b::Flag(ex::PluginOnline()); }

// 4 stack bytes: IniName.
PLUG_REGISTER uint8_t PluginSetup(WindowHandle app, WindowHandle call, Bstr base, Bstr ini) {
    return b::Setup(app, call, base, ini);
}
// 12 stack bytes: AutoRun, (unused string), IniName, in that order from the return address.
PLUG_REGISTER uint8_t PluginImportBase(WindowHandle app, WindowHandle call, Bstr base,
                                       Slot auto_run, Bstr /*unused*/, Bstr ini) {
    return b::ImportBase(app, call, base, ini, LowByte(auto_run));
}
// 8 stack bytes each: (unused string), IniName.
PLUG_REGISTER uint8_t PluginActual(WindowHandle app, WindowHandle call, Bstr base, Bstr /*unused*/,
                                   Bstr ini) {
    return b::Actual(app, call, base, ini);
}
PLUG_REGISTER uint8_t PluginBackUpData(WindowHandle app, WindowHandle call, Bstr base,
                                       Bstr /*unused*/, Bstr ini) {
    return b::BackUpData(app, call, base, ini);
}
PLUG_REGISTER uint8_t PluginRestoreData(WindowHandle app, WindowHandle call, Bstr base,
                                        Bstr /*unused*/, Bstr ini) {
    return b::RestoreData(app, call, base, ini);
}

// 16 stack bytes: BookName, FbdName, ArcName, IniName.
PLUG_REGISTER void FindFromLocalFile(Bstr book_id, Bstr md5, Bstr file_name, Bstr* book_name,
                                     Bstr* fbd_name, Bstr* arc_name, Bstr ini) {
    b::FindFromLocalFile(book_id, md5, file_name, ini, arc_name, fbd_name, book_name);
}
// 12 stack bytes: OutName, ExtractPath, IniName.
PLUG_REGISTER void FindAndExtractFromLocalFile(Bstr book_id, Bstr md5, Bstr file_name,
                                               Bstr* out_name, Bstr extract_path, Bstr ini) {
    b::FindAndExtractFromLocalFile(book_id, md5, file_name, ini, extract_path, out_name);
}
// 24 stack bytes: BookName, FbdName, ArcName, two unread values, IniName.
PLUG_REGISTER void FindFromArc(Bstr book_id, Bstr file_name, Bstr ext, Bstr* book_name,
                               Bstr* fbd_name, Bstr* arc_name, Slot, Slot, Bstr ini) {
    b::FindFromArc(book_id, file_name, ext, ini, arc_name, fbd_name, book_name);
}
// 24 stack bytes: OutName, two unread values, IniName, (unused string), Ext.
PLUG_REGISTER void FindAndExtractFromArc(Bstr book_id, Bstr extract_path, Bstr file_name,
                                         Bstr* out_name, Slot, Slot, Bstr ini, Bstr /*unused*/,
                                         Bstr ext) {
    b::FindAndExtractFromArc(book_id, extract_path, file_name, ext, ini, out_name);
}

// 4 stack bytes: Url.
PLUG_REGISTER void GetBookUrl(Bstr book_id, Bstr ini, Bstr* err_msg, Bstr* url) {
    b::GetBookUrl(book_id, ini, err_msg, url);
}
// No stack bytes.
PLUG_REGISTER void GetBookPageUrl(Bstr book_id, Bstr ini, Bstr* url) {
    b::GetBookPageUrl(book_id, ini, url);
}
PLUG_REGISTER void BreakGetBookUrl() { b::BreakGetBookUrl(); }

// The process-wide strings go with the library.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) plug::ClearProcessState();
    return TRUE;
}
