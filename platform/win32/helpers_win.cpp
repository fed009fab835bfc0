// The Win32 view's helpers: text conversions, the module, fonts, common controls v6.
#include "platform/text.h"
#include "platform/win32/view_win.h"

namespace platform::ui::win32 {

std::wstring W(std::string_view utf8) { return Utf8ToWide(utf8); }
std::string U(const wchar_t* w, size_t n) { return WideToUtf8({w, n}); }

// The text is read in two steps. The length sizes a buffer with one extra place for the
// terminating zero, and the count actually copied then trims the result, because the first length
// may be an upper estimate. For "Save" that is 4, a buffer of 5, then 4 again; a window without
// text gives an empty string.
std::string WindowTextOf(HWND h) {
    int n = GetWindowTextLengthW(h);
    std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
    n = GetWindowTextW(h, buf.data(), n + 1);
    return U(buf.data(), static_cast<size_t>(n));
}

// The address of this function picks out the module that contains it, which also holds when the
// code sits in a DLL; a null module name would give the executable instead. The reference count is
// left alone, so the handle needs no FreeLibrary.
HINSTANCE ThisModule() {
    HMODULE m = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ThisModule), &m);
    return m;
}

// Each weight is created on first use and kept for later calls, so callers share the handle and
// must not delete it.
HFONT GuiFont(bool bold) {
    static HFONT fonts[2] = {};
    HFONT& f = fonts[bold ? 1 : 0];
    if (!f) {
        NONCLIENTMETRICSW m{};
        // The call takes the structure's size as its version and fails if cbSize is not set.
        m.cbSize = sizeof m;
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0)) {
            if (bold) m.lfMessageFont.lfWeight = FW_BOLD;
            f = CreateFontIndirectW(&m.lfMessageFont);
        }
        // The stock font is the fallback for both weights, so a bold request may come back in
        // regular weight.
        if (!f) f = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    return f;
}

namespace {

const char kManifest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
    "<dependency><dependentAssembly>\r\n"
    "<assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" "
    "version=\"6.0.0.0\" processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" "
    "language=\"*\"/>\r\n"
    "</dependentAssembly></dependency>\r\n"
    "</assembly>\r\n";

// The activation context of common controls v6, made once from the manifest
// written to the temporary folder. INVALID_HANDLE_VALUE when it cannot be made
// (the windows then use the system's default controls).
HANDLE CommonControlsContext() {
    // The static initializer runs once, so a failure is remembered as well and not tried again.
    static HANDLE ctx = [] {
        wchar_t dir[MAX_PATH + 1];
        DWORD n = GetTempPathW(MAX_PATH, dir);
        // A result above MAX_PATH is the size that would have been needed, and dir then holds no
        // usable path.
        if (n == 0 || n > MAX_PATH) return INVALID_HANDLE_VALUE;
        std::wstring path = std::wstring(dir) + L"plug-common-controls-v6.manifest";
        HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
        DWORD written = 0;
        // The size less one leaves out the string's terminating zero, which does not belong in an
        // XML file.
        WriteFile(f, kManifest, sizeof kManifest - 1, &written, nullptr);
        // The file was opened without sharing, so it must be closed before CreateActCtxW can read
        // it.
        CloseHandle(f);
        ACTCTXW act{};
        act.cbSize = sizeof act;
        act.lpSource = path.c_str();
        return CreateActCtxW(&act);
    }();
    return ctx;
}

}  // namespace

// Windows created while the scope lives get their classes from the v6 context. Activation is a
// per-thread stack, so scopes must end in reverse order on the thread that opened them.
V6Scope::V6Scope() {
    HANDLE ctx = CommonControlsContext();
    if (ctx != INVALID_HANDLE_VALUE && ActivateActCtx(ctx, &cookie_)) active_ = true;
    // This runs once, after the activation above, so that the class registration is made under the
    // context just activated.
    static bool init = [] {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES |
                                                 ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES |
                                                 ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS};
        return InitCommonControlsEx(&icc) != FALSE;
    }();
    (void)init;
}

V6Scope::~V6Scope() {
    // The cookie is valid only after a successful activation, which active_ records.
    if (active_) DeactivateActCtx(0, cookie_);
}

// Only the bits set in mask change: state 0 with the selected bit in mask deselects the row, and
// other states stay as they are.
void SetListItemState(HWND lv, int item, UINT state, UINT mask) {
    LVITEMW it{};
    it.stateMask = mask;
    it.state = state;
    SendMessageW(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}

// ---- ControlView

ControlView::~ControlView() {
    // Properties set on a window must be removed before it is destroyed, so the view has to go
    // while its windows still exist. It destroys none of them itself.
    for (auto& [h, prop] : tags_) RemovePropW(h, prop.c_str());
    for (HWND h : registered_) host_.Unregister(h);
}

// Create must come first, since it sets main_, which both the tag and the first Sync work on.
void ControlView::Attach(HWND form) {
    Create(form);
    Tag(main_);
    SyncScope sync(host_);
    Sync();
}

HWND ControlView::Make(HWND form, const wchar_t* cls, const std::string& text, DWORD style,
                       DWORD ex) {
    // The window starts with no size, and hidden unless style includes WS_VISIBLE; Put later gives
    // it its place and visibility.
    HWND h = CreateWindowExW(ex, cls, W(text).c_str(), WS_CHILD | style, 0, 0, 0, 0, form, nullptr,
                             ThisModule(), nullptr);
    if (!h) return nullptr;
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont(false)), FALSE);
    // Registration follows creation, so a failed window leaves no entry behind, and the destructor
    // can undo exactly what registered_ lists.
    host_.Register(h, *this);
    registered_.push_back(h);
    return h;
}

// The property's name carries the information, for example "plug:ok" plus the suffix for a control
// named ok; the value 1 is merely non-null. A tag is recorded only if it was set, so a null window
// is harmless here.
void ControlView::Tag(HWND h, const std::wstring& suffix) {
    std::wstring prop = L"plug:" + W(control_.name()) + suffix;
    if (h && SetPropW(h, prop.c_str(), reinterpret_cast<HANDLE>(1)))
        tags_.emplace_back(h, std::move(prop));
}

// For a window that goes away before its view: it leaves both lists, so the destructor does not
// touch a handle that may no longer be valid.
void ControlView::Forget(HWND h) {
    std::erase_if(tags_, [&](auto& t) {
        if (t.first != h) return false;
        RemovePropW(t.first, t.second.c_str());
        return true;
    });
    host_.Unregister(h);
    std::erase(registered_, h);
}

void ControlView::Put(HWND h, const Placement& p, int x, int y, int w, int hgt) {
    if (!h) return;
    // SWP_NOZORDER keeps the sibling order, which dialog tabbing follows, and makes the null
    // second argument irrelevant.
    SetWindowPos(h, nullptr, x, y, w, hgt, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(h, p.shown ? SW_SHOWNA : SW_HIDE);
    EnableWindow(h, p.enabled);
}

void ControlView::SetBold(HWND h, bool bold) {
    // With bold false nothing is sent, and the window keeps the font it has.
    if (h && bold) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont(true)), FALSE);
}

bool ControlView::TakesFocus() const {
    // The style is read from the live window, so this follows what Create asked for.
    return main_ && (GetWindowLongW(main_, GWL_STYLE) & WS_TABSTOP) != 0;
}

std::unique_ptr<ControlView> MakeControlView(Control& c, ViewHost& host) {
    // There is no default label, which lets compiler warnings point out a Kind added without a
    // view. A value outside the cases ends in the null return.
    switch (c.kind()) {
        case Kind::kButton:
            return MakeButtonView(c, host);
        case Kind::kLabel:
        case Kind::kPanel:
        case Kind::kGroupBox:
            return MakeStaticView(c, host);
        case Kind::kEdit:
            return MakeEditView(c, host);
        case Kind::kSpinEdit:
            return MakeSpinEditView(c, host);
        case Kind::kCheckBox:
            return MakeCheckBoxView(c, host);
        case Kind::kCheckGroup:
            return MakeCheckGroupView(c, host);
        case Kind::kCheckList:
            return MakeCheckListView(c, host);
        case Kind::kPageControl:
            return MakePageControlView(c, host);
        case Kind::kPage:
            return MakePageView(c, host);
        case Kind::kProgressBar:
            return MakeProgressBarView(c, host);
        case Kind::kMemo:
            return MakeMemoView(c, host);
        case Kind::kListView:
            return MakeListViewView(c, host);
    }
    return nullptr;
}

}  // namespace platform::ui::win32
