#pragma once
// The common frame of the five dialog exports: copies of the strings, the
// process-wide library name and settings path, the lent application handle,
// centring over the caller's window, the modal run and its result.
#include <string>

#include "platform/ui.h"
#include "plug/exports/bodies.h"

namespace plug::exports {

enum class DialogKind { kSetup, kImport, kActual, kBackup, kRestore };

// Runs one dialog export. The application handle is given back in every case,
// also when the dialog's creation or run raises an error (which then leaves
// this function).
bool RunDialogExport(DialogKind kind, WindowHandle app, WindowHandle call_wnd,
                     const std::string& base_name, const std::string& ini_name, bool auto_run);

// Left and top that centre a window of the given outer size over `over`:
// half of each extent (integer division toward zero) plus its origin, minus
// half of the window's size.
void CenterOver(platform::ui::Form& form, const platform::ui::Rect& over);

}  // namespace plug::exports
