#pragma once
// The portable bodies of the exports (export_list.h), in text and without the
// arguments that are not read. The boundary functions (boundary.h), which the
// platform shims call, convert the OLE strings, call these and catch everything:
// a body may throw, and the outputs keep what it set before the error.
#include <cstdint>
#include <string>

#include "plug/locate/locate.h"
#include "plug/online/online.h"

namespace plug::exports {

using WindowHandle = std::uintptr_t;

const char16_t* PluginType();
const char16_t* PluginName();
bool PluginOnline();

bool PluginSetup(WindowHandle app, WindowHandle call_wnd, const std::string& base_name,
                 const std::string& ini_name);
bool PluginImportBase(WindowHandle app, WindowHandle call_wnd, const std::string& base_name,
                      const std::string& ini_name, bool auto_run);
bool PluginActual(WindowHandle app, WindowHandle call_wnd, const std::string& base_name,
                  const std::string& ini_name);
bool PluginBackUpData(WindowHandle app, WindowHandle call_wnd, const std::string& base_name,
                      const std::string& ini_name);
bool PluginRestoreData(WindowHandle app, WindowHandle call_wnd, const std::string& base_name,
                       const std::string& ini_name);

// The lookups are the locating and online subsystems' own functions.
using locate::FindAndExtractFromArc;
using locate::FindAndExtractFromLocalFile;
using locate::FindFromArc;
using locate::FindFromLocalFile;
using online::BreakGetBookUrl;
using online::GetBookPageUrl;
using online::GetBookUrl;

}  // namespace plug::exports
