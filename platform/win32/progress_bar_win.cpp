// A progress bar.
#include "platform/win32/view_win.h"

namespace platform::ui::win32 {
namespace {

class ProgressBarView : public ControlView {
  public:
    using ControlView::ControlView;
    void Create(HWND form) override { main_ = Make(form, PROGRESS_CLASSW, "", 0); }
    void Sync() override {
        auto& p = static_cast<ProgressBar&>(control_);
        // The range goes first: the bar clamps a position to the range it has at that moment. With
        // its initial 0 to 100, a model at 300 of 500 would stop at 100 if the position were sent
        // first.
        SendMessageW(main_, PBM_SETRANGE32, static_cast<WPARAM>(p.min()), p.max());
        SendMessageW(main_, PBM_SETPOS, static_cast<WPARAM>(p.position()), 0);
    }
    bool TakesFocus() const override { return false; }
};

}  // namespace

std::unique_ptr<ControlView> MakeProgressBarView(Control& c, ViewHost& host) {
    return std::make_unique<ProgressBarView>(c, host);
}

}  // namespace platform::ui::win32
