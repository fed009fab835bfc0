#pragma once
// The two exports' dialog: the common steps of a dialog export (the library
// name and settings path, the lent application handle, centring over the
// caller's window, the modal run) around TBACKUPFORM in one mode.
#include <string>

#include "platform/ui.h"

namespace plug::userdata {

// True when the dialog closed with OK, which it does only after a run that
// succeeded. The application handle is given back in every case.
bool RunUserDataExport(bool backup, platform::ui::Handle app, platform::ui::Handle call_wnd,
                       const std::string& base_name, const std::string& ini_name);

}  // namespace plug::userdata
