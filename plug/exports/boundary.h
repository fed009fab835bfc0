#pragma once
// The export boundary shared by the platform shims (shims_posix.cpp in the plain C
// convention, shims_win.cpp in the register convention), one function per entry
// of export_list.h: OLE strings in and out, Booleans as one byte, and no
// exception ever leaving an export. Inputs are copied on entry; an output variable is freed and
// replaced by a new string, also when the body fails half-way (it then holds what the body had
// set).
#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/bstr.h"
#include "platform/trace.h"
#include "plug/exports/bodies.h"
#include "plug/exports/export_list.h"

namespace plug::exports::boundary {

using namespace abi;
using platform::Bstr;

// Runs a body; whatever it throws ends it quietly, its text kept as the last
// error of `where` (platform/trace.h).
template <typename F>
void Guard(const char* where, F&& f) noexcept {
    try {
        f();
    } catch (...) {
        try {
            platform::TraceCurrentException(where);
        } catch (...) {
        }
    }
}

// An input string's text; a failed conversion throws inside the guard.
inline std::string In(const char16_t* s) { return platform::BstrToUtf8(s); }

// An output variable as text in, text out: the body sees what the host passed.
struct Out {
    Bstr* var;
    std::string text;
    explicit Out(Bstr* v) noexcept : var(v) {
        Guard("output argument", [&] { text = v ? platform::BstrToUtf8(*v) : std::string(); });
    }
    void Store() noexcept {
        Guard("output argument", [&] { platform::BstrAssignUtf8(var, text); });
    }
};

inline Flag FlagOf(bool b) noexcept { return b ? 1 : 0; }

// A Boolean argument. The Windows host's compiler tests the whole byte; the
// native build keeps to the low bit, as its C callers pass 0 or 1.
inline bool BoolOf(Flag v) noexcept {
#ifdef _WIN32
    return v != 0;
#else
    return (v & 1) != 0;
#endif
}

// One function per export of export_list.h, named as the export and taking its
// arguments in the list's order: what each one is, and which are not read.

// Constants: the bodies return static UTF-16 and cannot fail.
inline Text PluginType() { return exports::PluginType(); }
inline Text PluginName() { return exports::PluginName(); }
inline Flag PluginOnline() { return FlagOf(exports::PluginOnline()); }

inline Flag Dialog(const char* where,
                   bool (*body)(WindowHandle, WindowHandle, const std::string&, const std::string&),
                   Handle app, Handle call, Str base, Str ini) noexcept {
    bool r = false;
    Guard(where, [&] { r = body(app, call, In(base), In(ini)); });
    return FlagOf(r);
}

inline Flag PluginSetup(Handle app, Handle call, Str base, Str ini) noexcept {
    return Dialog("PluginSetup", &exports::PluginSetup, app, call, base, ini);
}
inline Flag PluginImportBase(Handle app, Handle call, Str base, Str ini, Str /*unused*/,
                             Flag auto_run) noexcept {
    bool r = false;
    Guard("PluginImportBase",
          [&] { r = exports::PluginImportBase(app, call, In(base), In(ini), BoolOf(auto_run)); });
    return FlagOf(r);
}
inline Flag PluginActual(Handle app, Handle call, Str base, Str ini, Str /*unused*/) noexcept {
    return Dialog("PluginActual", &exports::PluginActual, app, call, base, ini);
}
inline Flag PluginBackUpData(Handle app, Handle call, Str base, Str ini, Str /*unused*/) noexcept {
    return Dialog("PluginBackUpData", &exports::PluginBackUpData, app, call, base, ini);
}
inline Flag PluginRestoreData(Handle app, Handle call, Str base, Str ini, Str /*unused*/) noexcept {
    return Dialog("PluginRestoreData", &exports::PluginRestoreData, app, call, base, ini);
}

// The lookups: inputs, then the host's variables, which the body reads and sets
// as text (Out). A failing body leaves in them what it had set.
template <typename Body>
void Lookup(const char* where, std::initializer_list<Out*> outs, Body&& body) noexcept {
    Guard(where, body);
    for (Out* o : outs) o->Store();
}

inline void FindFromLocalFile(Str book_id, Str md5, Str file_name, Str ini, Var arc_name,
                              Var fbd_name, Var book_name) noexcept {
    Out arc(arc_name), fbd(fbd_name), book(book_name);
    Lookup("FindFromLocalFile", {&arc, &fbd, &book}, [&] {
        exports::FindFromLocalFile(In(book_id), In(md5), In(file_name), In(ini), arc.text, fbd.text,
                                   book.text);
    });
}
inline void FindAndExtractFromLocalFile(Str book_id, Str md5, Str file_name, Str ini,
                                        Str extract_path, Var out_name) noexcept {
    Out out(out_name);
    Lookup("FindAndExtractFromLocalFile", {&out}, [&] {
        exports::FindAndExtractFromLocalFile(In(book_id), In(md5), In(file_name), In(ini),
                                             In(extract_path), out.text);
    });
}
inline void FindFromArc(Str book_id, Str file_name, Str ext, Str ini, Slot, Slot, Var arc_name,
                        Var fbd_name, Var book_name) noexcept {
    Out arc(arc_name), fbd(fbd_name), book(book_name);
    Lookup("FindFromArc", {&arc, &fbd, &book}, [&] {
        exports::FindFromArc(In(book_id), In(file_name), In(ext), In(ini), arc.text, fbd.text,
                             book.text);
    });
}
inline void FindAndExtractFromArc(Str book_id, Str extract_path, Str file_name, Str ext,
                                  Str /*unused*/, Str ini, Slot, Slot, Var out_name) noexcept {
    Out out(out_name);
    Lookup("FindAndExtractFromArc", {&out}, [&] {
        exports::FindAndExtractFromArc(In(book_id), In(extract_path), In(file_name), In(ext),
                                       In(ini), out.text);
    });
}
inline void GetBookUrl(Str book_id, Str ini, Var err_msg, Var url) noexcept {
    Out err(err_msg), u(url);
    Lookup("GetBookUrl", {&err, &u},
           [&] { exports::GetBookUrl(In(book_id), In(ini), err.text, u.text); });
}
inline void GetBookPageUrl(Str book_id, Str ini, Var url) noexcept {
    Out u(url);
    Lookup("GetBookPageUrl", {&u}, [&] { exports::GetBookPageUrl(In(book_id), In(ini), u.text); });
}
inline void BreakGetBookUrl() noexcept {
    Guard("BreakGetBookUrl", [] { exports::BreakGetBookUrl(); });
}

}  // namespace plug::exports::boundary
