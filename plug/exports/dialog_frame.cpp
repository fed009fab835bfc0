/*
 * Runs one modal dialog per call. RunDialogExport stores the strings, lends the host's handle,
 * lets MakeDialog build the form for the kind, centres it and reduces the modal result to a bool.
 * The strings must be stored first, because MakeDialog passes them to the forms' constructors, and
 * they stay set after the run.
 */
#include "plug/exports/dialog_frame.h"

#include "platform/pump.h"
#include "plug/actual/actual_form.h"
#include "plug/exports/state.h"
#include "plug/import/import_form.h"
#include "plug/setup/setup_form.h"
#include "plug/userdata/backup_form.h"

namespace plug::exports {

namespace ui = platform::ui;

namespace {

// Lends the host's application handle for the export's duration.
class LentAppHandle {
  public:
    // The old handle is saved in the initializer list, before the body replaces it.
    LentAppHandle(ui::Ui& u, ui::Handle app) : ui_(u), saved_(u.AppHandle()) {
        ui_.SetAppHandle(app);
    }
    ~LentAppHandle() { ui_.SetAppHandle(saved_); }
    LentAppHandle(const LentAppHandle&) = delete;
    LentAppHandle& operator=(const LentAppHandle&) = delete;

  private:
    ui::Ui& ui_;
    ui::Handle saved_;
};

// Creates the export's dialog with its set-up applied.
ui::FormPtr<ui::Form> MakeDialog(DialogKind kind, WindowHandle call_wnd, bool auto_run) {
    switch (kind) {
        case DialogKind::kSetup: {
            auto f = ui::MakeForm<setup::SetupDialog>(LibIniName());
            f->pages_->SetActivePage(0);
            // Ownership moves from the concrete form's pointer to one of the base type, which the
            // caller holds.
            return ui::FormPtr<ui::Form>(f.release());
        }
        case DialogKind::kBackup:
        case DialogKind::kRestore: {
            auto f = ui::MakeForm<userdata::BackupDialog>(LibBaseName(), LibIniName());
            f->host_window = call_wnd;
            f->backup_mode = kind == DialogKind::kBackup;
            return ui::FormPtr<ui::Form>(f.release());
        }
        case DialogKind::kActual: {
            auto f = ui::MakeForm<actual::ActualDialog>(LibBaseName(), LibIniName());
            f->host_window = call_wnd;
            return ui::FormPtr<ui::Form>(f.release());
        }
        case DialogKind::kImport: {
            auto f = ui::MakeForm<import::ImportDialog>(LibBaseName(), LibIniName());
            f->host_window = call_wnd;
            // One flag drives both: an automatic run also saves its log.
            f->auto_run = f->save_log = auto_run;
            return ui::FormPtr<ui::Form>(f.release());
        }
    }
    // Reached only for a value outside the enumerators; RunDialogExport then returns false.
    return nullptr;
}

}  // namespace

void CenterOver(ui::Form& form, const ui::Rect& r) {
    // With left 100, right 900 and a form 300 wide: 400 + 100 - 150 gives a left of 350.
    form.SetPosition((r.right - r.left) / 2 + r.left - form.width() / 2,
                     (r.bottom - r.top) / 2 + r.top - form.height() / 2);
}

bool RunDialogExport(DialogKind kind, WindowHandle app, WindowHandle call_wnd,
                     const std::string& base_name, const std::string& ini_name, bool auto_run) {
    // The arguments arrive as copies already (the shims convert the strings).
    LibIniName() = ini_name;
    // Set-up ignores `base_name`, so the name stored by an earlier export stays.
    if (kind != DialogKind::kSetup) LibBaseName() = base_name;

    ui::Ui& u = ui::CurrentUi();
    LentAppHandle lent(u, app);
    // Only an import without a calling window is centred over the desktop.
    const ui::Rect over =
        kind == DialogKind::kImport && call_wnd == 0 ? u.DesktopRect() : u.WindowRect(call_wnd);
    bool ok = false;
    {
        auto dialog = MakeDialog(kind, call_wnd, auto_run);
        if (!dialog) return false;
        CenterOver(*dialog, over);
        ok = dialog->ShowModal() == ui::mrOk;
    }
    // The inner block has already destroyed the dialog, while the lent handle is still in place.
    if (kind == DialogKind::kActual) platform::ProcessMessages();
    return ok;
}

}  // namespace plug::exports
