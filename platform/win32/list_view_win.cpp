// A list of rows of any size: an owner-data list view, which asks for the text
// of the rows it draws (LVN_GETDISPINFO) and holds nothing but the count.
// Selecting a row or scrolling never rebuilds it; a new row count or a refresh
// of the model redraws the rows shown.
#include "platform/win32/view_win.h"

namespace platform::ui::win32 {
namespace {

// The row images (status icons): small squares in four colours.
HIMAGELIST StatusImages() {
    static HIMAGELIST images = [] {
        // The position in this array is the image index that row_image returns: 0 green, 1 red, 2
        // grey, 3 blue.
        const COLORREF colours[] = {RGB(0x2E, 0x9E, 0x44), RGB(0xD0, 0x34, 0x2C),
                                    RGB(0x80, 0x80, 0x80), RGB(0x25, 0x63, 0xC9)};
        HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 4, 0);
        HDC screen = GetDC(nullptr);
        for (COLORREF c : colours) {
            HDC dc = CreateCompatibleDC(screen);
            HBITMAP bmp = CreateCompatibleBitmap(screen, 16, 16);
            HGDIOBJ old = SelectObject(dc, bmp);
            // The dot covers 3 to 13 in both directions, a 10 by 10 square with a 3 pixel border
            // in the 16 by 16 image. The magenta around it is the mask colour and becomes
            // transparent.
            RECT all{0, 0, 16, 16}, dot{3, 3, 13, 13};
            HBRUSH back = CreateSolidBrush(RGB(255, 0, 255)), fill = CreateSolidBrush(c);
            FillRect(dc, &all, back);
            FillRect(dc, &dot, fill);
            DeleteObject(back);
            DeleteObject(fill);
            // The bitmap must be out of the device context before the image list can use it.
            // AddMasked copies the pixels, so the bitmap is deleted right after.
            SelectObject(dc, old);
            DeleteDC(dc);
            ImageList_AddMasked(list, bmp, RGB(255, 0, 255));
            DeleteObject(bmp);
        }
        ReleaseDC(nullptr, screen);
        return list;
    }();
    return images;
}

// The view keeps the revision, selection and top row it last exchanged with the model. Sync pushes
// to the window only what differs from them, and OnNotify updates them before it writes the user's
// change to the model, so that a following Sync does not send the same change back.
class ListViewView : public ControlView {
  public:
    using ControlView::ControlView;
    void Create(HWND form) override {
        auto& lv = list();
        main_ = Make(form, WC_LISTVIEWW, "",
                     WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA,
                     WS_EX_CLIENTEDGE);
        // Sub-item images are needed only when the image column is not the first, since column 0
        // can show its image without the style.
        SendMessageW(main_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                     LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER |
                         (ImageColumn() > 0 ? LVS_EX_SUBITEMIMAGES : 0));
        if (lv.row_image)
            SendMessageW(main_, LVM_SETIMAGELIST, LVSIL_SMALL,
                         reinterpret_cast<LPARAM>(StatusImages()));
        for (size_t i = 0; i < lv.columns.size(); ++i) {
            // The caption needs a named, writable buffer that lives until the message returns, as
            // pszText is not const.
            std::wstring cap = W(lv.columns[i].caption);
            LVCOLUMNW col{};
            col.mask = LVCF_WIDTH | LVCF_TEXT | LVCF_FMT;
            col.cx = lv.columns[i].width;
            col.pszText = cap.data();
            col.fmt = lv.columns[i].align == Align::kCenter  ? LVCFMT_CENTER
                      : lv.columns[i].align == Align::kRight ? LVCFMT_RIGHT
                                                             : LVCFMT_LEFT;
            SendMessageW(main_, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&col));
        }
    }

    void Sync() override {
        auto& lv = list();
        for (size_t i = 0; i < lv.columns.size(); ++i) {
            std::wstring cap = W(lv.columns[i].caption);
            LVCOLUMNW col{};
            // Only the text is sent, so column widths the user has dragged survive a Sync.
            col.mask = LVCF_TEXT;
            col.pszText = cap.data();
            SendMessageW(main_, LVM_SETCOLUMNW, i, reinterpret_cast<LPARAM>(&col));
        }
        // The count is set before selection and scrolling, because both need the new rows to
        // exist.
        if (lv.revision() != revision_) {
            revision_ = lv.revision();
            SendMessageW(main_, LVM_SETITEMCOUNT, static_cast<WPARAM>(lv.row_count()),
                         LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
            // A refresh may change the text while the count stays the same, so the rows are
            // redrawn explicitly; the flags above keep the scroll position.
            InvalidateRect(main_, nullptr, FALSE);
        }
        if (lv.selected() != selected_) {
            // The old row may have gone with a smaller count: with row 7 selected and 5 rows left,
            // there is nothing to deselect.
            if (selected_ >= 0 && selected_ < lv.row_count())
                SetListItemState(main_, selected_, 0, LVIS_SELECTED | LVIS_FOCUSED);
            selected_ = lv.selected();
            if (selected_ >= 0) {
                SetListItemState(main_, selected_, LVIS_SELECTED | LVIS_FOCUSED,
                                 LVIS_SELECTED | LVIS_FOCUSED);
                SendMessageW(main_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(selected_), FALSE);
            }
        }
        // This is read after LVM_ENSUREVISIBLE, which may itself have scrolled. The list is moved
        // only if the model's top row changed since the last Sync and is not already at the top.
        // If showing the selection moved the window to row 12 while the model still says 0, as
        // before, the window stays there.
        int top = static_cast<int>(SendMessageW(main_, LVM_GETTOPINDEX, 0, 0));
        if (lv.top_row() != top_ && lv.top_row() != top) ScrollTo(lv.top_row(), top);
        top_ = lv.top_row();
    }

    // The return value is the answer to the control, and its meaning depends on the notification:
    // a row or -1 for a search, drawing flags for custom draw, otherwise 0.
    LRESULT OnNotify(const NMHDR& n) override {
        auto& lv = list();
        if (n.code == LVN_GETDISPINFOW) {
            // The control reads the answer from the same structure, hence the const_cast.
            auto& item = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(n)).item;
            const int image_column = ImageColumn();
            if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
                // An image column other than the first shows no text; column 0 keeps its text
                // beside the image.
                std::wstring text = item.iSubItem == image_column && image_column > 0
                                        ? std::wstring()
                                        : W(lv.Cell(item.iItem, item.iSubItem));
                // One place is kept for the terminating zero: with a cchTextMax of 260, at most
                // 259 characters are copied and longer text is cut.
                size_t len = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
                std::copy_n(text.data(), len, item.pszText);
                item.pszText[len] = L'\0';
            }
            if (item.mask & LVIF_IMAGE)
                item.iImage = item.iSubItem == image_column && lv.row_image
                                  ? lv.row_image(item.iItem)
                                  : I_IMAGENONE;
        } else if (n.code == LVN_ODFINDITEMW) {
            // Incremental search: the first row from the start on (round to
            // the top) whose first column begins with the typed text, case aside.
            const auto& find = reinterpret_cast<const NMLVFINDITEMW&>(n);
            if (!(find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || !find.lvfi.psz) return -1;
            std::wstring typed = find.lvfi.psz;
            CharLowerBuffW(typed.data(), static_cast<DWORD>(typed.size()));
            const int count = lv.row_count();
            // A start outside the rows falls back to the first one.
            const int start = find.iStart >= 0 && find.iStart < count ? find.iStart : 0;
            for (int k = 0; k < count; ++k) {
                // The remainder wraps the search: with 5 rows and start 3 the order is 3, 4, 0, 1,
                // 2. With no rows the loop does not run, so there is no division by zero.
                const int row = (start + k) % count;
                // Cutting the cell to the typed length turns the comparison into a prefix test; a
                // shorter cell cannot match.
                std::wstring text = W(lv.Cell(row, 0)).substr(0, typed.size());
                CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
                if (text == typed) return row;
            }
            return -1;
        } else if (n.code == NM_CUSTOMDRAW && lv.alternate_rows) {
            auto& draw = const_cast<NMLVCUSTOMDRAW&>(reinterpret_cast<const NMLVCUSTOMDRAW&>(n));
            // Without this answer at the start of painting, the control sends no notifications for
            // single rows.
            if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
            // Rows count from 0, so 1, 3, 5 and so on get the tinted background.
            if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT && draw.nmcd.dwItemSpec % 2 == 1)
                draw.clrTextBk = RGB(0xEE, 0xF2, 0xF7);
            return CDRF_DODEFAULT;
        } else if (n.code == LVN_ITEMCHANGED) {
            const auto& change = reinterpret_cast<const NMLISTVIEW&>(n);
            // With owner data, iItem -1 is "every row": a selection that went away.
            if (!(change.uChanged & LVIF_STATE)) return 0;
            // When the change does not name a newly selected row, the control is asked which row
            // is selected now; it answers -1 for none.
            int now = change.iItem >= 0 && (change.uNewState & LVIS_SELECTED)
                          ? change.iItem
                          : static_cast<int>(SendMessageW(main_, LVM_GETNEXTITEM,
                                                          static_cast<WPARAM>(-1), LVNI_SELECTED));
            // Changes that leave the selection equal to the model's stop here, such as a mere
            // focus change, so on_select does not run for them.
            if (now == lv.selected()) return 0;
            selected_ = now;
            {
                SyncScope sync(host_);
                lv.SetSelected(now);
            }
            // The event runs after the inner block, so the handler starts with that SyncScope
            // ended and the model already updated.
            RunEvent(lv.on_select);
        } else if (n.code == LVN_ENDSCROLL || n.code == NM_CLICK) {
            // The window has already scrolled; storing its position in top_ as well as in the
            // model keeps the next Sync from scrolling again.
            top_ = static_cast<int>(SendMessageW(main_, LVM_GETTOPINDEX, 0, 0));
            SyncScope sync(host_);
            lv.SetTopRow(top_);
        }
        return 0;
    }

  private:
    // The cast is unchecked, so this view must be made only for a control that is a ListView.
    ListView& list() const { return static_cast<ListView&>(control_); }
    // The column that shows the row's image: the one marked image_only, else the first.
    int ImageColumn() const {
        const auto& cols = list().columns;
        for (size_t i = 0; i < cols.size(); ++i)
            if (cols[i].image_only) return static_cast<int>(i);
        return 0;
    }

    // In report view LVM_SCROLL counts in pixels, so the row distance is multiplied by the row
    // height. From top 10 to row 12 at 20 pixels a row, that is 40; a negative result scrolls up.
    void ScrollTo(int row, int top) {
        RECT r{};
        // The left field carries the request code in, and the message overwrites it with the
        // rectangle. It fails on an empty list, which then is not scrolled.
        r.left = LVIR_BOUNDS;
        if (!SendMessageW(main_, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r))) return;
        int height = r.bottom - r.top;
        if (height > 0)
            SendMessageW(main_, LVM_SCROLL, 0, static_cast<LPARAM>((row - top) * height));
    }

    // The highest value stands for "never synced", so a model at any other revision gets its row
    // count sent on the first Sync.
    uint64_t revision_ = ~uint64_t{0};
    // The value -1 means no selection, as in the model.
    int selected_ = -1;
    int top_ = 0;
};

}  // namespace

std::unique_ptr<ControlView> MakeListViewView(Control& c, ViewHost& host) {
    return std::make_unique<ListViewView>(c, host);
}

}  // namespace platform::ui::win32
