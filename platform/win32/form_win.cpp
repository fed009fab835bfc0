// The Win32 view's forms: the dialog window, its modal loop, the message pump,
// work posted by other threads, timers, and the routing of notifications to
// the control adapters (view_win.h).
//
// Every control's window is a child of the form's window, placed at the sum of
// its parents' offsets (group boxes, panels and pages are not parents of real
// windows, so that every notification reaches the form's window procedure).
// Pages are the display area of a tab control; the controls of the pages not
// shown are hidden. Common controls version 6 are active while the plug-in's
// windows run.
#include <map>
#include <set>

#include "platform/trace.h"
#include "platform/win32/view_win.h"

namespace platform::ui::win32 {

namespace {

constexpr wchar_t kFormClass[] = L"PlugDialogForm";
constexpr wchar_t kPostClass[] = L"PlugPostedWork";
// Messages from WM_APP up to 0xBFFF are left to applications, so this one does not collide with
// the system's.
constexpr UINT kRunPosted = WM_APP + 0x50;

class Win32Ui;
// The window and timer callbacks get no object pointer and find the view here. The constructor
// sets it, so the view made last receives their calls.
Win32Ui* g_ui = nullptr;

LRESULT CALLBACK FormProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK PostProc(HWND, UINT, WPARAM, LPARAM);
void CALLBACK TimerProc(HWND, UINT, UINT_PTR, DWORD);

void RegisterClasses() {
    // The initializer of a static local runs once, so a second view does not register the classes
    // again.
    static bool done = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = FormProc;
        wc.hInstance = ThisModule();
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        // Windows takes a system colour index plus one in place of a brush, so that index 0
        // differs from no brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kFormClass;
        RegisterClassExW(&wc);
        WNDCLASSEXW pc{};
        pc.cbSize = sizeof pc;
        pc.lpfnWndProc = PostProc;
        pc.hInstance = ThisModule();
        pc.lpszClassName = kPostClass;
        RegisterClassExW(&pc);
        return true;
    }();
    (void)done;
}

class Win32Ui : public Ui, public ViewHost {
  public:
    Win32Ui() {
        g_ui = this;
        RegisterClasses();
        // A message-only window of the dialogs' thread (the one that makes the
        // view) receives the wake-ups for posted work.
        post_wnd_ = CreateWindowExW(0, kPostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ThisModule(), nullptr);
    }
    ~Win32Ui() override {
        for (auto& [id, t] : timers_) KillTimer(nullptr, id);
        if (log_timer_) KillTimer(nullptr, log_timer_);
        if (post_wnd_) DestroyWindow(post_wnd_);
        if (g_ui == this) g_ui = nullptr;
    }

    // ---- Ui ----
    void ProcessMessages() override {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The quit message is put back, because a modal loop further out has to see it
                // too.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            Dispatch(msg);
        }
        RunPosted();
    }

    void WaitForWork(int ms) override {
        // Work already in the queue is not slept on.
        if (HasPosted()) return;
        // No handles are given, so the wait ends on new input or after the time. A negative time
        // is raised to 0; cast as it is, -1 would become INFINITE.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::max(0, ms)),
                                  QS_ALLINPUT);
    }

    int RunModal(Form& form) override {
        V6Scope v6;
        HWND owner =
            form.owned_by_foreground ? GetForegroundWindow() : reinterpret_cast<HWND>(AppHandle());
        DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        // Over a tab control the form must not paint beneath its children; a
        // form without one paints its face under all of them (group boxes do
        // not fill their inside).
        for (auto& c : form.controls())
            if (c->kind() == Kind::kPageControl) style |= WS_CLIPCHILDREN;
        if (form.resizable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
        if (form.has_minimize) style |= WS_MINIMIZEBOX;
        HWND wnd =
            CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kFormClass,
                            W(form.caption()).c_str(), style, form.left(), form.top(), form.width(),
                            form.height(), owner, nullptr, ThisModule(), nullptr);
        if (!wnd) throw std::runtime_error("Cannot create the dialog window");
        SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&form));
        form.SetHandle(reinterpret_cast<Handle>(wnd));
        SetPropW(wnd, kFormProp, reinterpret_cast<HANDLE>(1));
        form_windows_[&form] = wnd;
        SendMessageW(wnd, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont(false)), FALSE);
        for (auto& c : form.controls()) {
            auto view = MakeControlView(*c, *this);
            ControlView& v = *view;
            views_[c.get()] = std::move(view);
            v.Attach(wnd);
        }
        PlaceAll(form);
        modal_.push_back(&form);

        // The owner (and so the host) takes no input while the dialog runs.
        bool owner_was_enabled = owner && IsWindowEnabled(owner);
        if (owner_was_enabled) EnableWindow(owner, FALSE);
        struct Leave {
            Win32Ui& ui;
            Form& form;
            HWND wnd, owner;
            bool reenable;
            ~Leave() {
                if (reenable) EnableWindow(owner, TRUE);
                ShowWindow(wnd, SW_HIDE);
                ui.modal_.pop_back();
                for (auto& c : form.controls()) ui.views_.erase(c.get());
                ui.form_windows_.erase(&form);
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
            if (RunPosted()) continue;
            if (!pending_logs_.empty()) FlushLogs();  // nothing left to show later
            BOOL r = GetMessageW(&msg, nullptr, 0, 0);
            if (r == 0) {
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
        // A form has a window while RunModal runs it; at other times the call does nothing.
        if (HWND w = FormWindow(form)) ShowWindow(w, visible ? SW_SHOW : SW_HIDE);
    }
    void BringToFront(Form& form) override {
        if (HWND w = FormWindow(form)) SetForegroundWindow(w);
    }

    int ShowMessageBox(const MessageBoxArgs& spec) override {
        HWND owner = reinterpret_cast<HWND>(spec.owner);
        if (!owner) owner = TopWindow();
        NormalizeTopMosts();
        const int answer = ShowMessageBoxOver(owner, spec);
        RestoreTopMosts();
        return answer;
    }
    void NormalizeTopMosts() override {
        EnumWindows(NormalizeOne, reinterpret_cast<LPARAM>(&top_mosts_));
    }
    static BOOL CALLBACK NormalizeOne(HWND h, LPARAM lp) {
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        if (pid == GetCurrentProcessId() && ::IsWindowVisible(h) &&
            (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TOPMOST)) {
            reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
            SetWindowPos(h, HWND_NOTOPMOST, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        }
        return TRUE;
    }
    void RestoreTopMosts() override {
        // The list is taken first: setting the flag repaints, and a repaint
        // may restore again.
        std::vector<HWND> list;
        list.swap(top_mosts_);
        // In reverse, so that their order among themselves is kept.
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (::IsWindow(*it))
                SetWindowPos(*it, HWND_TOPMOST, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    }
    std::optional<std::string> ChooseSaveFile(const FileChooserArgs& spec) override {
        return ChooseFileOver(TopWindow(), spec, true);
    }
    std::optional<std::string> ChooseOpenFile(const FileChooserArgs& spec) override {
        return ChooseFileOver(TopWindow(), spec, false);
    }
    std::optional<std::string> ChooseFolder(const FolderChooserSpec& spec) override {
        return ChooseFolderOver(TopWindow(), spec);
    }

    std::intptr_t SendWindowMessage(Handle to, unsigned msg, std::uintptr_t wparam,
                                    std::intptr_t lparam) override {
        return SendMessageW(reinterpret_cast<HWND>(to), msg, wparam, lparam);
    }
    Handle ForegroundWindow() override { return reinterpret_cast<Handle>(GetForegroundWindow()); }
    bool IsWindow(Handle h) override { return h && ::IsWindow(reinterpret_cast<HWND>(h)); }
    bool IsWindowVisible(Handle h) override {
        return ::IsWindowVisible(reinterpret_cast<HWND>(h)) != FALSE;
    }
    Rect WindowRect(Handle h) override {
        RECT r{};
        // A null or vanished window gives an empty rectangle.
        if (!h || !GetWindowRect(reinterpret_cast<HWND>(h), &r)) return {};
        return {r.left, r.top, r.right, r.bottom};
    }
    Rect DesktopRect() override { return WindowRect(reinterpret_cast<Handle>(GetDesktopWindow())); }

    void ControlChanged(Control& c) override {
        auto it = views_.find(&c);
        if (it == views_.end() || syncing_) return;
        if (it->second->OnlyAppended()) return LogChanged(*it->second);
        {
            SyncScope sync(*this);
            it->second->Sync();
        }
        // A page's caption is its tab's text; pages and containers move others.
        if (c.kind() == Kind::kPage)
            if (auto* pc = dynamic_cast<PageControl*>(c.parent())) ControlChanged(*pc);
        if (c.kind() == Kind::kPageControl || c.kind() == Kind::kPage ||
            c.kind() == Kind::kGroupBox || c.kind() == Kind::kPanel)
            PlaceAll(c.form());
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
    void TimerChanged(Timer& t) override {
        if (auto it = timer_ids_.find(&t); it != timer_ids_.end()) {
            KillTimer(nullptr, it->second);
            timers_.erase(it->second);
            timer_ids_.erase(it);
        }
        if (t.enabled()) {
            UINT_PTR id =
                SetTimer(nullptr, 0, static_cast<UINT>(std::max(1, t.interval())), TimerProc);
            if (id) {
                timer_ids_[&t] = id;
                timers_[id] = &t;
            }
        }
    }
    void ControlDeleted(Control& c) override { views_.erase(&c); }
    void FormDeleted(Form& f) override { form_windows_.erase(&f); }

    // ---- ViewHost ----
    bool Syncing() const override { return syncing_; }
    void SetSyncing(bool on) override { syncing_ = on; }
    void PlaceAll(Form& form) override {
        for (auto& other : form.controls()) Place(*other);
    }
    // The part of a tab control that shows the page, in the form's client coordinates.
    RECT PageArea(const PageControl& pc) override {
        POINT o = Origin(pc);
        RECT r{o.x + pc.bounds().left, o.y + pc.bounds().top,
               o.x + pc.bounds().left + pc.bounds().width,
               o.y + pc.bounds().top + pc.bounds().height};
        // TCM_ADJUSTRECT with FALSE shrinks the outer rectangle to the area below the tabs and
        // inside the borders. Before the tab window exists the full bounds are returned.
        if (auto it = views_.find(&pc); it != views_.end() && it->second->main())
            SendMessageW(it->second->main(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    // The map borrows the adapter, so its handles must be unregistered before it goes. One adapter
    // can have several handles, such as an edit and its button.
    void Register(HWND h, ControlView& view) override { by_window_[h] = &view; }
    void Unregister(HWND h) override { by_window_.erase(h); }

    // ---- from the window procedures ----
    void OnTimer(UINT_PTR id) {
        if (id == log_timer_) return FlushLogs();
        auto it = timers_.find(id);
        if (it != timers_.end()) it->second->Fire();
    }

    // A log's lines reach its edit in batches: one update per 100 ms of work
    // or per few hundred lines, and whatever is left once the dialog waits
    // for input (a line sent one message at a time costs a system that
    // emulates the window far more than the work that made it).
    static constexpr DWORD kLogMs = 100;
    static constexpr int kLogLines = 300;
    void LogChanged(ControlView& v) {
        pending_logs_.insert(&v);
        if (++pending_lines_ >= kLogLines || GetTickCount() - last_log_flush_ >= kLogMs)
            return FlushLogs();
        if (!log_timer_) log_timer_ = SetTimer(nullptr, 0, kLogMs, TimerProc);
    }
    void FlushLogs() {
        if (log_timer_) KillTimer(nullptr, log_timer_);
        log_timer_ = 0;
        pending_lines_ = 0;
        last_log_flush_ = GetTickCount();
        std::set<ControlView*> pending;
        pending.swap(pending_logs_);
        SyncScope sync(*this);
        for (auto& [control, view] : views_)
            if (pending.count(view.get())) view->Sync();
    }

    // Cases that break still get the default handling at the end; those that return have replaced
    // it.
    LRESULT FormMessage(Form& form, HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
        switch (msg) {
            case WM_ACTIVATE:
                if (LOWORD(wp) != WA_INACTIVE) form.Activate();
                break;
            case WM_SIZE:
                // A minimized window reports an empty client area, for which no layout is wanted.
                if (wp != SIZE_MINIMIZED) form.Resize();
                break;
            case WM_PAINT:
                // The break matters: DefWindowProcW validates the window, and without that Windows
                // would send WM_PAINT again and again.
                form.Paint();
                break;
            case WM_SYSCOMMAND:
                // Windows uses the low four bits of the command itself, so they are masked off:
                // 0xF063 still counts as SC_CLOSE, 0xF060. Closing is left to the form whatever it
                // returns; for other commands a false result stops the default action.
                if ((wp & 0xFFF0) == SC_CLOSE) {
                    form.SysCommand(static_cast<unsigned>(wp));
                    return 0;
                }
                if (!form.SysCommand(static_cast<unsigned>(wp))) return 0;
                break;
            case WM_CLOSE:
                form.Close();
                // DefWindowProcW would destroy the window here. Leave does that once the loop has
                // seen the result.
                return 0;
            case WM_COMMAND:
                // lp is the control's window, and null for menus and accelerators, which then find
                // no adapter. Notifications during a sync are dropped, since the program's own
                // writes cause them.
                if (auto* v = ViewOf(reinterpret_cast<HWND>(lp)); v && !syncing_)
                    v->OnCommand(reinterpret_cast<HWND>(lp), HIWORD(wp));
                return 0;
            case WM_NOTIFY: {
                const auto& n = *reinterpret_cast<NMHDR*>(lp);
                // The rows' text is asked for while drawing, also during a sync.
                if (auto* v = ViewOf(n.hwndFrom); v && (!syncing_ || n.code == LVN_GETDISPINFOW))
                    return v->OnNotify(n);
                return 0;
            }
            case WM_CTLCOLORSTATIC: {
                // Labels, check boxes and group boxes lie over the tab control's
                // page and show it through; read-only edits (logs) keep a window
                // background of their own.
                auto dc = reinterpret_cast<HDC>(wp);
                // A longer class name is cut to 15 characters, which cannot make it equal to
                // "Edit".
                wchar_t cls[16] = {};
                GetClassNameW(reinterpret_cast<HWND>(lp), cls, 16);
                if (lstrcmpiW(cls, L"Edit") == 0) {
                    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
                    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
                }
                // Off a page there is nothing to show through: the dialog's own
                // face (a clipped parent paints nothing beneath its children).
                // A label of its own colour.
                if (auto* v = ViewOf(reinterpret_cast<HWND>(lp));
                    v && v->control().kind() == Kind::kLabel) {
                    const Color c = static_cast<Label&>(v->control()).text_color();
                    // Color holds red in its high byte while a COLORREF holds it in the low one,
                    // so the parts are taken out and joined again: 0xFF8000 gives RGB(255, 128,
                    // 0).
                    if (c != kSystemColor)
                        SetTextColor(dc, RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
                }
                if (auto* v = ViewOf(reinterpret_cast<HWND>(lp)); !v || !OnPage(v->control())) {
                    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
                    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
                }
                // Neither the text nor the empty brush paints a background, so the page drawn
                // beneath stays visible.
                SetBkMode(dc, TRANSPARENT);
                return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
            }
            default:
                break;
        }
        return DefWindowProcW(wnd, msg, wp, lp);
    }

  protected:
    void WakeUp() override {
        // PostMessageW does not wait and may be called from another thread. The message reaches
        // PostProc on the dialogs' thread, whichever message loop is running there.
        if (post_wnd_) PostMessageW(post_wnd_, kRunPosted, 0, 0);
    }

  private:
    HWND FormWindow(const Form& f) const {
        auto it = form_windows_.find(&f);
        return it == form_windows_.end() ? nullptr : it->second;
    }
    HWND TopWindow() const { return modal_.empty() ? nullptr : FormWindow(*modal_.back()); }
    ControlView* ViewOf(HWND h) const {
        auto it = by_window_.find(h);
        return it == by_window_.end() ? nullptr : it->second;
    }

    // Keys: Esc and the form's key preview first, Enter presses the default
    // button, Tab moves the focus.
    void Dispatch(MSG& msg) {
        // Keys are handled for the innermost dialog. Messages for other windows, and timer
        // messages, which have no window, skip to the plain dispatch at the end.
        Form* form = modal_.empty() ? nullptr : modal_.back();
        HWND fw = form ? FormWindow(*form) : nullptr;
        if (form && fw && (msg.hwnd == fw || IsChild(fw, msg.hwnd))) {
            if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
                // Taken before IsDialogMessageW, which would turn Esc into an IDCANCEL command. As
                // TranslateMessage is skipped too, no character 27 follows.
                form->KeyPress(27);
                return;
            }
            if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
                wchar_t cls[32] = {};
                GetClassNameW(msg.hwnd, cls, 32);
                bool multiline = (GetWindowLongW(msg.hwnd, GWL_STYLE) & ES_MULTILINE) != 0;
                // The class is tested as well, because the bit of ES_MULTILINE means something
                // else in the styles of other classes. In a multi-line edit Enter goes on to start
                // a new line.
                if (!(lstrcmpiW(cls, L"Edit") == 0 && multiline)) {
                    for (auto& c : form->controls())
                        if (auto* b = dynamic_cast<Button*>(c.get());
                            b && b->is_default && b->Reachable()) {
                            // The first default button in the form's order that can be reached
                            // gets the click, wherever the focus is. When there is none, the key
                            // continues below.
                            RunEvent([b] { b->Click(); });
                            return;
                        }
                }
            }
            if (msg.message == WM_CHAR && form->key_preview && msg.wParam != 27) {
                // This is a preview: the character still goes on to the control with the focus.
                form->KeyPress(static_cast<int>(msg.wParam));
            }
            // When this returns TRUE the message has been dealt with, whether as Tab or as an
            // ordinary dispatch, and must not be dispatched a second time.
            if (IsDialogMessageW(fw, &msg)) return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    // The offset of a control's parent's client area inside the form's.
    POINT Origin(const Control& c) {
        POINT p{0, 0};
        // Adds up the positions of the containers: a control in a group box at 10, 20 that lies in
        // a panel at 5, 5 gets 15, 25.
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

    static bool OnPage(const Control& c) {
        for (const Control* a = c.parent(); a; a = a->parent())
            if (a->kind() == Kind::kPage) return true;
        return false;
    }

    // Shown when it and all its containers are visible and, on a page, the page is the active one.
    static bool Shown(const Control& c) {
        // The walk starts at the control itself, so its own visible flag counts like those of its
        // containers.
        for (const Control* a = &c; a; a = a->parent()) {
            if (!a->visible()) return false;
            if (a->kind() == Kind::kPage) {
                auto* pc = dynamic_cast<const PageControl*>(a->parent());
                if (pc) {
                    auto pages = pc->Pages();
                    int idx = pc->active_page();
                    // An active page of -1 or one past the end matches no page, so the controls on
                    // the pages are hidden.
                    if (idx < 0 || idx >= static_cast<int>(pages.size()) || pages[idx] != a)
                        return false;
                }
            }
        }
        return true;
    }

    void Place(Control& c) {
        auto it = views_.find(&c);
        // Without an adapter there is no window to move, as before RunModal has attached the
        // control.
        if (it == views_.end()) return;
        POINT o = Origin(c);
        const Bounds& b = c.bounds();
        Placement p;
        p.x = o.x + b.left;
        p.y = o.y + b.top;
        p.width = b.width;
        p.height = b.height;
        p.shown = Shown(c);
        p.enabled = c.Reachable() || (p.shown && c.enabled());
        it->second->Place(p);
    }

    void FocusFirst(Form& form) {
        // The form's chosen control wins if it can take the focus now. Otherwise the first
        // suitable control in the form's order gets it, and if there is none the focus stays where
        // it is.
        if (form.active_control) {
            auto it = views_.find(form.active_control);
            if (it != views_.end() && it->second->TakesFocus() && Shown(*form.active_control) &&
                form.active_control->Reachable()) {
                SetFocus(it->second->main());
                return;
            }
        }
        for (auto& c : form.controls()) {
            auto it = views_.find(c.get());
            if (it != views_.end() && it->second->TakesFocus() && Shown(*c) && c->Reachable()) {
                SetFocus(it->second->main());
                return;
            }
        }
    }

    HWND post_wnd_ = nullptr;
    std::vector<Form*> modal_;
    std::map<const Form*, HWND> form_windows_;
    std::map<const Control*, std::unique_ptr<ControlView>> views_;
    std::map<HWND, ControlView*> by_window_;
    std::map<UINT_PTR, Timer*> timers_;
    std::vector<HWND> top_mosts_;  // made non-top-most by NormalizeTopMosts
    std::map<const Timer*, UINT_PTR> timer_ids_;
    std::set<ControlView*> pending_logs_;  // memos whose lines their edits lack
    int pending_lines_ = 0;
    DWORD last_log_flush_ = 0;
    UINT_PTR log_timer_ = 0;
    // True while a value passes between a control and its window, in either direction.
    bool syncing_ = false;
};

LRESULT CALLBACK FormProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Null before RunModal has stored the form and after Leave has cleared it.
    auto* form = reinterpret_cast<Form*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
    if (!form || !g_ui) return DefWindowProcW(wnd, msg, wp, lp);
    // No error leaves a window procedure.
    try {
        LRESULT r = g_ui->FormMessage(*form, wnd, msg, wp, lp);
        // A message sent from another thread (the window driver) that ended the
        // dialog must also wake the modal loop, which waits for posted messages.
        if (form->modal_result() != mrNone && InSendMessage()) PostMessageW(wnd, WM_NULL, 0, 0);
        return r;
    } catch (...) {
        TraceCurrentException(form->class_name() + " window procedure");
        return 0;
    }
}

LRESULT CALLBACK PostProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Work may already have been run by the modal loop or ProcessMessages when this message
    // arrives, as both call RunPosted themselves.
    if (msg == kRunPosted && g_ui) {
        try {
            g_ui->RunPosted();
        } catch (...) {
            TraceCurrentException("posted work");
        }
        return 0;
    }
    return DefWindowProcW(wnd, msg, wp, lp);
}

// DispatchMessageW calls this directly, so timers also fire inside the loops of message boxes and
// choosers. An exception must not pass through those system frames.
void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    if (!g_ui) return;
    try {
        g_ui->OnTimer(id);
    } catch (...) {
        TraceCurrentException("timer");
    }
}

}  // namespace

}  // namespace platform::ui::win32

namespace platform::ui {
// The calling thread becomes the dialogs' thread: the window for posted work belongs to it, so its
// message loop has to run for that work to be done.
std::unique_ptr<Ui> MakePlatformUi() { return std::make_unique<win32::Win32Ui>(); }
}  // namespace platform::ui
