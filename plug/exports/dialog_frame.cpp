#include "plug/exports/dialog_frame.h"

#include "plug/exports/state.h"

namespace plug::exports {

// The dialogs are not built yet: the frame stores the library's names as every
// dialog export does and reports that no dialog closed with OK.
bool RunDialogExport(DialogKind kind, WindowHandle, WindowHandle, const std::string& base_name,
                     const std::string& ini_name, bool) {
    LibIniName() = ini_name;
    if (kind != DialogKind::kSetup) LibBaseName() = base_name;
    return false;
}

}  // namespace plug::exports
