// A page control (a tab control whose display area holds the pages' controls)
// and its pages, which have no window: a page's caption is its tab's text.
#include "platform/win32/view_win.h"

namespace platform::ui::win32 {
namespace {

class PageControlView : public ControlView {
  public:
    using ControlView::ControlView;
    void Create(HWND form) override {
        // WS_CLIPSIBLINGS keeps the tab control from painting over the pages' controls, which are
        // windows beside it in the form, not inside it.
        main_ = Make(form, WC_TABCONTROLW, "", WS_TABSTOP | WS_CLIPSIBLINGS);
    }
    void Sync() override {
        auto& pc = pages();
        auto list = pc.Pages();
        // The tabs are rebuilt in page order, so a tab's index is its page's index. The selection
        // goes with the old tabs and is set again at the end; TCM_SETCURSEL raises no
        // TCN_SELCHANGE, so this does not reach OnNotify.
        SendMessageW(main_, TCM_DELETEALLITEMS, 0, 0);
        for (size_t i = 0; i < list.size(); ++i) {
            std::wstring cap = W(list[i]->caption());
            TCITEMW it{};
            it.mask = TCIF_TEXT;
            it.pszText = cap.data();
            SendMessageW(main_, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&it));
        }
        SendMessageW(main_, TCM_SETCURSEL, static_cast<WPARAM>(pc.active_page()), 0);
    }
    LRESULT OnNotify(const NMHDR& n) override {
        if (n.code != TCN_SELCHANGE) return 0;
        auto& pc = pages();
        // The control has already switched when TCN_SELCHANGE arrives, so this is the new tab. The
        // model takes it before on_change runs, so a handler sees the new page.
        int sel = static_cast<int>(SendMessageW(main_, TCM_GETCURSEL, 0, 0));
        pc.SetActivePage(sel);  // places the pages' controls
        RunEvent(pc.on_change);
        return 0;
    }

  private:
    PageControl& pages() const { return static_cast<PageControl&>(control_); }
};

class PageView : public ControlView {
  public:
    using ControlView::ControlView;
    void Create(HWND) override {}
    void Sync() override {}
    // main_ stays null for a page, so the base's Put must not run on it.
    void Place(const Placement&) override {}
    bool TakesFocus() const override { return false; }
};

}  // namespace

std::unique_ptr<ControlView> MakePageControlView(Control& c, ViewHost& host) {
    return std::make_unique<PageControlView>(c, host);
}
std::unique_ptr<ControlView> MakePageView(Control& c, ViewHost& host) {
    return std::make_unique<PageView>(c, host);
}

}  // namespace platform::ui::win32
