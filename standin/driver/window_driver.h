#pragma once
// Acts as the user on the real dialog windows of the Windows view, from a helper
// thread: the Windows build's tests and stand-in host drive dialogs with the
// scripts of the headless view (platform/ui_script.h). Each action waits until a
// dialog of the thread that made the driver is on top (enabled and shown) and
// acts on it through its windows, as input would arrive:
//
//   click NAME               a button (BM_CLICK); an edit's folder button: NAME[button]
//   tick NAME | untick NAME  a check box, or a check group's item NAME[i]
//   type NAME=TEXT           an edit's text (WM_SETTEXT, so the edit notifies)
//   select NAME=I            page I of a page control (as a click on its tab), row I
//                            of a list
//   close                    the window's close box (WM_SYSCOMMAND SC_CLOSE)
//   shot FILE                saves a PNG picture of the dialog as it is drawn
//   wait MS                  pauses
//   press NAME               a button whose click brings up another dialog (a
//                            confirmation before a run): the click is posted,
//                            as a mouse click arrives, and the action waits
//                            until that dialog is shown; the click's work goes
//                            on in the dialog's own message loop meanwhile
//   await NAME               waits until a control is enabled and shown (as a
//                            button is again when a run is over)
//   choose PATH              the answer for the next file chooser: PATH typed
//                            as its file name, then OK
//   choose-cancel            the next file chooser is cancelled
// "click" returns when the dialog has handled the click. The dialog on top is
// the highest in the z-order of the shown and enabled ones; a control it lacks
// is looked for in the others. An action that
// fails is reported and the script goes on. A message box that an action
// brings up is reported with its text and closed (Cancel, No or OK); a file
// chooser without an answer is reported and cancelled.
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class WindowDriver {
  public:
    // Starts acting on the dialogs of the calling thread, which goes on to show them.
    explicit WindowDriver(std::string script);
    // As Finish, without the report.
    ~WindowDriver();
    WindowDriver(const WindowDriver&) = delete;
    WindowDriver& operator=(const WindowDriver&) = delete;

    // Called when the dialogs are over: the actions still waiting for a dialog
    // fail at once. Returns the problems met, one line each.
    std::vector<std::string> Finish();

    // How long an action waits for a dialog (emulated 32-bit code is slow).
    static constexpr int kWaitMs = 600000;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Saves a PNG picture of the calling thread's dialog on top as it is drawn
// now: for a host that photographs a dialog, from the dialog's own thread, at
// a moment the dialog tells it of (a message to the calling window). Throws
// std::runtime_error when no dialog is shown or the file cannot be written.
void ShootTopDialog(const std::string& file);

}  // namespace platform::ui
