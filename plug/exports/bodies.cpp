#include "plug/exports/bodies.h"

#include "plug/exports/dialog_frame.h"
#include "plug/locate/locate.h"
#include "plug/online/online.h"

namespace plug::exports {

const char16_t* PluginType() { return u"importlibdb"; }
const char16_t* PluginName() { return u"Flibusta"; }
bool PluginOnline() { return true; }

bool PluginSetup(WindowHandle app, WindowHandle call_wnd, const std::string& base_name,
                 const std::string& ini_name) {
    return RunDialogExport(DialogKind::kSetup, app, call_wnd, base_name, ini_name, false);
}
bool PluginImportBase(WindowHandle app, WindowHandle call_wnd, const std::string& base_name,
                      const std::string& ini_name, bool auto_run) {
    return RunDialogExport(DialogKind::kImport, app, call_wnd, base_name, ini_name, auto_run);
}
bool PluginActual(WindowHandle app, WindowHandle call_wnd, const std::string& base_name,
                  const std::string& ini_name) {
    return RunDialogExport(DialogKind::kActual, app, call_wnd, base_name, ini_name, false);
}
bool PluginBackUpData(WindowHandle app, WindowHandle call_wnd, const std::string& base_name,
                      const std::string& ini_name) {
    return RunDialogExport(DialogKind::kBackup, app, call_wnd, base_name, ini_name, false);
}
bool PluginRestoreData(WindowHandle app, WindowHandle call_wnd, const std::string& base_name,
                       const std::string& ini_name) {
    return RunDialogExport(DialogKind::kRestore, app, call_wnd, base_name, ini_name, false);
}

void FindFromLocalFile(const std::string& book_id, const std::string& md5,
                       const std::string& file_name, const std::string& ini_name,
                       std::string& arc_name, std::string& fbd_name, std::string& book_name) {
    locate::FindFromLocalFile(book_id, md5, file_name, ini_name, arc_name, fbd_name, book_name);
}
void FindAndExtractFromLocalFile(const std::string& book_id, const std::string& md5,
                                 const std::string& file_name, const std::string& ini_name,
                                 const std::string& extract_path, std::string& out_name) {
    locate::FindAndExtractFromLocalFile(book_id, md5, file_name, ini_name, extract_path, out_name);
}
void FindFromArc(const std::string& book_id, const std::string& file_name, const std::string& ext,
                 const std::string& ini_name, std::string& arc_name, std::string& fbd_name,
                 std::string& book_name) {
    locate::FindFromArc(book_id, file_name, ext, ini_name, arc_name, fbd_name, book_name);
}
void FindAndExtractFromArc(const std::string& book_id, const std::string& extract_path,
                           const std::string& file_name, const std::string& ext,
                           const std::string& ini_name, std::string& out_name) {
    locate::FindAndExtractFromArc(book_id, extract_path, file_name, ext, ini_name, out_name);
}

void GetBookUrl(const std::string& book_id, const std::string& ini_name, std::string& err_msg,
                std::string& url) {
    online::GetBookUrl(book_id, ini_name, err_msg, url);
}
void GetBookPageUrl(const std::string& book_id, const std::string& ini_name, std::string& url) {
    online::GetBookPageUrl(book_id, ini_name, url);
}
void BreakGetBookUrl() { online::BreakGetBookUrl(); }

}  // namespace plug::exports
