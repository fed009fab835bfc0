#pragma once
// Inside the Win32 view of the dialog model (included by platform/win32/*_win.cpp
// only): the helpers every part uses, and ControlView, the adapter between one
// control of a model and its windows. Each kind of control has its adapter in
// a file of its own (button_win.cpp, list_view_win.cpp, ...), made by
// MakeControlView; the form's window, its modal loop and its timers are in
// form_win.cpp, the message boxes and choosers in choosers_win.cpp.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// clang-format off
#include <commctrl.h>
// clang-format on

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui.h"

namespace platform::ui::win32 {

// ---- helpers (helpers_win.cpp)

std::wstring W(std::string_view utf8);
std::string U(const wchar_t* w, size_t n);
std::string WindowTextOf(HWND h);
HINSTANCE ThisModule();
// The system's GUI font (the message font of the non-client metrics) and its bold form.
HFONT GuiFont(bool bold);

// Activates common controls version 6 (through an activation context made from a
// manifest) for a scope: while the plug-in's windows are made and run.
class V6Scope {
  public:
    V6Scope();
    ~V6Scope();
    V6Scope(const V6Scope&) = delete;
    V6Scope& operator=(const V6Scope&) = delete;

  private:
    ULONG_PTR cookie_ = 0;
    bool active_ = false;
};

// Every dialog window carries the property "plug:form" and every control's
// window "plug:NAME" (check group items "plug:NAME[i]", an edit's folder button
// "plug:NAME[button]"), so that whoever acts as the user inside this process
// (the test-only window driver) finds a dialog and its controls by name.
constexpr wchar_t kFormProp[] = L"plug:form";

// ---- message boxes and choosers (choosers_win.cpp)

int ShowMessageBoxOver(HWND owner, const MessageBoxArgs& spec);
std::optional<std::string> ChooseFileOver(HWND owner, const FileChooserArgs& spec, bool save);
std::optional<std::string> ChooseFolderOver(HWND owner, const FolderChooserSpec& spec);

// ---- control adapters

// What an adapter asks of the form's view.
class ViewHost {
  public:
    virtual ~ViewHost() = default;
    // True while the view copies the model into the windows: the notifications
    // that copying raises are not the user's.
    virtual bool Syncing() const = 0;
    virtual void SetSyncing(bool on) = 0;
    // The model of a control changed in a way that moves others (pages).
    virtual void PlaceAll(Form& form) = 0;
    // The display area of a page control's pages, in the form's client coordinates.
    virtual RECT PageArea(const PageControl& pc) = 0;
    // Remembers which control a window belongs to (for the notifications).
    virtual void Register(HWND h, class ControlView& view) = 0;
    virtual void Unregister(HWND h) = 0;
};

// Marks the copying of the model into the windows for a scope.
class SyncScope {
  public:
    explicit SyncScope(ViewHost& host) : host_(host), was_(host.Syncing()) {
        host_.SetSyncing(true);
    }
    ~SyncScope() { host_.SetSyncing(was_); }
    SyncScope(const SyncScope&) = delete;
    SyncScope& operator=(const SyncScope&) = delete;

  private:
    ViewHost& host_;
    bool was_;
};

// Where a control goes: its rectangle in the form's client area, whether it is
// shown (it and its containers visible, on the active page) and enabled.
struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
    bool shown = true, enabled = true;
};

// The windows of one control. Created by MakeControlView when its form's window
// is made; gone with the form's window (its window properties removed first).
class ControlView {
  public:
    ControlView(Control& control, ViewHost& host) : control_(control), host_(host) {}
    virtual ~ControlView();
    ControlView(const ControlView&) = delete;
    ControlView& operator=(const ControlView&) = delete;

    Control& control() const { return control_; }
    HWND main() const { return main_; }
    // Makes the windows (children of the form's window), names the main one
    // and copies the model in.
    void Attach(HWND form);
    // Copies the model's state into the windows.
    virtual void Sync() = 0;
    // Whether all the model has changed since the last Sync is lines added
    // at its end (a log's): those may wait for the next batch.
    virtual bool OnlyAppended() const { return false; }
    // Moves, shows and enables the windows.
    virtual void Place(const Placement& p) { Put(main_, p, p.x, p.y, p.width, p.height); }
    // The user acted on one of the windows.
    virtual void OnCommand(HWND from, WORD code) {}
    virtual LRESULT OnNotify(const NMHDR& n) { return 0; }
    // Whether the first focus of the dialog may go here.
    virtual bool TakesFocus() const;

  protected:
    // Makes the windows; main_ is the one named after the control.
    virtual void Create(HWND form) = 0;
    // A child window of the form with the GUI font, registered as this control's.
    HWND Make(HWND form, const wchar_t* cls, const std::string& text, DWORD style, DWORD ex = 0);
    // Names a window as this control's (see kFormProp); suffix as "[2]" or "[button]".
    void Tag(HWND h, const std::wstring& suffix = L"");
    void Forget(HWND h);  // its tag and registration, before the window goes
    static void Put(HWND h, const Placement& p, int x, int y, int w, int hgt);
    void SetBold(HWND h, bool bold);

    Control& control_;
    ViewHost& host_;
    HWND main_ = nullptr;

  private:
    std::vector<std::pair<HWND, std::wstring>> tags_;
    std::vector<HWND> registered_;
};

// The adapter of a control's kind; the one place that lists the kinds.
std::unique_ptr<ControlView> MakeControlView(Control& c, ViewHost& host);

// One per kind (each in its own file).
std::unique_ptr<ControlView> MakeButtonView(Control& c, ViewHost& host);
std::unique_ptr<ControlView> MakeStaticView(Control& c, ViewHost& host);  // label, panel, group box
std::unique_ptr<ControlView> MakeEditView(Control& c, ViewHost& host);
std::unique_ptr<ControlView> MakeSpinEditView(Control& c, ViewHost& host);
std::unique_ptr<ControlView> MakeCheckBoxView(Control& c, ViewHost& host);
std::unique_ptr<ControlView> MakeCheckGroupView(Control& c, ViewHost& host);
std::unique_ptr<ControlView> MakeCheckListView(Control& c, ViewHost& host);
std::unique_ptr<ControlView> MakePageControlView(Control& c, ViewHost& host);
std::unique_ptr<ControlView> MakePageView(Control& c, ViewHost& host);
std::unique_ptr<ControlView> MakeProgressBarView(Control& c, ViewHost& host);
std::unique_ptr<ControlView> MakeMemoView(Control& c, ViewHost& host);
std::unique_ptr<ControlView> MakeListViewView(Control& c, ViewHost& host);

// List views: a row's state (selection, check box image).
void SetListItemState(HWND lv, int item, UINT state, UINT mask);

}  // namespace platform::ui::win32
