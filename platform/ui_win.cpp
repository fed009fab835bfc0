// The Win32 view: draws the dialog models as real windows and feeds the user's
// input back to their handlers.
//
// Every control's window is a child of the form's window, placed at the sum of
// its parents' offsets (group boxes, panels and pages are not parents of real
// windows, so that every notification reaches the form's window procedure).
// Pages are the display area of a tab control; the controls of the pages not
// shown are hidden. Common controls version 6 come through an activation
// context made from a manifest, active while the plug-in's windows run.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// clang-format off
#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>
// clang-format on

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/ui.h"

namespace platform::ui {

namespace {

std::wstring W(std::string_view utf8) { return Utf8ToWide(utf8); }
std::string U(const wchar_t* w, size_t n) { return WideToUtf8({w, n}); }

// GetWindowTextLengthW may report more than the text really has, so the buffer takes that length
// plus one for the NUL, and n is then replaced by the count GetWindowTextW copied.
std::string WindowTextOf(HWND h) {
    int n = GetWindowTextLengthW(h);
    std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
    n = GetWindowTextW(h, buf.data(), n + 1);
    return U(buf.data(), static_cast<size_t>(n));
}

// Finds the module that contains this function's own address, which in a plug-in is the DLL rather
// than the host's program. The form class and the windows are made with this handle.
// UNCHANGED_REFCOUNT takes no reference, so nothing has to be freed.
HINSTANCE ThisModule() {
    HMODULE m = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ThisModule), &m);
    return m;
}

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
    static HANDLE ctx = [] {
        wchar_t dir[MAX_PATH + 1];
        DWORD n = GetTempPathW(MAX_PATH, dir);
        // GetTempPathW returns 0 on failure and the size it needs when the buffer is too short; in
        // both cases dir is unusable.
        if (n == 0 || n > MAX_PATH) return INVALID_HANDLE_VALUE;
        std::wstring path = std::wstring(dir) + L"plug-common-controls-v6.manifest";
        HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
        DWORD written = 0;
        WriteFile(f, kManifest, sizeof kManifest - 1, &written, nullptr);
        // The file was opened with share mode 0, so it must be closed before CreateActCtxW can
        // open it.
        CloseHandle(f);
        ACTCTXW act{};
        act.cbSize = sizeof act;
        act.lpSource = path.c_str();
        return CreateActCtxW(&act);
    }();
    return ctx;
}

// Activates common controls v6 for a scope.
class V6Scope {
  public:
    // Activation contexts form a stack per thread, so scopes must end on their own thread in
    // reverse order, as local variables do. A window gets its version 6 class when it is created,
    // so a scope must be alive around calls that make windows. If the context cannot be made or
    // activated, active_ stays false and the destructor does nothing.
    V6Scope() {
        HANDLE ctx = CommonControlsContext();
        if (ctx != INVALID_HANDLE_VALUE && ActivateActCtx(ctx, &cookie_)) active_ = true;
        static bool init = [] {
            INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES |
                                                     ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES |
                                                     ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS};
            return InitCommonControlsEx(&icc) != FALSE;
        }();
        (void)init;
    }
    ~V6Scope() {
        if (active_) DeactivateActCtx(0, cookie_);
    }
    V6Scope(const V6Scope&) = delete;
    V6Scope& operator=(const V6Scope&) = delete;

  private:
    ULONG_PTR cookie_ = 0;
    bool active_ = false;
};

// The system's GUI font (the message font of the non-client metrics) and its bold form.
HFONT GuiFont(bool bold) {
    // Each font is made on first use, then shared by the controls and not deleted. If it cannot be
    // made, the stock font is cached instead, and the bold form then looks like the plain one.
    static HFONT fonts[2] = {};
    HFONT& f = fonts[bold ? 1 : 0];
    if (!f) {
        NONCLIENTMETRICSW m{};
        m.cbSize = sizeof m;
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0)) {
            if (bold) m.lfMessageFont.lfWeight = FW_BOLD;
            f = CreateFontIndirectW(&m.lfMessageFont);
        }
        if (!f) f = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    return f;
}

constexpr wchar_t kFormClass[] = L"PlugDialogForm";
constexpr int kEditButtonWidth = 22;
constexpr int kCheckGroupLine = 20;

// The windows of one control: its main window and, for the kinds made of
// several, the others (the check boxes of a check group, the button of an edit,
// the up-down of a spin edit).
struct ControlWindows {
    // Null for a page and for a panel without a caption, which have no window of their own.
    HWND main = nullptr;
    // Used by index: extra[0] is an edit's button or a spin edit's up-down, and extra[i] is the
    // box of check group item i.
    std::vector<HWND> extra;
    // The window properties naming the control (see Tag).
    std::vector<std::pair<HWND, std::wstring>> tags;
};

// Every control's window carries a property "plug:NAME" (check group items
// "plug:NAME[i]", an edit's folder button "plug:NAME[button]") and every dialog
// window the property "plug:form", so that whoever acts as the user inside this
// process (standin/driver/window_driver.h) finds a dialog and its controls by name.
constexpr wchar_t kFormProp[] = L"plug:form";
// The value 1 only makes the property exist; the information is in its name. A null window is
// skipped, and a pair is recorded only when the property was set, so that Forget removes just what
// was added.
void Tag(ControlWindows& w, HWND h, const std::wstring& name) {
    std::wstring prop = L"plug:" + name;
    if (h && SetPropW(h, prop.c_str(), reinterpret_cast<HANDLE>(1)))
        w.tags.emplace_back(h, std::move(prop));
}

class Win32Ui;
// The window procedure and the timer callback are plain functions that get no object, so they
// reach the view through this pointer.
Win32Ui* g_ui = nullptr;

// The folder browser's caption and starting folder, set when it opens.
struct BrowseInit {
    const std::wstring* title;
    const std::wstring* start;
};
// The caption and the starting folder have no field in BROWSEINFOW, so they are set once the
// dialog reports that it is initialized. TRUE in BFFM_SETSELECTIONW says that the last parameter
// is a path and not an item list.
int CALLBACK BrowseCallback(HWND h, UINT msg, LPARAM, LPARAM data) {
    if (msg == BFFM_INITIALIZED) {
        auto* in = reinterpret_cast<BrowseInit*>(data);
        if (!in->title->empty()) SetWindowTextW(h, in->title->c_str());
        if (!in->start->empty())
            SendMessageW(h, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(in->start->c_str()));
    }
    return 0;
}

LRESULT CALLBACK FormProc(HWND, UINT, WPARAM, LPARAM);
void CALLBACK TimerProc(HWND, UINT, UINT_PTR, DWORD);

class Win32Ui : public Ui {
  public:
    Win32Ui() { g_ui = this; }
    // The timers are stopped because their callback would otherwise go on after the view is gone.
    // g_ui is cleared only if it still points here, since a view made later has taken it over.
    ~Win32Ui() override {
        for (auto& [id, t] : timers_) KillTimer(nullptr, id);
        if (g_ui == this) g_ui = nullptr;
    }

    // ---- Ui ----
    void ProcessMessages() override {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // The peek has taken the quit message off the queue, so it is posted again for the
            // outer loop to see. The loop must end at once: another round would fetch the reposted
            // message again, for ever.
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            Dispatch(msg);
        }
    }

    // Builds the windows from the model, disables the owner and pumps messages until the form's
    // modal_result() is no longer mrNone. Handlers reached through Dispatch and FormMessage run
    // inside this loop and may open another dialog, so calls can nest. Throws when the dialog
    // window cannot be made.
    int RunModal(Form& form) override {
        V6Scope v6;
        RegisterFormClass();
        HWND owner =
            form.owned_by_foreground ? GetForegroundWindow() : reinterpret_cast<HWND>(AppHandle());
        DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
        if (form.resizable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
        if (form.has_minimize) style |= WS_MINIMIZEBOX;
        HWND wnd =
            CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kFormClass,
                            W(form.caption()).c_str(), style, form.left(), form.top(), form.width(),
                            form.height(), owner, nullptr, ThisModule(), nullptr);
        if (!wnd) throw std::runtime_error("Cannot create the dialog window");
        // Until this is set, FormProc hands everything to DefWindowProcW, so messages sent during
        // CreateWindowExW do not reach the form.
        SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&form));
        form.SetHandle(reinterpret_cast<Handle>(wnd));
        SetPropW(wnd, kFormProp, reinterpret_cast<HANDLE>(1));  // see Tag
        form.view_data = reinterpret_cast<std::uintptr_t>(wnd);
        SendMessageW(wnd, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont(false)), FALSE);
        // Two passes are needed: placing a control on a page asks the tab control for its display
        // area, so that window and its tabs must exist before anything is placed.
        for (auto& c : form.controls()) CreateControl(wnd, *c);
        for (auto& c : form.controls()) Place(*c);
        modal_.push_back(&form);

        // The owner (and so the host) takes no input while the dialog runs.
        bool owner_was_enabled = owner && IsWindowEnabled(owner);
        // An owner that was already disabled, for example by another dialog over it, is left alone
        // here and on leaving, since whoever disabled it still counts on that.
        if (owner_was_enabled) EnableWindow(owner, FALSE);
        struct Leave {
            Win32Ui& ui;
            Form& form;
            HWND wnd, owner;
            bool reenable;
            // Runs on every way out, also when an exception leaves the loop. The owner is enabled
            // before the dialog disappears, because Windows would otherwise activate some other
            // window. Controls are forgotten and the form detached before DestroyWindow, so that
            // messages sent during the destruction find neither; the child windows go with their
            // parent.
            ~Leave() {
                if (reenable) EnableWindow(owner, TRUE);
                ShowWindow(wnd, SW_HIDE);
                ui.modal_.pop_back();
                for (auto& c : form.controls()) ui.Forget(*c);
                form.view_data = 0;
                form.SetHandle(0);
                SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
                RemovePropW(wnd, kFormProp);
                DestroyWindow(wnd);
                if (owner) SetForegroundWindow(owner);
            }
        } leave{*this, form, wnd, owner, owner_was_enabled};

        form.Resize();  // WM_SIZE of the creation came before the form was attached
        ShowWindow(wnd, SW_SHOWNORMAL);
        SetForegroundWindow(wnd);
        FocusFirst(form);
        MSG msg;
        while (form.modal_result() == mrNone) {
            BOOL r = GetMessageW(&msg, nullptr, 0, 0);
            if (r == 0) {
                // The quit is not for this dialog alone: it is posted again so that the loop
                // outside ends too, and the form is closed as on WM_CLOSE.
                PostQuitMessage(static_cast<int>(msg.wParam));
                form.Close();
                break;
            }
            if (r < 0) break;
            Dispatch(msg);
        }
        return form.modal_result();
    }

    void ShowForm(Form& form, bool visible) override {
        if (HWND w = FormWindow(form)) ShowWindow(w, visible ? SW_SHOW : SW_HIDE);
    }
    void BringToFront(Form& form) override {
        if (HWND w = FormWindow(form)) SetForegroundWindow(w);
    }

    int ShowMessageBox(const MessageBoxSpec& spec) override {
        V6Scope v6;
        UINT type = 0;
        switch (spec.buttons) {
            case Buttons::kOk:
                type = MB_OK;
                break;
            case Buttons::kOkCancel:
                type = MB_OKCANCEL;
                break;
            case Buttons::kYesNo:
                type = MB_YESNO;
                break;
            case Buttons::kYesNoCancel:
                type = MB_YESNOCANCEL;
                break;
            case Buttons::kRetryCancel:
                type = MB_RETRYCANCEL;
                break;
            case Buttons::kAbortRetryIgnore:
                type = MB_ABORTRETRYIGNORE;
                break;
        }
        switch (spec.icon) {
            case Icon::kNone:
                break;
            case Icon::kError:
                type |= MB_ICONERROR;
                break;
            case Icon::kQuestion:
                type |= MB_ICONQUESTION;
                break;
            case Icon::kWarning:
                type |= MB_ICONWARNING;
                break;
            case Icon::kInformation:
                type |= MB_ICONINFORMATION;
                break;
        }
        if (spec.default_button == 2) type |= MB_DEFBUTTON2;
        if (spec.default_button == 3) type |= MB_DEFBUTTON3;
        HWND owner = reinterpret_cast<HWND>(spec.owner);
        // Without an owner in the spec the box belongs to the innermost dialog, which is then
        // disabled while the box is open.
        if (!owner && !modal_.empty()) owner = FormWindow(*modal_.back());
        return MessageBoxW(owner, W(spec.text).c_str(), W(spec.caption).c_str(), type);
    }

    std::optional<std::string> ChooseSaveFile(const FileChooserSpec& spec) override {
        return ChooseFile(spec, true);
    }
    std::optional<std::string> ChooseOpenFile(const FileChooserSpec& spec) override {
        return ChooseFile(spec, false);
    }

    std::optional<std::string> ChooseFolder(const FolderChooserSpec& spec) override {
        V6Scope v6;
        // The new-style folder dialog needs COM on this thread. S_FALSE, meaning it was already
        // initialized, counts as success and must be balanced by CoUninitialize; a failure, such
        // as the thread being in another apartment mode, must not be.
        HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        std::wstring label = W(spec.label), title = W(spec.title), start = W(spec.start_folder);
        BrowseInit init{&title, &start};
        BROWSEINFOW bi{};
        bi.hwndOwner = modal_.empty() ? nullptr : FormWindow(*modal_.back());
        bi.lpszTitle = label.c_str();
        bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
        bi.lpfn = BrowseCallback;
        bi.lParam = reinterpret_cast<LPARAM>(&init);
        std::optional<std::string> result;
        // A null pidl means no choice was made, and a folder without a file system path fails
        // SHGetPathFromIDListW; either way the result stays empty. The pidl belongs to the caller
        // and is freed here.
        if (PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi)) {
            wchar_t path[MAX_PATH + 1] = {};
            if (SHGetPathFromIDListW(pidl, path)) result = U(path, wcslen(path));
            CoTaskMemFree(pidl);
        }
        if (SUCCEEDED(co)) CoUninitialize();
        return result;
    }

    std::intptr_t SendWindowMessage(Handle to, unsigned msg, std::uintptr_t wparam,
                                    std::intptr_t lparam) override {
        return SendMessageW(reinterpret_cast<HWND>(to), msg, wparam, lparam);
    }
    Handle ForegroundWindow() override { return reinterpret_cast<Handle>(GetForegroundWindow()); }
    bool IsWindowVisible(Handle h) override {
        return ::IsWindowVisible(reinterpret_cast<HWND>(h)) != FALSE;
    }
    Rect WindowRect(Handle h) override {
        RECT r{};
        if (!h || !GetWindowRect(reinterpret_cast<HWND>(h), &r)) return {};
        return {r.left, r.top, r.right, r.bottom};
    }
    Rect DesktopRect() override { return WindowRect(reinterpret_cast<Handle>(GetDesktopWindow())); }

    // A control without windows has nothing to update, and while syncing_ is set the windows are
    // already being filled or are themselves the source of the change. A container can move, hide
    // or disable what lies in it, and those controls' windows are not its children, so every
    // control of the form is placed again.
    void ControlChanged(Control& c) override {
        if (!c.view_data || syncing_) return;
        Sync(c);
        if (c.kind() == Kind::kPageControl || c.kind() == Kind::kPage ||
            c.kind() == Kind::kGroupBox || c.kind() == Kind::kPanel)
            for (auto& other : c.form().controls()) Place(*other);
        else
            Place(c);
    }
    void FormChanged(Form& f) override {
        HWND w = FormWindow(f);
        if (!w) return;
        SetWindowTextW(w, W(f.caption()).c_str());
        SetWindowPos(w, nullptr, f.left(), f.top(), f.width(), f.height(),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // An existing timer is killed and made anew, so a changed interval starts from the beginning.
    // Without a window SetTimer picks the ID itself, which is why it is kept in view_data and
    // timers_. If it fails, view_data stays 0 and no timer runs.
    void TimerChanged(Timer& t) override {
        if (t.view_data) {
            KillTimer(nullptr, t.view_data);
            timers_.erase(t.view_data);
            t.view_data = 0;
        }
        if (t.enabled()) {
            // The floor of 1 stops a negative interval from turning into a huge unsigned one: -5
            // gives 1 rather than 4294967291.
            UINT_PTR id =
                SetTimer(nullptr, 0, static_cast<UINT>(std::max(1, t.interval())), TimerProc);
            if (id) {
                t.view_data = id;
                timers_[id] = &t;
            }
        }
    }
    void ControlDeleted(Control& c) override { Forget(c); }

    void OnTimer(UINT_PTR id) {
        // A timer message already in the queue can still arrive after KillTimer, so an unknown ID
        // is ignored.
        auto it = timers_.find(id);
        if (it != timers_.end()) it->second->Fire();
    }

    LRESULT FormMessage(Form& form, HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
        switch (msg) {
            case WM_ACTIVATE:
                if (LOWORD(wp) != WA_INACTIVE) form.Activate();
                break;
            case WM_SIZE:
                if (wp != SIZE_MINIMIZED) form.Resize();
                break;
            case WM_SYSCOMMAND:
                // Windows uses the low four bits of the command itself, so they are masked off:
                // 0xF063 & 0xFFF0 is 0xF060, SC_CLOSE. Closing stops here whatever SysCommand
                // returns, so DefWindowProcW sends no WM_CLOSE after it; for other commands false
                // keeps the system from carrying them out.
                if ((wp & 0xFFF0) == SC_CLOSE) {
                    form.SysCommand(static_cast<unsigned>(wp));
                    return 0;
                }
                if (!form.SysCommand(static_cast<unsigned>(wp))) return 0;
                break;
            case WM_CLOSE:
                // DefWindowProcW would destroy the window here, while RunModal still uses it. The
                // form is asked instead, and the loop ends once it has a modal result.
                form.Close();
                return 0;
            case WM_COMMAND:
                // The controls are made without IDs, so the sender is found by its window handle
                // in lParam, not by LOWORD(wp).
                OnCommand(form, reinterpret_cast<HWND>(lp), HIWORD(wp));
                return 0;
            case WM_NOTIFY:
                OnNotify(form, *reinterpret_cast<NMHDR*>(lp));
                return 0;
            case WM_CTLCOLORSTATIC: {
                // Labels, check boxes and group boxes lie over the tab control's
                // page and show it through; read-only edits (logs) keep a window
                // background of their own.
                auto dc = reinterpret_cast<HDC>(wp);
                wchar_t cls[16] = {};
                GetClassNameW(reinterpret_cast<HWND>(lp), cls, 16);
                if (lstrcmpiW(cls, L"Edit") == 0) {
                    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
                    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
                }
                SetBkMode(dc, TRANSPARENT);
                return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
            }
            default:
                break;
        }
        return DefWindowProcW(wnd, msg, wp, lp);
    }

  private:
    static HWND FormWindow(const Form& f) { return reinterpret_cast<HWND>(f.view_data); }
    static ControlWindows* WindowsOf(const Control& c) {
        return reinterpret_cast<ControlWindows*>(c.view_data);
    }

    void RegisterFormClass() {
        // A class name can be registered only once per module, so this runs on the first call
        // alone. Adding 1 to the colour index below is how Win32 takes a system colour in place of
        // a brush.
        static bool done = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = FormProc;
            wc.hInstance = ThisModule();
            wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
            wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
            wc.lpszClassName = kFormClass;
            return RegisterClassExW(&wc) != 0;
        }();
        (void)done;
    }

    // Keys: Esc and the form's key preview first, Enter presses the default
    // button, Tab moves the focus.
    void Dispatch(MSG& msg) {
        Form* form = modal_.empty() ? nullptr : modal_.back();
        HWND fw = form ? FormWindow(*form) : nullptr;
        if (form && fw && (msg.hwnd == fw || IsChild(fw, msg.hwnd))) {
            if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
                // Esc ends here; IsDialogMessageW, which would turn it into a cancel command, does
                // not see it.
                form->KeyPress(27);
                return;
            }
            if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
                wchar_t cls[32] = {};
                GetClassNameW(msg.hwnd, cls, 32);
                // The bit means ES_MULTILINE only for an edit, as other classes use it for
                // something else, hence the class test beside it. A multi-line edit keeps Enter;
                // elsewhere the first reachable default button is clicked, and without one Enter
                // goes on to IsDialogMessageW.
                bool multiline = (GetWindowLongW(msg.hwnd, GWL_STYLE) & ES_MULTILINE) != 0;
                if (!(lstrcmpiW(cls, L"Edit") == 0 && multiline)) {
                    for (auto& c : form->controls())
                        if (auto* b = dynamic_cast<Button*>(c.get());
                            b && b->is_default && b->Reachable()) {
                            RunEvent([b] { b->Click(); });
                            return;
                        }
                }
            }
            // The form sees the character before the focused control, which still gets it
            // afterwards, as nothing here depends on what KeyPress does.
            if (msg.message == WM_CHAR && form->key_preview && msg.wParam != 27) {
                form->KeyPress(static_cast<int>(msg.wParam));
            }
            if (IsDialogMessageW(fw, &msg)) return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    // The window is made hidden and with no size; Place gives it position and visibility later.
    // The font is sent to each window because controls do not inherit the form's.
    HWND Make(HWND parent, const wchar_t* cls, const std::string& text, DWORD style, DWORD ex = 0) {
        HWND h = CreateWindowExW(ex, cls, W(text).c_str(), WS_CHILD | style, 0, 0, 0, 0, parent,
                                 nullptr, ThisModule(), nullptr);
        SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont(false)), FALSE);
        return h;
    }

    // Chooses the window class and styles from the model as it is now; styles such as read-only,
    // password or default button are not updated by Sync later. The record then goes into
    // view_data as a raw pointer, which Forget deletes, and Sync, which finds the windows through
    // view_data, fills in the state.
    void CreateControl(HWND form_wnd, Control& c) {
        auto w = std::make_unique<ControlWindows>();
        switch (c.kind()) {
            case Kind::kButton: {
                auto& b = static_cast<Button&>(c);
                w->main = Make(form_wnd, L"BUTTON", c.caption(),
                               WS_TABSTOP | (b.is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON));
                break;
            }
            // SS_NOPREFIX shows "&" as it is. The height decides once, at creation: 17 gives one
            // line with an ellipsis, 40 gives wrapped text.
            case Kind::kLabel:
                // A label one line high that its text overflows ends in "...",
                // rather than wrapping to a second line nobody sees.
                w->main = Make(form_wnd, L"STATIC", c.caption(),
                               SS_NOPREFIX | (c.bounds().height < 26
                                                  ? SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS
                                                  : SS_LEFT));
                if (static_cast<Label&>(c).bold)
                    SendMessageW(w->main, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont(true)),
                                 FALSE);
                break;
            case Kind::kPanel: {
                auto& p = static_cast<Container&>(c);
                if (!p.caption().empty())
                    w->main = Make(form_wnd, L"STATIC", c.caption(),
                                   SS_LEFT | SS_NOPREFIX | SS_SUNKEN | SS_CENTERIMAGE);
                if (w->main && p.bold)
                    SendMessageW(w->main, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont(true)),
                                 FALSE);
                break;
            }
            case Kind::kEdit: {
                auto& e = static_cast<Edit&>(c);
                DWORD style = WS_TABSTOP | ES_AUTOHSCROLL;
                if (e.password) style |= ES_PASSWORD;
                if (e.read_only) style |= ES_READONLY;
                w->main = Make(form_wnd, L"EDIT", e.text(), style, WS_EX_CLIENTEDGE);
                if (e.has_button) {
                    w->extra.push_back(Make(form_wnd, L"BUTTON", "...", WS_TABSTOP));
                    Tag(*w, w->extra.back(), W(c.name()) + L"[button]");
                }
                break;
            }
            case Kind::kSpinEdit: {
                auto& s = static_cast<SpinEdit&>(c);
                w->main = Make(form_wnd, L"EDIT", std::to_string(s.value()),
                               WS_TABSTOP | ES_NUMBER | ES_RIGHT, WS_EX_CLIENTEDGE);
                // The up-down writes its position into the edit by itself (UDS_SETBUDDYINT).
                // UDS_NOTHOUSANDS matters to OnCommand, which reads the text back with strtol:
                // "1000" parses, while "1,000" would be ignored.
                HWND ud = Make(form_wnd, UPDOWN_CLASSW, "",
                               UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS);
                SendMessageW(ud, UDM_SETBUDDY, reinterpret_cast<WPARAM>(w->main), 0);
                SendMessageW(ud, UDM_SETRANGE32, static_cast<WPARAM>(s.min()),
                             static_cast<LPARAM>(s.max()));
                w->extra.push_back(ud);
                break;
            }
            case Kind::kCheckBox:
                w->main = Make(form_wnd, L"BUTTON", c.caption(), WS_TABSTOP | BS_AUTOCHECKBOX);
                break;
            case Kind::kGroupBox:
                w->main = Make(form_wnd, L"BUTTON", c.caption(), BS_GROUPBOX);
                break;
            case Kind::kCheckGroup:
                w->main = Make(form_wnd, L"BUTTON", c.caption(), BS_GROUPBOX);
                break;
            case Kind::kCheckList: {
                w->main = Make(form_wnd, WC_LISTVIEWW, "",
                               WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL |
                                   LVS_SHOWSELALWAYS,
                               WS_EX_CLIENTEDGE);
                SendMessageW(w->main, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                             LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
                LVCOLUMNW col{};
                col.mask = LVCF_WIDTH;
                col.cx = std::max(50, c.bounds().width - 24);
                SendMessageW(w->main, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
                break;
            }
            case Kind::kPageControl:
                // The controls on the pages are siblings of the tab control and overlap it;
                // WS_CLIPSIBLINGS keeps its painting off those above it.
                w->main = Make(form_wnd, WC_TABCONTROLW, "", WS_TABSTOP | WS_CLIPSIBLINGS);
                break;
            case Kind::kPage:
                break;
            case Kind::kProgressBar:
                w->main = Make(form_wnd, PROGRESS_CLASSW, "", 0);
                break;
            case Kind::kMemo: {
                auto& m = static_cast<Memo&>(c);
                DWORD style = WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL;
                if (m.read_only) style |= ES_READONLY;
                if (m.vertical_scroll) style |= WS_VSCROLL;
                w->main = Make(form_wnd, L"EDIT", "", style, WS_EX_CLIENTEDGE);
                break;
            }
            case Kind::kListView: {
                auto& lv = static_cast<ListView&>(c);
                w->main = Make(form_wnd, WC_LISTVIEWW, "",
                               WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                               WS_EX_CLIENTEDGE);
                SendMessageW(w->main, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
                for (size_t i = 0; i < lv.columns.size(); ++i) {
                    std::wstring cap = W(lv.columns[i].caption);
                    LVCOLUMNW col{};
                    col.mask = LVCF_WIDTH | LVCF_TEXT | LVCF_FMT;
                    col.cx = lv.columns[i].width;
                    col.pszText = cap.data();
                    col.fmt = lv.columns[i].align == Align::kCenter  ? LVCFMT_CENTER
                              : lv.columns[i].align == Align::kRight ? LVCFMT_RIGHT
                                                                     : LVCFMT_LEFT;
                    SendMessageW(w->main, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&col));
                }
                break;
            }
        }
        Tag(*w, w->main, W(c.name()));
        c.view_data = reinterpret_cast<std::uintptr_t>(w.release());
        Sync(c);
    }

    // Drops the record, not the windows, which are destroyed with the form's window. A second call
    // finds view_data 0 and does nothing, and ControlChanged then returns early for this control.
    void Forget(Control& c) {
        if (auto* w = WindowsOf(c)) {
            for (auto& [h, prop] : w->tags) RemovePropW(h, prop.c_str());
            c.view_data = 0;
            delete w;
        }
    }

    // The offset of a control's parent's client area inside the form's.
    POINT Origin(const Control& c) {
        POINT p{0, 0};
        for (const Control* a = c.parent(); a; a = a->parent()) {
            if (a->kind() == Kind::kPage) {
                if (auto* pc = dynamic_cast<const PageControl*>(a->parent())) {
                    RECT r = PageArea(*pc);
                    p.x += r.left;
                    p.y += r.top;
                    a = pc;  // the page control's own offset is in the area
                }
                continue;
            }
            p.x += a->bounds().left;
            p.y += a->bounds().top;
        }
        return p;
    }

    // The display area of a page control's pages, in the form's client coordinates.
    RECT PageArea(const PageControl& pc) {
        POINT o = Origin(pc);
        RECT r{o.x + pc.bounds().left, o.y + pc.bounds().top,
               o.x + pc.bounds().left + pc.bounds().width,
               o.y + pc.bounds().top + pc.bounds().height};
        if (auto* w = WindowsOf(pc); w && w->main)
            SendMessageW(w->main, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
        return r;
    }

    // Shown when it and all its containers are visible and, on a page, the page is the active one.
    static bool Shown(const Control& c) {
        // The walk starts at the control itself, so for a page its own visibility and being the
        // active one count too. An active index out of range, such as -1, hides every page.
        for (const Control* a = &c; a; a = a->parent()) {
            if (!a->visible()) return false;
            if (a->kind() == Kind::kPage) {
                auto* pc = dynamic_cast<const PageControl*>(a->parent());
                if (pc) {
                    auto pages = pc->Pages();
                    int idx = pc->active_page();
                    if (idx < 0 || idx >= static_cast<int>(pages.size()) || pages[idx] != a)
                        return false;
                }
            }
        }
        return true;
    }

    void Place(Control& c) {
        auto* w = WindowsOf(c);
        if (!w) return;
        POINT o = Origin(c);
        Bounds b = c.bounds();
        int x = o.x + b.left, y = o.y + b.top;
        bool shown = Shown(c);
        bool enabled = c.Reachable() || (shown && c.enabled());
        auto put = [&](HWND h, int l, int t, int wd, int ht) {
            if (!h) return;
            SetWindowPos(h, nullptr, l, t, wd, ht, SWP_NOZORDER | SWP_NOACTIVATE);
            // SW_SHOWNA shows the window without activating it, so placing controls does not move
            // the focus.
            ShowWindow(h, shown ? SW_SHOWNA : SW_HIDE);
            EnableWindow(h, enabled);
        };
        switch (c.kind()) {
            case Kind::kEdit:
                if (!w->extra.empty()) {
                    // The button takes the last 22 of the control's width: a width of 200 leaves
                    // 178 for the edit.
                    put(w->main, x, y, b.width - kEditButtonWidth, b.height);
                    put(w->extra[0], x + b.width - kEditButtonWidth, y, kEditButtonWidth, b.height);
                    return;
                }
                break;
            case Kind::kSpinEdit:
                put(w->main, x, y, b.width, b.height);
                // Setting the buddy again makes the up-down line up with the moved edit and take
                // its room from the edit's right side; without this it would stay where it was.
                SendMessageW(w->extra[0], UDM_SETBUDDY, reinterpret_cast<WPARAM>(w->main), 0);
                ShowWindow(w->extra[0], shown ? SW_SHOWNA : SW_HIDE);
                EnableWindow(w->extra[0], enabled);
                return;
            case Kind::kCheckGroup:
                put(w->main, x, y, b.width, b.height);
                // Item i lies 18 + 20 * i below the group's top, so the third is at 58; each box
                // is 17 high and inset by 10 at both sides.
                for (size_t i = 0; i < w->extra.size(); ++i)
                    put(w->extra[i], x + 10, y + 18 + static_cast<int>(i) * kCheckGroupLine,
                        b.width - 20, 17);
                return;
            default:
                break;
        }
        put(w->main, x, y, b.width, b.height);
    }

    // Copies the model's state into the control's windows.
    void Sync(Control& c) {
        auto* w = WindowsOf(c);
        if (!w) return;
        // Setting text or items makes windows send notifications before the call returns. With
        // syncing_ set, OnCommand and OnNotify ignore them; otherwise they would write half-filled
        // windows back into the model.
        syncing_ = true;
        HWND h = w->main;
        switch (c.kind()) {
            case Kind::kButton:
            case Kind::kLabel:
            case Kind::kGroupBox:
                SetWindowTextW(h, W(c.caption()).c_str());
                break;
            case Kind::kPanel:
                if (h) SetWindowTextW(h, W(c.caption()).c_str());
                break;
            case Kind::kCheckBox:
                SetWindowTextW(h, W(c.caption()).c_str());
                SendMessageW(h, BM_SETCHECK,
                             static_cast<CheckBox&>(c).checked() ? BST_CHECKED : BST_UNCHECKED, 0);
                break;
            case Kind::kEdit: {
                auto& e = static_cast<Edit&>(c);
                // Equal text is not set again, as that would move the caret to the start.
                if (WindowTextOf(h) != e.text()) SetWindowTextW(h, W(e.text()).c_str());
                break;
            }
            case Kind::kSpinEdit:
                SendMessageW(w->extra[0], UDM_SETPOS32, 0, static_cast<SpinEdit&>(c).value());
                break;
            case Kind::kCheckGroup: {
                auto& g = static_cast<CheckGroup&>(c);
                SetWindowTextW(h, W(c.caption()).c_str());
                HWND form_wnd = GetParent(h);
                // The boxes follow the number of items; new ones stay hidden at size zero until
                // Place runs. The index in the name is taken after the push, so the first box of a
                // group Opts is tagged plug:Opts[0].
                while (w->extra.size() < g.items().size()) {
                    w->extra.push_back(Make(form_wnd, L"BUTTON", "", WS_TABSTOP | BS_AUTOCHECKBOX));
                    Tag(*w, w->extra.back(),
                        W(c.name()) + L"[" + std::to_wstring(w->extra.size() - 1) + L"]");
                }
                while (w->extra.size() > g.items().size()) {
                    HWND gone = w->extra.back();
                    // The tag goes first, while the window still exists; an entry left behind
                    // would make Forget use a dead handle.
                    std::erase_if(w->tags, [&](auto& t) {
                        if (t.first != gone) return false;
                        RemovePropW(t.first, t.second.c_str());
                        return true;
                    });
                    DestroyWindow(gone);
                    w->extra.pop_back();
                }
                for (size_t i = 0; i < g.items().size(); ++i) {
                    SetWindowTextW(w->extra[i], W(g.items()[i].text).c_str());
                    SendMessageW(w->extra[i], BM_SETCHECK,
                                 g.items()[i].checked ? BST_CHECKED : BST_UNCHECKED, 0);
                }
                break;
            }
            case Kind::kCheckList: {
                auto& l = static_cast<CheckList&>(c);
                SendMessageW(h, LVM_DELETEALLITEMS, 0, 0);
                for (size_t i = 0; i < l.items().size(); ++i) {
                    std::wstring text = W(l.items()[i].text);
                    LVITEMW it{};
                    it.mask = LVIF_TEXT;
                    it.iItem = static_cast<int>(i);
                    it.pszText = text.data();
                    SendMessageW(h, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
                    // State image 1 is an empty box and 2 a ticked one. It is set after the
                    // insertion, because a list with LVS_EX_CHECKBOXES gives new items the empty
                    // box.
                    SetItemState(h, static_cast<int>(i),
                                 INDEXTOSTATEIMAGEMASK(l.items()[i].checked ? 2 : 1),
                                 LVIS_STATEIMAGEMASK);
                }
                if (l.item_index() >= 0)
                    SetItemState(h, l.item_index(), LVIS_SELECTED | LVIS_FOCUSED,
                                 LVIS_SELECTED | LVIS_FOCUSED);
                break;
            }
            case Kind::kPageControl: {
                auto& pc = static_cast<PageControl&>(c);
                auto pages = pc.Pages();
                SendMessageW(h, TCM_DELETEALLITEMS, 0, 0);
                for (size_t i = 0; i < pages.size(); ++i) {
                    std::wstring cap = W(pages[i]->caption());
                    TCITEMW it{};
                    it.mask = TCIF_TEXT;
                    it.pszText = cap.data();
                    SendMessageW(h, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&it));
                }
                // TCM_SETCURSEL sends no TCN_SELCHANGE, so a page change made by the model does
                // not run on_change through OnNotify.
                SendMessageW(h, TCM_SETCURSEL, static_cast<WPARAM>(pc.active_page()), 0);
                break;
            }
            case Kind::kPage:
                // A page's caption is its tab's text.
                if (auto* pc = dynamic_cast<PageControl*>(c.parent())) {
                    // ControlChanged returns at once while syncing_ is set, so it is cleared
                    // before the page control is filled again and the controls placed.
                    syncing_ = false;
                    ControlChanged(*pc);
                }
                break;
            case Kind::kProgressBar: {
                auto& p = static_cast<ProgressBar&>(c);
                SendMessageW(h, PBM_SETRANGE32, static_cast<WPARAM>(p.min()), p.max());
                SendMessageW(h, PBM_SETPOS, static_cast<WPARAM>(p.position()), 0);
                break;
            }
            case Kind::kMemo: {
                SetWindowTextW(h, W(static_cast<Memo&>(c).Text()).c_str());
                int n = GetWindowTextLengthW(h);
                // Replacing the text puts the caret at the start, so it is moved to the end and
                // scrolled into view to show the last lines.
                SendMessageW(h, EM_SETSEL, n, n);
                SendMessageW(h, EM_SCROLLCARET, 0, 0);
                break;
            }
            case Kind::kListView: {
                auto& lv = static_cast<ListView&>(c);
                for (size_t i = 0; i < lv.columns.size(); ++i) {
                    std::wstring cap = W(lv.columns[i].caption);
                    LVCOLUMNW col{};
                    // Only the text is set, so a column the user has dragged keeps its width. The
                    // columns themselves are inserted in CreateControl.
                    col.mask = LVCF_TEXT;
                    col.pszText = cap.data();
                    SendMessageW(h, LVM_SETCOLUMNW, i, reinterpret_cast<LPARAM>(&col));
                }
                SendMessageW(h, LVM_DELETEALLITEMS, 0, 0);
                for (size_t r = 0; r < lv.rows().size(); ++r) {
                    const auto& row = lv.rows()[r];
                    // Cells beyond the columns are dropped, and a short row leaves its remaining
                    // columns empty. The first cell inserts the item and the others fill its
                    // subitems, so column 0 must come first.
                    for (size_t col = 0; col < row.size() && col < lv.columns.size(); ++col) {
                        std::wstring text = W(row[col]);
                        LVITEMW it{};
                        it.mask = LVIF_TEXT;
                        it.iItem = static_cast<int>(r);
                        it.iSubItem = static_cast<int>(col);
                        it.pszText = text.data();
                        SendMessageW(h, col == 0 ? LVM_INSERTITEMW : LVM_SETITEMW, 0,
                                     reinterpret_cast<LPARAM>(&it));
                    }
                }
                if (lv.selected() >= 0) {
                    SetItemState(h, lv.selected(), LVIS_SELECTED | LVIS_FOCUSED,
                                 LVIS_SELECTED | LVIS_FOCUSED);
                    SendMessageW(h, LVM_ENSUREVISIBLE, static_cast<WPARAM>(lv.selected()), FALSE);
                }
                break;
            }
        }
        syncing_ = false;
    }

    static void SetItemState(HWND lv, int item, UINT state, UINT mask) {
        LVITEMW it{};
        it.stateMask = mask;
        it.state = state;
        SendMessageW(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(item),
                     reinterpret_cast<LPARAM>(&it));
    }

    // Searches the main and extra windows of each control. extra_index is written only when an
    // extra window matches, so a caller presets it, as OnCommand does with SIZE_MAX, to tell the
    // two apart.
    Control* ControlOf(Form& form, HWND h, size_t* extra_index = nullptr) {
        for (auto& c : form.controls()) {
            auto* w = WindowsOf(*c);
            if (!w) continue;
            if (w->main == h) return c.get();
            for (size_t i = 0; i < w->extra.size(); ++i)
                if (w->extra[i] == h) {
                    if (extra_index) *extra_index = i;
                    return c.get();
                }
        }
        return nullptr;
    }

    void OnCommand(Form& form, HWND from, WORD code) {
        // A null sender must be stopped here: pages and captionless panels have a null main
        // window, and ControlOf would take one of them for the sender.
        if (syncing_ || !from) return;
        size_t extra = SIZE_MAX;
        Control* c = ControlOf(form, from, &extra);
        if (!c) return;
        switch (c->kind()) {
            case Kind::kButton:
                if (code == BN_CLICKED) RunEvent([b = static_cast<Button*>(c)] { b->Click(); });
                break;
            case Kind::kCheckBox:
                if (code == BN_CLICKED) {
                    // An auto check box has already switched when BN_CLICKED arrives, so this
                    // reads the new state.
                    bool on = SendMessageW(from, BM_GETCHECK, 0, 0) == BST_CHECKED;
                    auto* cb = static_cast<CheckBox*>(c);
                    syncing_ = true;
                    RunEvent([cb, on] { cb->UserSetChecked(on); });
                    syncing_ = false;
                }
                break;
            case Kind::kCheckGroup:
                if (code == BN_CLICKED && extra != SIZE_MAX) {
                    bool on = SendMessageW(from, BM_GETCHECK, 0, 0) == BST_CHECKED;
                    auto* g = static_cast<CheckGroup*>(c);
                    syncing_ = true;
                    RunEvent([g, extra, on] { g->UserSetChecked(extra, on); });
                    syncing_ = false;
                }
                break;
            case Kind::kEdit: {
                auto* e = static_cast<Edit*>(c);
                if (extra != SIZE_MAX && code == BN_CLICKED) {
                    RunEvent([e] { e->ButtonClick(); });
                } else if (extra == SIZE_MAX && code == EN_CHANGE) {
                    // syncing_ keeps ControlChanged from writing back into the edit while the user
                    // types. The lambda holds text by reference, so it must not outlive this
                    // block.
                    std::string text = WindowTextOf(from);
                    syncing_ = true;
                    RunEvent([e, &text] { e->UserSetText(text); });
                    syncing_ = false;
                }
                break;
            }
            case Kind::kSpinEdit:
                if (code == EN_CHANGE) {
                    std::string text = WindowTextOf(from);
                    char* end = nullptr;
                    long v = std::strtol(text.c_str(), &end, 10);
                    // A value is taken only when the whole text is a number: an emptied field or a
                    // lone "-" leaves the model as it was until more is typed.
                    if (!text.empty() && !*end) {
                        syncing_ = true;
                        static_cast<SpinEdit*>(c)->SetValue(static_cast<int>(v));
                        syncing_ = false;
                    }
                }
                break;
            default:
                break;
        }
    }

    void OnNotify(Form& form, const NMHDR& n) {
        if (syncing_) return;
        Control* c = ControlOf(form, n.hwndFrom);
        if (!c) return;
        // syncing_ is left clear here, unlike in the list branch, so that ControlChanged gets
        // through and the new page's controls are shown. on_change comes last, when the active
        // page is already set.
        if (c->kind() == Kind::kPageControl && n.code == TCN_SELCHANGE) {
            auto* pc = static_cast<PageControl*>(c);
            int sel = static_cast<int>(SendMessageW(n.hwndFrom, TCM_GETCURSEL, 0, 0));
            pc->SetActivePage(sel);  // places the pages' controls
            RunEvent(pc->on_change);
        } else if (n.code == LVN_ITEMCHANGED) {
            const auto& lv = reinterpret_cast<const NMLISTVIEW&>(n);
            // An index of -1 stands for all items at once, so there is no single item to update.
            if (lv.iItem < 0) return;
            syncing_ = true;
            if (c->kind() == Kind::kCheckList) {
                auto* l = static_cast<CheckList*>(c);
                if ((lv.uChanged & LVIF_STATE) && (lv.uNewState & LVIS_STATEIMAGEMASK)) {
                    // The state image number sits in bits 12 to 15: 0x2000 >> 12 is 2, ticked;
                    // 0x1000 >> 12 is 1, empty. The test above skips changes without a state
                    // image, such as a mere selection.
                    bool on = ((lv.uNewState & LVIS_STATEIMAGEMASK) >> 12) == 2;
                    l->SetChecked(static_cast<size_t>(lv.iItem), on);
                }
                // Only the change to selected counts: moving the selection also reports the old
                // item as deselected, which must not overwrite the index. Clearing the selection
                // therefore leaves the model's index as it was.
                if ((lv.uNewState & LVIS_SELECTED) && !(lv.uOldState & LVIS_SELECTED))
                    l->SetItemIndex(lv.iItem);
            } else if (c->kind() == Kind::kListView) {
                if ((lv.uNewState & LVIS_SELECTED) && !(lv.uOldState & LVIS_SELECTED))
                    static_cast<ListView*>(c)->SetSelected(lv.iItem);
            }
            syncing_ = false;
        }
    }

    // Goes by the order of form.controls(). The WS_TABSTOP test also passes over windows such as
    // progress bars and the frames of check groups. If nothing fits, the focus stays where it is.
    void FocusFirst(Form& form) {
        for (auto& c : form.controls()) {
            auto* w = WindowsOf(*c);
            if (w && w->main && c->kind() != Kind::kLabel && c->kind() != Kind::kGroupBox &&
                c->kind() != Kind::kPanel && Shown(*c) && c->Reachable() &&
                (GetWindowLongW(w->main, GWL_STYLE) & WS_TABSTOP)) {
                SetFocus(w->main);
                return;
            }
        }
    }

    std::optional<std::string> ChooseFile(const FileChooserSpec& spec, bool save) {
        V6Scope v6;
        // "description|mask|description|mask" -> NUL-separated pairs, ending in two NULs.
        std::wstring filter = W(spec.filter);
        for (auto& ch : filter)
            if (ch == L'|') ch = L'\0';
        // With these two the list is closed even when a mask is the last part: "Text|*.txt"
        // becomes Text, NUL, *.txt, NUL, NUL.
        filter.push_back(L'\0');
        filter.push_back(L'\0');
        std::wstring title = W(spec.title), ext = W(spec.default_ext), dir = W(spec.initial_dir);
        std::wstring file = W(spec.file_name);
        // The same buffer takes the suggested name in and brings the chosen path out, so it is
        // enlarged to at least 32768 characters and filled up with NULs; a longer name still keeps
        // its terminator.
        file.resize(std::max<size_t>(file.size() + 1, 32768), L'\0');
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = modal_.empty() ? nullptr : FormWindow(*modal_.back());
        ofn.lpstrFilter = spec.filter.empty() ? nullptr : filter.c_str();
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = static_cast<DWORD>(file.size());
        ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
        ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
        ofn.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
        ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING |
                    (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
        BOOL ok = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
        // A cancelled dialog and a failed one look the same to the caller.
        if (!ok) return std::nullopt;
        return U(file.c_str(), wcslen(file.c_str()));
    }

    // The running dialogs, innermost last, as plain pointers to the forms passed to RunModal. The
    // last one gets the keys in Dispatch and owns the choosers.
    std::vector<Form*> modal_;
    std::map<UINT_PTR, Timer*> timers_;
    // Set while windows are filled from the model, or the model from a window, to stop the one
    // from echoing into the other.
    bool syncing_ = false;
};

LRESULT CALLBACK FormProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* form = reinterpret_cast<Form*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
    // No form is attached while the window is being created or destroyed; see RunModal.
    if (!form || !g_ui) return DefWindowProcW(wnd, msg, wp, lp);
    // No error leaves a window procedure.
    try {
        LRESULT r = g_ui->FormMessage(*form, wnd, msg, wp, lp);
        // A message sent from another thread (the window driver) that ended the
        // dialog must also wake the modal loop, which waits for posted messages.
        if (form->modal_result() != mrNone && InSendMessage()) PostMessageW(wnd, WM_NULL, 0, 0);
        return r;
    } catch (...) {
        return 0;
    }
}

void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    if (!g_ui) return;
    try {
        g_ui->OnTimer(id);
    } catch (...) {
    }
}

}  // namespace

// The constructor makes the new view the one that FormProc and TimerProc serve, in place of an
// earlier one, so only the latest view gets window messages and timers.
std::unique_ptr<Ui> MakePlatformUi() { return std::make_unique<Win32Ui>(); }

}  // namespace platform::ui
