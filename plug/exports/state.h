#pragma once
// Process-wide state shared by the dialog exports and the dialogs.
#include <string>

namespace plug {

// Set by the dialog exports; read by every dialog. Dialog exports are called one
// at a time, so no lock guards them. Cleared when the library is unloaded.
std::string& LibBaseName();
std::string& LibIniName();
// Clears the process-wide strings (library unload).
void ClearProcessState();

}  // namespace plug
