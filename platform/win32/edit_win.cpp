// A one-line edit, with a folder button inside when the model has one.
#include "platform/win32/view_win.h"

namespace platform::ui::win32 {
namespace {

constexpr int kButtonWidth = 22;

class EditView : public ControlView {
  public:
    using ControlView::ControlView;
    void Create(HWND form) override {
        auto& e = edit();
        DWORD style = WS_TABSTOP | ES_AUTOHSCROLL;
        if (e.password) style |= ES_PASSWORD;
        if (e.read_only) style |= ES_READONLY;
        main_ = Make(form, L"EDIT", e.text(), style, WS_EX_CLIENTEDGE);
        if (e.has_button) {
            button_ = Make(form, L"BUTTON", "...", WS_TABSTOP);
            Tag(button_, L"[button]");
        }
    }
    void Sync() override {
        // Setting the text of an edit moves its caret to the start, so equal text is left alone
        // and the user's typing position survives.
        if (WindowTextOf(main_) != edit().text()) SetWindowTextW(main_, W(edit().text()).c_str());
    }
    void Place(const Placement& p) override {
        if (!button_) return ControlView::Place(p);
        // The button takes its width off the right end: at x 100 and width 200, the edit covers
        // 100 to 278 and the button 278 to 300.
        Put(main_, p, p.x, p.y, p.width - kButtonWidth, p.height);
        Put(button_, p, p.x + p.width - kButtonWidth, p.y, kButtonWidth, p.height);
    }
    void OnCommand(HWND from, WORD code) override {
        auto* e = &edit();
        if (from == button_ && code == BN_CLICKED) {
            // Runs outside a SyncScope, so that a text set by ButtonClick can reach this window
            // through ControlChanged and Sync.
            RunEvent([e] { e->ButtonClick(); });
        } else if (from == main_ && code == EN_CHANGE) {
            // EN_CHANGE comes after the change, so the window already holds the new text.
            std::string text = WindowTextOf(from);
            SyncScope sync(host_);
            // The text is captured by reference, so the lambda has to run before this block ends.
            RunEvent([e, &text] { e->UserSetText(text); });
        }
    }

  private:
    Edit& edit() const { return static_cast<Edit&>(control_); }
    // Stays null when the model had no button at creation; Place then leaves the layout to the
    // base class.
    HWND button_ = nullptr;
};

}  // namespace

std::unique_ptr<ControlView> MakeEditView(Control& c, ViewHost& host) {
    return std::make_unique<EditView>(c, host);
}

}  // namespace platform::ui::win32
