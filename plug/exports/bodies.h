#pragma once
// The portable bodies of the fifteen exports. The platform shims (shims_posix.cpp,
// shims_win.cpp) convert the OLE strings, call these and catch everything: a body
// may throw, and the outputs keep what it set before the error.
#include <cstdint>
#include <string>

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

void FindFromLocalFile(const std::string& book_id, const std::string& md5,
                       const std::string& file_name, const std::string& ini_name,
                       std::string& arc_name, std::string& fbd_name, std::string& book_name);
void FindAndExtractFromLocalFile(const std::string& book_id, const std::string& md5,
                                 const std::string& file_name, const std::string& ini_name,
                                 const std::string& extract_path, std::string& out_name);
void FindFromArc(const std::string& book_id, const std::string& file_name, const std::string& ext,
                 const std::string& ini_name, std::string& arc_name, std::string& fbd_name,
                 std::string& book_name);
void FindAndExtractFromArc(const std::string& book_id, const std::string& extract_path,
                           const std::string& file_name, const std::string& ext,
                           const std::string& ini_name, std::string& out_name);

void GetBookUrl(const std::string& book_id, const std::string& ini_name, std::string& err_msg,
                std::string& url);
void GetBookPageUrl(const std::string& book_id, const std::string& ini_name, std::string& url);
void BreakGetBookUrl();

}  // namespace plug::exports
