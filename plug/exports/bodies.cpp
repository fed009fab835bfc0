/*
 * Supplies the plug-in's identity strings and routes five dialog exports into RunDialogExport,
 * which is told by a DialogKind which dialog to run. The handles, base name and settings path are
 * passed on unchanged, and the Boolean result travels back to the boundary function. Import alone
 * forwards the caller's auto_run; the other dialogs pass false.
 */
#include "plug/exports/bodies.h"

#include "plug/actual/actual_form.h"
#include "plug/exports/dialog_frame.h"

namespace plug::exports {

// String literals live for the whole program, so the pointer stays valid and the receiver must not
// free it.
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
    // Before anything is stored or lent: without a usable file-name format the
    // dialog does not open.
    if (!actual::ActualPreCheck(ini_name)) return false;
    return RunDialogExport(DialogKind::kActual, app, call_wnd, base_name, ini_name, false);
}
bool PluginBackUpData(WindowHandle app, WindowHandle call_wnd, const std::string& base_name,
                      const std::string& ini_name) {
    return RunDialogExport(DialogKind::kBackup, app, call_wnd, base_name, ini_name, false);
}
bool PluginRestoreData(WindowHandle app, WindowHandle call_wnd, const std::string& base_name,
                       const std::string& ini_name) {
    // An exception leaves this body before a result exists; the boundary's Guard absorbs it and
    // the host receives 0.
    return RunDialogExport(DialogKind::kRestore, app, call_wnd, base_name, ini_name, false);
}

}  // namespace plug::exports
