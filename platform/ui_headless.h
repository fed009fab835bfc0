#pragma once
// The headless view: dialogs run without a window system. A script of user
// actions drives them (tests, plughost), answers to message boxes and choosers
// are queued in advance, timers run on a virtual clock, and every control's
// state can be read from the models. With an echo stream it prints the dialog
// (pages, fields and values) when shown, the log lines as they grow, and every
// message box, so that a dialog can be used from a terminal.
//
// Script: actions separated by ";" or new lines:
//   click NAME               a button, or the button inside an edit
//   tick NAME | untick NAME  a check box; NAME[i] for item i of a check group or list
//   type NAME=TEXT           an edit's text, a spin edit's value
//   select NAME=I            a page control's page, a list's row, a check list's line
//   page NAME                shows the named page
//   key CODE | esc           a key pressed in the window
//   close | minimize         the window's close box, its minimize command
//   answer ok|cancel|yes|no|abort|retry|ignore|N   queues a message box answer
//   choose PATH | choose-cancel                    queues a file or folder choice
//   timer [MS]               advances the clock (to the next timer when no MS)
//   show                     prints the dialog
// An action prefixed with "~" is held until work inside a handler processes
// pending messages (a click while a long run pumps).
//
// Work posted by workers (Ui::Post) runs from the modal loop and from
// ProcessMessages, in the order posted. While a Worker is alive the modal loop
// waits for its work rather than closing the window when the script is used up,
// and the virtual clock does not count that time as idle.
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace platform::ui {

struct SentMessage {
    Handle to;
    unsigned msg;
    std::uintptr_t wparam;
    std::intptr_t lparam;
};

struct ShownMessageBox {
    MessageBoxArgs spec;
    int answer;
};

// A form as it was when it was shown modally.
struct ShownForm {
    std::string class_name;
    std::string caption;  // after FormActivate
    int left, top, width, height;
    Handle owner;  // the foreground window when it was shown
};

struct ShownChooser {
    enum Type { kSave, kOpen, kFolder } type;
    std::string title;
    std::optional<std::string> answer;
};

class HeadlessUi : public Ui {
  public:
    HeadlessUi();
    ~HeadlessUi() override;

    // ---- driving ----
    // Queues the actions of a script (see above).
    void Queue(std::string_view script);
    // Runs one action now on `form`; errors are recorded (errors()) and echoed.
    void Do(Form& form, std::string_view action);
    // When the script is used up inside a modal run: asked for more script text
    // (nullopt: no more input, the user closes the window).
    std::function<std::optional<std::string>()> input;
    // How far the virtual clock may run on its own while a modal run waits with
    // an empty script before the window is closed (timers still enabled).
    int idle_limit_ms = 10000;
    void QueueAnswer(int answer) { answers_.push_back(answer); }
    void QueueChoice(std::optional<std::string> path) { choices_.push_back(std::move(path)); }
    // Advances the virtual clock by `ms`, firing due timers in order.
    void AdvanceClock(int ms);
    // Fires the next enabled timer (advancing the clock to it); false when none.
    bool FireNextTimer();

    // ---- the world around the dialogs ----
    void SetWindow(Handle h, Rect r, bool visible = true);
    void SetForeground(Handle h) { foreground_ = h; }
    void SetDesktop(Rect r) { desktop_ = r; }
    std::function<std::intptr_t(const SentMessage&)> on_send;

    // ---- what happened ----
    const std::vector<SentMessage>& sent() const { return sent_; }
    const std::vector<ShownMessageBox>& message_boxes() const { return boxes_; }
    const std::vector<ShownChooser>& choosers() const { return choosers_; }
    const std::vector<std::string>& errors() const { return errors_; }
    const std::vector<ShownForm>& shown() const { return shown_; }
    // The handle of the window that owned each form when it was shown.
    Handle OwnerOf(const Form& f) const;
    long long now_ms() const { return now_; }
    // Where the dialog text goes (null: nowhere).
    std::FILE* echo = nullptr;

    // A dialog as text: its caption, pages, group boxes and fields with values.
    static std::string Describe(const Form& form);

    // ---- Ui ----
    void ProcessMessages() override;
    int RunModal(Form& form) override;
    void ShowForm(Form& form, bool visible) override;
    void BringToFront(Form& form) override;
    int ShowMessageBox(const MessageBoxArgs& spec) override;
    std::optional<std::string> ChooseSaveFile(const FileChooserArgs& spec) override;
    std::optional<std::string> ChooseOpenFile(const FileChooserArgs& spec) override;
    std::optional<std::string> ChooseFolder(const FolderChooserSpec& spec) override;
    std::intptr_t SendWindowMessage(Handle to, unsigned msg, std::uintptr_t wparam,
                                    std::intptr_t lparam) override;
    Handle ForegroundWindow() override { return foreground_; }
    bool IsWindow(Handle h) override;
    bool IsWindowVisible(Handle h) override;
    Rect WindowRect(Handle h) override;
    Rect DesktopRect() override { return desktop_; }
    void ControlChanged(Control& c) override;
    void TimerChanged(Timer& t) override;
    void ControlDeleted(Control& c) override;
    void FormDeleted(Form& f) override;

  private:
    void Print(const std::string& text);
    std::optional<std::string> NextChoice(ShownChooser::Type type, const std::string& title);
    void Perform(Form& form, const std::string& action);
    Handle NewHandle();
    Form* Top();

    std::deque<std::string> actions_;
    std::deque<std::string> pump_actions_;
    std::deque<int> answers_;
    std::deque<std::optional<std::string>> choices_;
    std::vector<SentMessage> sent_;
    std::vector<ShownMessageBox> boxes_;
    std::vector<ShownChooser> choosers_;
    std::vector<std::string> errors_;
    std::vector<ShownForm> shown_;
    struct Window {
        Rect rect;
        bool visible = true;
    };
    std::map<Handle, Window> windows_;
    std::map<const Form*, Handle> owners_;
    std::vector<Form*> modal_stack_;
    std::map<Timer*, long long> timers_;  // enabled timers and when they fire next
    // Per log: the revision echoed and how many of its lines.
    std::map<const Control*, std::pair<uint64_t, size_t>> echoed_lines_;
    Handle foreground_ = 0;
    Handle next_handle_ = 0x10000;
    Rect desktop_{0, 0, 1920, 1080};
    long long now_ = 0;
    bool in_pump_ = false;
};

// Reads the headless view's set-up from the environment (plughost runs the
// plug-in's dialogs this way): PLUG_UI_DO holds a script, PLUG_UI_INTERACTIVE=1
// reads more script lines from standard input when it is used up, and
// PLUG_UI_ECHO=1 prints the dialogs to standard output.
void ConfigureFromEnvironment(HeadlessUi& ui);

}  // namespace platform::ui
