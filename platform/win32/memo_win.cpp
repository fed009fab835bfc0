// A multi-line edit: the dialogs' logs. A line added to the model is appended
// at the end of the edit's text (the rest is not sent again), so a log grows at
// a constant cost per line.
#include "platform/win32/view_win.h"

namespace platform::ui::win32 {
namespace {

class MemoView : public ControlView {
  public:
    using ControlView::ControlView;
    void Create(HWND form) override {
        auto& m = memo();
        DWORD style = WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL;
        if (m.read_only) style |= ES_READONLY;
        if (m.vertical_scroll) style |= WS_VSCROLL;
        main_ = Make(form, L"EDIT", "", style, WS_EX_CLIENTEDGE);
        // No limit of 32,767 characters: appended text is refused past the limit.
        SendMessageW(main_, EM_SETLIMITTEXT, 0, 0);
    }
    void Sync() override {
        auto& m = memo();
        const auto& lines = m.lines();
        if (m.revision() != revision_ || lines.size() < shown_) {
            revision_ = m.revision();
            shown_ = lines.size();
            SetWindowTextW(main_, W(m.Text()).c_str());
        } else if (lines.size() > shown_) {
            std::string more;
            for (size_t i = shown_; i < lines.size(); ++i) more.append(lines[i]).append("\r\n");
            shown_ = lines.size();
            int n = GetWindowTextLengthW(main_);
            SendMessageW(main_, EM_SETSEL, n, n);
            SendMessageW(main_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(W(more).c_str()));
        } else {
            return;
        }
        int n = GetWindowTextLengthW(main_);
        SendMessageW(main_, EM_SETSEL, n, n);
        SendMessageW(main_, EM_SCROLLCARET, 0, 0);
    }

    bool OnlyAppended() const override {
        return memo().revision() == revision_ && memo().lines().size() > shown_;
    }

  private:
    Memo& memo() const { return static_cast<Memo&>(control_); }
    uint64_t revision_ = ~uint64_t{0};
    size_t shown_ = 0;
};

}  // namespace

std::unique_ptr<ControlView> MakeMemoView(Control& c, ViewHost& host) {
    return std::make_unique<MemoView>(c, host);
}

}  // namespace platform::ui::win32
