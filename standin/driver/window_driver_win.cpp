#include "standin/driver/window_driver.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/fs.h"
#include "platform/text.h"
#include "platform/ui_script.h"
#include "standin/driver/png.h"

namespace platform::ui {

namespace {

struct Found {
    const wchar_t* prop;
    HWND window = nullptr;
};

BOOL CALLBACK FindNamed(HWND w, LPARAM lp) {
    auto* f = reinterpret_cast<Found*>(lp);
    if (GetPropW(w, f->prop)) {
        f->window = w;
        return FALSE;
    }
    return TRUE;
}

// A shown message box (the system's dialog class).
BOOL CALLBACK FindMessageBox(HWND w, LPARAM lp) {
    wchar_t cls[16] = {};
    GetClassNameW(w, cls, 16);
    if (lstrcmpW(cls, L"#32770") != 0 || !IsWindowVisible(w)) return TRUE;
    reinterpret_cast<Found*>(lp)->window = w;
    return FALSE;
}

// The file name box of the system's file chooser (the Explorer style's combo
// box, or the older style's edit); null for another dialog.
HWND FileNameBox(HWND dialog) {
    constexpr int kCmb13 = 0x47C, kEdt1 = 0x480;
    HWND box = GetDlgItem(dialog, kCmb13);
    return box ? box : GetDlgItem(dialog, kEdt1);
}

// The window as drawn, top to bottom, as RGB.
RgbImage Capture(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    RgbImage img{r.right - r.left, r.bottom - r.top, {}};
    if (img.width <= 0 || img.height <= 0) throw std::runtime_error("the window has no size");
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = img.width;
    bi.bmiHeader.biHeight = -img.height;  // top-down rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    HDC src = GetWindowDC(w);
    HDC mem = CreateCompatibleDC(src);
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(src, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = bmp && bits;
    if (ok) {
        HGDIOBJ old = SelectObject(mem, bmp);
        ok = BitBlt(mem, 0, 0, img.width, img.height, src, 0, 0, SRCCOPY) != 0;
        GdiFlush();
        SelectObject(mem, old);
    }
    if (ok) {
        const auto* p = static_cast<const std::uint8_t*>(bits);
        img.pixels.reserve(static_cast<size_t>(img.width) * img.height * 3);
        for (size_t i = 0; i < static_cast<size_t>(img.width) * img.height; ++i, p += 4) {
            img.pixels.push_back(p[2]);
            img.pixels.push_back(p[1]);
            img.pixels.push_back(p[0]);
        }
    }
    if (bmp) DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(w, src);
    if (!ok) throw std::runtime_error("cannot copy the window's picture");
    return img;
}

// Saves the dialog's picture, drawn anew after everything sent to it before.
void SaveShot(HWND dialog, const std::string& file) {
    if (file.empty()) throw std::runtime_error("shot needs a file name");
    SendMessageW(dialog, WM_NULL, 0, 0);
    RedrawWindow(dialog, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    std::string png = EncodePng(Capture(dialog));
    std::ofstream out(ToPath(file), std::ios::binary | std::ios::trunc);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + file);
}

// The shown dialog windows of a thread, enabled or not.
BOOL CALLBACK CollectDialogs(HWND w, LPARAM lp) {
    if (GetPropW(w, L"plug:form") && IsWindowVisible(w))
        reinterpret_cast<std::vector<HWND>*>(lp)->push_back(w);
    return TRUE;
}

std::vector<HWND> ShownDialogs(DWORD thread) {
    std::vector<HWND> shown;
    EnumThreadWindows(thread, CollectDialogs, reinterpret_cast<LPARAM>(&shown));
    return shown;
}

// The dialog on top: of the thread's shown and enabled dialogs the highest in
// the z-order (a confirmation that is not owned by the dialog that opened it
// leaves that one enabled beneath it); null when none is shown.
HWND TopDialog(DWORD thread) {
    const std::vector<HWND> shown = ShownDialogs(thread);
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT))
        if (IsWindowEnabled(w) && std::find(shown.begin(), shown.end(), w) != shown.end()) return w;
    return nullptr;
}

}  // namespace

struct WindowDriver::State {
    DWORD ui_thread = GetCurrentThreadId();
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::string> problems;
    // The answers for the next file choosers, in order (none: cancel).
    std::deque<std::optional<std::string>> choices;
    std::thread thread;

    ~State() { CloseHandle(stop); }

    // Waits for the dialog on top; null when none came (or the driver stops).
    HWND TopDialog() {
        for (int waited = 0; waited < kWaitMs; waited += 50) {
            if (HWND top = platform::ui::TopDialog(ui_thread)) return top;
            if (WaitForSingleObject(stop, 50) == WAIT_OBJECT_0) return nullptr;
        }
        return nullptr;
    }

    // Waits until `ready` holds, closing the message boxes shown meanwhile;
    // false when the wait ran out (or the driver stops).
    template <typename Ready>
    bool WaitUntil(Ready ready) {
        for (int waited = 0; waited < kWaitMs; waited += 50) {
            if (ready()) return true;
            if (WaitForSingleObject(stop, 50) == WAIT_OBJECT_0) return false;
            CloseMessageBox();
        }
        return false;
    }

    // A message box of the thread, when one is shown.
    HWND MessageBoxShown() {
        Found f{nullptr};
        EnumThreadWindows(ui_thread, FindMessageBox, reinterpret_cast<LPARAM>(&f));
        return f.window;
    }

    // Sends a message to a control and waits until it is handled, as input the
    // control acts on. A message box shown meanwhile was not asked for by the
    // script: it is reported with its text and closed (Cancel, No or OK), so the
    // script never waits for ever.
    void Send(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
        std::atomic<bool> done{false};
        std::thread sender([&] {
            // (Bounded, so that a dialog thread that stopped taking messages
            // cannot hold the driver, and whoever waits for it, for ever.)
            SendMessageTimeoutW(h, msg, wp, lp, SMTO_NORMAL, kWaitMs, nullptr);
            done = true;
        });
        while (!done) {
            Sleep(50);
            CloseMessageBox(&done);
        }
        sender.join();
    }

    // Reports and closes the message box shown, if any (see Send); then waits
    // until it is gone or `done` is set. A file chooser gets the script's next
    // answer instead: the file name typed into it and OK, or Cancel.
    void CloseMessageBox(const std::atomic<bool>* done = nullptr) {
        HWND box = MessageBoxShown();
        if (!box) return;
        int answer = IDCANCEL;
        if (HWND name = FileNameBox(box)) {
            if (choices.empty()) {
                problems.push_back("a file chooser was shown with no answer (choose PATH)");
            } else if (auto path = choices.front()) {
                // (Typed once the chooser has filled its box itself.)
                const std::wstring text = Utf8ToWide(*path);
                std::wstring typed(text.size() + 2, L'\0');
                for (int tries = 0; tries < 100; ++tries) {
                    Sleep(50);
                    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
                    Sleep(50);
                    typed.assign(text.size() + 2, L'\0');
                    GetWindowTextW(name, typed.data(), static_cast<int>(typed.size()));
                    if (lstrcmpW(typed.c_str(), text.c_str()) == 0) break;
                }
                answer = IDOK;
            }
            if (!choices.empty()) choices.pop_front();
        } else {
            wchar_t text[1024] = {};
            GetDlgItemTextW(box, 0xFFFF, text, 1024);  // the box's message
            problems.push_back("a message box was shown: " + WideToUtf8(text));
            answer = GetDlgItem(box, IDCANCEL) ? IDCANCEL : GetDlgItem(box, IDNO) ? IDNO : IDOK;
        }
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(box, answer)));
        while (!(done && *done) && IsWindow(box) && IsWindowVisible(box)) Sleep(50);
    }

    // The named control of the dialog, enabled and shown or not; when the
    // dialog has none, of another shown and enabled dialog (a confirmation
    // that the opener, raised by its own timer, may cover).
    HWND AnyControl(HWND dialog, const std::string& name) {
        std::wstring prop = L"plug:" + Utf8ToWide(name);
        std::vector<HWND> dialogs{dialog};
        for (HWND w : ShownDialogs(ui_thread))
            if (w != dialog && IsWindowEnabled(w)) dialogs.push_back(w);
        for (HWND d : dialogs) {
            Found f{prop.c_str()};
            EnumChildWindows(d, FindNamed, reinterpret_cast<LPARAM>(&f));
            if (f.window) return f.window;
        }
        throw std::runtime_error("no control " + name);
    }

    HWND Control(HWND dialog, const std::string& name) {
        HWND w = AnyControl(dialog, name);
        if (!IsWindowEnabled(w) || !IsWindowVisible(w))
            throw std::runtime_error(name + " is disabled or hidden");
        return w;
    }

    void Perform(const std::string& action) {
        ScriptAction a = ParseAction(action);
        if (a.verb == "wait") {
            WaitForSingleObject(stop,
                                static_cast<DWORD>(platform::ParseInteger(a.arg).value_or(0)));
            return;
        }
        if (a.verb == "choose" || a.verb == "choose-cancel") {
            if (a.verb == "choose" && a.arg.empty())
                throw std::runtime_error("choose needs a path");
            choices.push_back(a.verb == "choose" ? std::optional(a.arg) : std::nullopt);
            return;
        }
        HWND dialog = TopDialog();
        if (!dialog) throw std::runtime_error("no dialog is shown");
        if (a.verb == "click") {
            Send(Control(dialog, a.target), BM_CLICK, 0, 0);
        } else if (a.verb == "press") {
            // Posted, as a mouse click arrives: the dialog's own message loop
            // runs the click's work (the confirmation it brings up, the run
            // after it) while the driver goes on with the next actions.
            const std::vector<HWND> before = ShownDialogs(ui_thread);
            PostMessageW(Control(dialog, a.target), BM_CLICK, 0, 0);
            const bool opened = WaitUntil([&] {
                for (HWND w : ShownDialogs(ui_thread))
                    if (IsWindowEnabled(w) &&
                        std::find(before.begin(), before.end(), w) == before.end())
                        return true;
                return false;
            });
            if (!opened) throw std::runtime_error("no dialog came up");
        } else if (a.verb == "await") {
            HWND w = AnyControl(dialog, a.target);
            if (!WaitUntil([w] { return IsWindowEnabled(w) && IsWindowVisible(w); }))
                throw std::runtime_error(a.target + " stayed disabled or hidden");
        } else if (a.verb == "tick" || a.verb == "untick") {
            HWND box = Control(dialog, a.target);
            bool on = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
            if (on != (a.verb == "tick")) Send(box, BM_CLICK, 0, 0);
        } else if (a.verb == "type") {
            HWND edit = Control(dialog, a.target);
            wchar_t cls[32] = {};
            GetClassNameW(edit, cls, 32);
            if (lstrcmpiW(cls, WC_LISTVIEWW) == 0) {
                // Typed into a list: keystrokes, as the user types to find a row.
                for (wchar_t c : Utf8ToWide(a.value)) Send(edit, WM_CHAR, c, 1);
                const LRESULT row =
                    SendMessageW(edit, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
                if (row < 0) throw std::runtime_error("the typed text selected no row");
                std::printf("typed into %s: row %d selected\n", a.target.c_str(),
                            static_cast<int>(row));
                return;
            }
            if (GetWindowLongW(edit, GWL_STYLE) & ES_READONLY)
                throw std::runtime_error(a.target + " is read-only");
            std::wstring text = Utf8ToWide(a.value);
            Send(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        } else if (a.verb == "select") {
            HWND tabs = Control(dialog, a.target);
            wchar_t cls[32] = {};
            GetClassNameW(tabs, cls, 32);
            int page = static_cast<int>(platform::ParseInteger(a.value).value_or(-1));
            if (lstrcmpiW(cls, WC_LISTVIEWW) == 0) {
                // A list's row, as a click on it: the list view changes and
                // tells the dialog, then scrolls to show it.
                if (page < 0 ||
                    page >= static_cast<int>(SendMessageW(tabs, LVM_GETITEMCOUNT, 0, 0)))
                    throw std::runtime_error("no such row");
                LVITEMW it{};
                it.stateMask = it.state = LVIS_SELECTED | LVIS_FOCUSED;
                Send(tabs, LVM_SETITEMSTATE, static_cast<WPARAM>(page),
                     reinterpret_cast<LPARAM>(&it));
                Send(tabs, LVM_ENSUREVISIBLE, static_cast<WPARAM>(page), FALSE);
                return;
            }
            // A page control's page, as a click on its tab: the tab control
            // changes and tells the dialog.
            if (lstrcmpiW(cls, WC_TABCONTROLW) != 0 || page < 0 ||
                page >= static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0)))
                throw std::runtime_error("no such page");
            NMHDR n{tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)), TCN_SELCHANGING};
            SendMessageW(dialog, WM_NOTIFY, n.idFrom, reinterpret_cast<LPARAM>(&n));
            SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(page), 0);
            n.code = TCN_SELCHANGE;
            Send(dialog, WM_NOTIFY, n.idFrom, reinterpret_cast<LPARAM>(&n));
        } else if (a.verb == "close") {
            PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        } else if (a.verb == "shot") {
            SaveShot(dialog, a.arg);
        } else {
            throw std::runtime_error("unknown action");
        }
    }

    void Run(const std::vector<std::string>& actions) {
        for (const auto& action : actions) {
            try {
                Perform(action);
            } catch (const std::exception& e) {
                problems.push_back(action + ": " + e.what());
            }
        }
    }
};

WindowDriver::WindowDriver(std::string script) : state_(std::make_unique<State>()) {
    state_->thread =
        std::thread([s = state_.get(), actions = SplitScript(script)] { s->Run(actions); });
}

WindowDriver::~WindowDriver() {
    SetEvent(state_->stop);
    if (state_->thread.joinable()) state_->thread.join();
}

std::vector<std::string> WindowDriver::Finish() {
    SetEvent(state_->stop);
    if (state_->thread.joinable()) state_->thread.join();
    return state_->problems;
}

void ShootTopDialog(const std::string& file) {
    HWND top = TopDialog(GetCurrentThreadId());
    if (!top) throw std::runtime_error("no dialog is shown");
    SaveShot(top, file);
}

}  // namespace platform::ui
