#pragma once
// Errors caught where nothing may leave (an export, a window procedure, a
// thread's entry) still leave a trace: the text of the last one is kept for the
// process, and with the environment variable PLUG_DEBUG set it is written out at
// once: PLUG_DEBUG=1 to the debugger output on Windows and standard error
// elsewhere, PLUG_DEBUG=stderr to standard error everywhere.
//
//   try { ... } catch (...) { platform::TraceCurrentException("PluginSetup"); }
#include <string>
#include <string_view>

namespace platform {

void TraceError(std::string_view where, std::string_view what);
// Inside a catch block: the exception's text ("unknown error" for one that is
// no std::exception).
void TraceCurrentException(std::string_view where);
// "where: what" of the last error traced, empty when none.
std::string LastError();
void ClearLastError();

}  // namespace platform
