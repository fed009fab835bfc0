// A number edit with its up-down arrows.
#include "platform/text.h"
#include "platform/win32/view_win.h"

namespace platform::ui::win32 {
namespace {

class SpinEditView : public ControlView {
  public:
    using ControlView::ControlView;
    void Create(HWND form) override {
        auto& s = spin();
        main_ = Make(form, L"EDIT", std::to_string(s.value()), WS_TABSTOP | ES_NUMBER | ES_RIGHT,
                     WS_EX_CLIENTEDGE);
        updown_ = Make(form, UPDOWN_CLASSW, "",
                       UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS);
        // The edit must exist before it can be the buddy, and the range must be set before Sync
        // runs, as UDM_SETPOS32 clamps to it.
        SendMessageW(updown_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(main_), 0);
        SendMessageW(updown_, UDM_SETRANGE32, static_cast<WPARAM>(s.min()),
                     static_cast<LPARAM>(s.max()));
    }
    void Sync() override { SendMessageW(updown_, UDM_SETPOS32, 0, spin().value()); }
    void Place(const Placement& p) override {
        // Put gives the edit its full width again, and setting the buddy afterwards takes the
        // arrows' width off it once more. In the other order the edit would reach under the
        // arrows.
        Put(main_, p, p.x, p.y, p.width, p.height);
        // The up-down places itself beside its buddy.
        SendMessageW(updown_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(main_), 0);
        ShowWindow(updown_, p.shown ? SW_SHOWNA : SW_HIDE);
        EnableWindow(updown_, p.enabled);
    }
    void OnCommand(HWND from, WORD code) override {
        if (from != main_ || code != EN_CHANGE) return;
        auto v = ParseInteger(WindowTextOf(from));
        // Text that does not parse leaves the model at its last value while the user goes on
        // typing.
        if (!v) return;
        SyncScope sync(host_);
        // The clamp keeps the cast from wrapping: 3000000000 is passed on as 2147483647.
        spin().SetValue(static_cast<int>(std::clamp<int64_t>(*v, INT32_MIN, INT32_MAX)));
    }

  private:
    SpinEdit& spin() const { return static_cast<SpinEdit&>(control_); }
    HWND updown_ = nullptr;
};

}  // namespace

std::unique_ptr<ControlView> MakeSpinEditView(Control& c, ViewHost& host) {
    return std::make_unique<SpinEditView>(c, host);
}

}  // namespace platform::ui::win32
