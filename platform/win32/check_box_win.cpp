// A check box.
#include "platform/win32/view_win.h"

namespace platform::ui::win32 {
namespace {

class CheckBoxView : public ControlView {
  public:
    using ControlView::ControlView;
    void Create(HWND form) override {
        main_ = Make(form, L"BUTTON", control_.caption(), WS_TABSTOP | BS_AUTOCHECKBOX);
    }
    void Sync() override {
        SetWindowTextW(main_, W(control_.caption()).c_str());
        // BM_SETCHECK raises no BN_CLICKED, so writing the model's state does not come back as a
        // user's click.
        SendMessageW(main_, BM_SETCHECK, box().checked() ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    void OnCommand(HWND from, WORD code) override {
        if (code != BN_CLICKED) return;
        // BS_AUTOCHECKBOX has already flipped the box when BN_CLICKED arrives, so the state is
        // read as it stands, not inverted.
        bool on = SendMessageW(from, BM_GETCHECK, 0, 0) == BST_CHECKED;
        SyncScope sync(host_);
        // The window already shows the new state, and the sync keeps ControlChanged from writing
        // it back.
        RunEvent([cb = &box(), on] { cb->UserSetChecked(on); });
    }

  private:
    CheckBox& box() const { return static_cast<CheckBox&>(control_); }
};

}  // namespace

std::unique_ptr<ControlView> MakeCheckBoxView(Control& c, ViewHost& host) {
    return std::make_unique<CheckBoxView>(c, host);
}

}  // namespace platform::ui::win32
