/*
 * Runs the form modally with the caller's application handle lent to the user interface. The
 * library name and settings path go into shared state before the form is made, and stay there
 * after the return.
 */
#include "plug/userdata/userdata_export.h"

#include "plug/exports/dialog_frame.h"
#include "plug/exports/state.h"
#include "plug/userdata/backup_form.h"

namespace plug::userdata {

bool RunUserDataExport(bool backup, ui::Handle app, ui::Handle call_wnd,
                       const std::string& base_name, const std::string& ini_name) {
    LibIniName() = ini_name;
    LibBaseName() = base_name;
    ui::Ui& u = ui::CurrentUi();
    const ui::Handle saved = u.AppHandle();
    u.SetAppHandle(app);
    // Restores the handle on every way out, exceptions included.
    struct GiveBack {
        ui::Ui& u;
        ui::Handle h;
        ~GiveBack() { u.SetAppHandle(h); }
    } give_back{u, saved};

    auto dialog = ui::MakeForm<TBACKUPFORM>();
    dialog->CallForm = call_wnd;
    dialog->backup = backup;
    exports::CenterOver(*dialog, u.WindowRect(call_wnd));
    return dialog->ShowModal() == ui::mrOk;
}

}  // namespace plug::userdata
