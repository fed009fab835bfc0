// Labels, panels and group boxes: text that the user does not change.
#include "platform/win32/view_win.h"

namespace platform::ui::win32 {
namespace {

class StaticView : public ControlView {
  public:
    using ControlView::ControlView;
    void Create(HWND form) override {
        const std::string& text = control_.caption();
        switch (control_.kind()) {
            case Kind::kLabel:
                // A label one line high that its text overflows ends in "...",
                // rather than wrapping to a second line nobody sees.
                main_ = Make(form, L"STATIC", text,
                             SS_NOPREFIX |
                                 (control_.bounds().height < 26 ? SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS
                                                                : SS_LEFT));
                SetBold(main_, static_cast<Label&>(control_).bold);
                break;
            case Kind::kPanel:
                // A panel with a caption is a status panel; one without is only a place.
                if (!text.empty()) {
                    main_ = Make(form, L"STATIC", text,
                                 SS_LEFT | SS_NOPREFIX | SS_SUNKEN | SS_CENTERIMAGE);
                    SetBold(main_, static_cast<Container&>(control_).bold);
                }
                break;
            default:
                main_ = Make(form, L"BUTTON", text, BS_GROUPBOX);
                break;
        }
    }
    void Sync() override {
        if (!main_) return;
        SetWindowTextW(main_, W(control_.caption()).c_str());
        // A new text colour shows with the next painting.
        InvalidateRect(main_, nullptr, TRUE);
    }
    bool TakesFocus() const override { return false; }
};

}  // namespace

std::unique_ptr<ControlView> MakeStaticView(Control& c, ViewHost& host) {
    return std::make_unique<StaticView>(c, host);
}

}  // namespace platform::ui::win32
