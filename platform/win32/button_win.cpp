// A push button.
#include "platform/win32/view_win.h"

namespace platform::ui::win32 {
namespace {

class ButtonView : public ControlView {
  public:
    using ControlView::ControlView;
    void Create(HWND form) override {
        // The cast is not checked at run time, so the Control given to MakeButtonView must be a
        // Button.
        auto& b = static_cast<Button&>(control_);
        main_ = Make(form, L"BUTTON", b.caption(),
                     WS_TABSTOP | (b.is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON));
    }
    void Sync() override { SetWindowTextW(main_, W(control_.caption()).c_str()); }
    void OnCommand(HWND, WORD code) override {
        // No SyncScope is held here, unlike in the check box: changes that Click makes to controls
        // must get through ControlChanged, which returns early during a sync.
        if (code == BN_CLICKED) RunEvent([b = &static_cast<Button&>(control_)] { b->Click(); });
    }
};

}  // namespace

std::unique_ptr<ControlView> MakeButtonView(Control& c, ViewHost& host) {
    return std::make_unique<ButtonView>(c, host);
}

}  // namespace platform::ui::win32
