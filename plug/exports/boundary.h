#pragma once
// The export boundary shared by the platform shims (shims_posix.cpp in the plain C
// convention, shims_win.cpp in the register convention): OLE strings in and out,
// Booleans as one byte, and no exception ever leaving an export. Inputs are
// copied on entry; an output variable is freed and replaced by a new string, also
// when the body fails half-way (it then holds what the body had set).
#include <cstdint>
#include <string>

#include "platform/bstr.h"
#include "platform/trace.h"
#include "plug/exports/bodies.h"

namespace plug::exports::boundary {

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

inline uint8_t Flag(bool b) noexcept { return b ? 1 : 0; }

inline uint8_t Dialog(const char* where,
                      bool (*body)(WindowHandle, WindowHandle, const std::string&,
                                   const std::string&),
                      WindowHandle app, WindowHandle call, Bstr base, Bstr ini) noexcept {
    bool r = false;
    Guard(where, [&] { r = body(app, call, In(base), In(ini)); });
    return Flag(r);
}

inline uint8_t Setup(WindowHandle app, WindowHandle call, Bstr base, Bstr ini) noexcept {
    return Dialog("PluginSetup", &exports::PluginSetup, app, call, base, ini);
}
inline uint8_t ImportBase(WindowHandle app, WindowHandle call, Bstr base, Bstr ini,
                          bool auto_run) noexcept {
    bool r = false;
    Guard("PluginImportBase",
          [&] { r = exports::PluginImportBase(app, call, In(base), In(ini), auto_run); });
    return Flag(r);
}
inline uint8_t Actual(WindowHandle app, WindowHandle call, Bstr base, Bstr ini) noexcept {
    return Dialog("PluginActual", &exports::PluginActual, app, call, base, ini);
}
inline uint8_t BackUpData(WindowHandle app, WindowHandle call, Bstr base, Bstr ini) noexcept {
    return Dialog("PluginBackUpData", &exports::PluginBackUpData, app, call, base, ini);
}
inline uint8_t RestoreData(WindowHandle app, WindowHandle call, Bstr base, Bstr ini) noexcept {
    return Dialog("PluginRestoreData", &exports::PluginRestoreData, app, call, base, ini);
}

inline void FindFromLocalFile(Bstr book_id, Bstr md5, Bstr file_name, Bstr ini, Bstr* arc_name,
                              Bstr* fbd_name, Bstr* book_name) noexcept {
    Out arc(arc_name), fbd(fbd_name), book(book_name);
    Guard("FindFromLocalFile", [&] {
        exports::FindFromLocalFile(In(book_id), In(md5), In(file_name), In(ini), arc.text, fbd.text,
                                   book.text);
    });
    arc.Store(), fbd.Store(), book.Store();
}

inline void FindAndExtractFromLocalFile(Bstr book_id, Bstr md5, Bstr file_name, Bstr ini,
                                        Bstr extract_path, Bstr* out_name) noexcept {
    Out out(out_name);
    Guard("FindAndExtractFromLocalFile", [&] {
        exports::FindAndExtractFromLocalFile(In(book_id), In(md5), In(file_name), In(ini),
                                             In(extract_path), out.text);
    });
    out.Store();
}

inline void FindFromArc(Bstr book_id, Bstr file_name, Bstr ext, Bstr ini, Bstr* arc_name,
                        Bstr* fbd_name, Bstr* book_name) noexcept {
    Out arc(arc_name), fbd(fbd_name), book(book_name);
    Guard("FindFromArc", [&] {
        exports::FindFromArc(In(book_id), In(file_name), In(ext), In(ini), arc.text, fbd.text,
                             book.text);
    });
    arc.Store(), fbd.Store(), book.Store();
}

inline void FindAndExtractFromArc(Bstr book_id, Bstr extract_path, Bstr file_name, Bstr ext,
                                  Bstr ini, Bstr* out_name) noexcept {
    Out out(out_name);
    Guard("FindAndExtractFromArc", [&] {
        exports::FindAndExtractFromArc(In(book_id), In(extract_path), In(file_name), In(ext),
                                       In(ini), out.text);
    });
    out.Store();
}

inline void GetBookUrl(Bstr book_id, Bstr ini, Bstr* err_msg, Bstr* url) noexcept {
    Out err(err_msg), u(url);
    Guard("GetBookUrl", [&] { exports::GetBookUrl(In(book_id), In(ini), err.text, u.text); });
    err.Store(), u.Store();
}

inline void GetBookPageUrl(Bstr book_id, Bstr ini, Bstr* url) noexcept {
    Out u(url);
    Guard("GetBookPageUrl", [&] { exports::GetBookPageUrl(In(book_id), In(ini), u.text); });
    u.Store();
}

inline void BreakGetBookUrl() noexcept {
    Guard("BreakGetBookUrl", [] { exports::BreakGetBookUrl(); });
}

}  // namespace plug::exports::boundary
