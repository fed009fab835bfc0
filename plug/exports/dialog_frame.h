#pragma once
// The common frame of the five dialog exports: copies of the strings, the
// process-wide library name and settings path, the lent application handle,
// centring over the caller's window, the modal run and its result.
#include <string>

#include "plug/exports/bodies.h"

namespace plug::exports {

enum class DialogKind { kSetup, kImport, kActual, kBackup, kRestore };

bool RunDialogExport(DialogKind kind, WindowHandle app, WindowHandle call_wnd,
                     const std::string& base_name, const std::string& ini_name, bool auto_run);

}  // namespace plug::exports
