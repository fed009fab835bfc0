// A group box of check boxes, one per item.
#include "platform/win32/view_win.h"

namespace platform::ui::win32 {
namespace {

// Distance between the tops of two rows. With boxes 17 high it leaves 3 pixels between them; box 2
// starts at 18 + 2 * 20 = 58 below the frame's top.
constexpr int kLine = 20;

class CheckGroupView : public ControlView {
  public:
    using ControlView::ControlView;
    // Makes the frame alone. The boxes depend on the item count, so Sync makes them, and form_ is
    // kept as their parent.
    void Create(HWND form) override {
        form_ = form;
        main_ = Make(form, L"BUTTON", control_.caption(), BS_GROUPBOX);
    }
    void Sync() override {
        const auto& items = group().items();
        SetWindowTextW(main_, W(control_.caption()).c_str());
        // Existing boxes are reused and the difference is made up at the end: with 3 boxes and 5
        // items, [3] and [4] are added. Box i thus stands for item i.
        while (boxes_.size() < items.size()) {
            boxes_.push_back(Make(form_, L"BUTTON", "", WS_TABSTOP | BS_AUTOCHECKBOX));
            Tag(boxes_.back(), L"[" + std::to_wstring(boxes_.size() - 1) + L"]");
        }
        while (boxes_.size() > items.size()) {
            // Must come before DestroyWindow, while the handle still names this box; Windows may
            // give a destroyed window's handle value to a new one.
            Forget(boxes_.back());
            DestroyWindow(boxes_.back());
            boxes_.pop_back();
        }
        for (size_t i = 0; i < items.size(); ++i) {
            SetWindowTextW(boxes_[i], W(items[i].text).c_str());
            SendMessageW(boxes_[i], BM_SETCHECK, items[i].checked ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        // Boxes just made have no position yet, so the last placement is repeated. It is empty
        // until the first Place.
        if (placed_) Place(*placed_);
    }
    void Place(const Placement& p) override {
        placed_ = p;
        Put(main_, p, p.x, p.y, p.width, p.height);
        for (size_t i = 0; i < boxes_.size(); ++i)
            Put(boxes_[i], p, p.x + 10, p.y + 18 + static_cast<int>(i) * kLine, p.width - 20, 17);
    }
    void OnCommand(HWND from, WORD code) override {
        if (code != BN_CLICKED) return;
        // The position found is the item's index. The frame is not in boxes_, so its own
        // notifications end here.
        auto it = std::find(boxes_.begin(), boxes_.end(), from);
        if (it == boxes_.end()) return;
        size_t i = static_cast<size_t>(it - boxes_.begin());
        bool on = SendMessageW(from, BM_GETCHECK, 0, 0) == BST_CHECKED;
        SyncScope sync(host_);
        RunEvent([g = &group(), i, on] { g->UserSetChecked(i, on); });
    }
    // FocusFirst would set the focus to main_, which is the frame and takes no keys.
    bool TakesFocus() const override { return false; }

  private:
    CheckGroup& group() const { return static_cast<CheckGroup&>(control_); }
    HWND form_ = nullptr;
    std::vector<HWND> boxes_;
    std::optional<Placement> placed_;
};

}  // namespace

std::unique_ptr<ControlView> MakeCheckGroupView(Control& c, ViewHost& host) {
    return std::make_unique<CheckGroupView>(c, host);
}

}  // namespace platform::ui::win32
