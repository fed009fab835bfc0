// A list of lines each with a check box (the folder lists).
#include "platform/win32/view_win.h"

namespace platform::ui::win32 {
namespace {

class CheckListView : public ControlView {
  public:
    using ControlView::ControlView;
    void Create(HWND form) override {
        main_ =
            Make(form, WC_LISTVIEWW, "",
                 WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                 WS_EX_CLIENTEDGE);
        // A mask of 0 in wParam means that the styles in lParam are applied without a filter.
        SendMessageW(main_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                     LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
        LVCOLUMNW col{};
        col.mask = LVCF_WIDTH;
        // A report list shows its rows through a column, even with the header hidden. A control
        // 200 wide gets a column of 176; one 60 wide gets the minimum of 50.
        col.cx = std::max(50, control_.bounds().width - 24);
        SendMessageW(main_, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
    }
    void Sync() override {
        const auto& l = list();
        // The rows are rebuilt from nothing, which also drops the selection; it is set again after
        // the loop.
        SendMessageW(main_, LVM_DELETEALLITEMS, 0, 0);
        for (size_t i = 0; i < l.items().size(); ++i) {
            std::wstring text = W(l.items()[i].text);
            LVITEMW it{};
            it.mask = LVIF_TEXT;
            it.iItem = static_cast<int>(i);
            it.pszText = text.data();
            SendMessageW(main_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
            // State image 1 is the empty box and 2 the ticked one. It is set after the insertion,
            // because the checkbox style gives a new row the empty box.
            SetListItemState(main_, static_cast<int>(i),
                             INDEXTOSTATEIMAGEMASK(l.items()[i].checked ? 2 : 1),
                             LVIS_STATEIMAGEMASK);
        }
        if (l.item_index() >= 0)
            SetListItemState(main_, l.item_index(), LVIS_SELECTED | LVIS_FOCUSED,
                             LVIS_SELECTED | LVIS_FOCUSED);
    }
    LRESULT OnNotify(const NMHDR& n) override {
        if (n.code != LVN_ITEMCHANGED) return 0;
        // NMLISTVIEW begins with an NMHDR, so for this code the header can be read as the larger
        // structure.
        const auto& lv = reinterpret_cast<const NMLISTVIEW&>(n);
        // An index of -1 stands for a change to the whole list, which names no row.
        if (lv.iItem < 0) return 0;
        SyncScope sync(host_);
        // The state image number lies in bits 12 to 15: 0x2000 >> 12 is 2, ticked, and 0x1000
        // gives 1, unticked. Changes made by Sync do not get here, since FormMessage holds them
        // back.
        if ((lv.uChanged & LVIF_STATE) && (lv.uNewState & LVIS_STATEIMAGEMASK)) {
            bool on = ((lv.uNewState & LVIS_STATEIMAGEMASK) >> 12) == 2;
            list().SetChecked(static_cast<size_t>(lv.iItem), on);
        }
        // Moving from row 1 to row 3 reports both rows; just the one gaining the selection sets
        // the index.
        if ((lv.uNewState & LVIS_SELECTED) && !(lv.uOldState & LVIS_SELECTED))
            list().SetItemIndex(lv.iItem);
        return 0;
    }

  private:
    CheckList& list() const { return static_cast<CheckList&>(control_); }
};

}  // namespace

std::unique_ptr<ControlView> MakeCheckListView(Control& c, ViewHost& host) {
    return std::make_unique<CheckListView>(c, host);
}

}  // namespace platform::ui::win32
