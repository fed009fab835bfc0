// The five dialog exports, one subcommand each. The user's actions come from
// --do, a script of actions separated by ";", for example
//   --do 'type EDLIBLOGIN=reader; untick CBFormatFile3; click BTOK'
// On Linux the plug-in's dialogs run on its headless view in this terminal: it
// prints the dialog with its fields and values, follows its log, and takes the
// actions from --do or, without it (or with --interactive), line by line from
// standard input; the view reads its set-up from the environment when the
// plug-in first needs it. On Windows the dialogs are real windows: a helper
// thread carries out --do on them (standin/driver/window_driver.h), and without --do
// the user works in the window; the import's calling window is plughost's own
// (HostWindow), which prints the dialog's messages and with --shot-at-end
// photographs it when its run is over.
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin/host/commands.h"
#ifdef _WIN32
#include <windows.h>

#include "standin/driver/window_driver.h"
#endif

namespace plughost {
namespace {

// The host's window handles: stand-ins on Linux; on Windows no application
// window, and the desktop as the calling window (the dialog is centred on the screen).
#ifdef _WIN32
constexpr WindowHandle kAppHandle = 0;
const WindowHandle kHostWindow = reinterpret_cast<WindowHandle>(GetDesktopWindow());
#else
constexpr WindowHandle kAppHandle = 0x1000;
constexpr WindowHandle kHostWindow = 0x2000;
#endif

struct DialogArgs {
    std::string base, ini;
};
DialogArgs Positional(const Args& a) {
    if (a.Positional().size() < 2) throw UsageError("needs DB and INI");
    return {a.Positional()[0], a.Positional()[1]};
}

#ifdef _WIN32
// The calling window plughost lends the import dialog on Windows: a hidden
// window over the whole screen (the dialog is centred on it) that prints each
// message the dialog sends it, as the headless view does on Linux. With a
// picture file it photographs the dialog when told that a run is over
// (1282 done, 1283 cancelled, 1284 failed): the dialog of an automatic run is
// then still shown, with its whole log, and closes a moment later.
class HostWindow {
  public:
    explicit HostWindow(std::string shot_file) : shot_file_(std::move(shot_file)) {
        static const wchar_t* const kClass = L"plughost.HostWindow";
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClass;
        RegisterClassW(&wc);  // (already there on a second use: that is fine)
        RECT r{};
        GetWindowRect(GetDesktopWindow(), &r);
        hwnd_ = CreateWindowExW(0, kClass, L"plughost", WS_POPUP, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, nullptr, nullptr, wc.hInstance, this);
        if (!hwnd_) throw std::runtime_error("cannot create the host window");
    }
    ~HostWindow() { DestroyWindow(hwnd_); }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    WindowHandle handle() const { return reinterpret_cast<WindowHandle>(hwnd_); }
    const std::vector<std::string>& problems() const { return problems_; }

  private:
    static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_NCCREATE)
            SetWindowLongPtrW(
                w, GWLP_USERDATA,
                reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
        auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        if (!self || msg < WM_USER || msg >= 0x8000) return DefWindowProcW(w, msg, wp, lp);
        std::cout << "sent " << msg << " to the host window" << std::endl;
        const bool run_over = msg >= WM_USER + 258 && msg <= WM_USER + 260;
        if (run_over && !self->shot_file_.empty()) {
            try {
                platform::ui::ShootTopDialog(self->shot_file_);
            } catch (const std::exception& e) {
                self->problems_.push_back(std::string("shot at the end of the run: ") + e.what());
            }
        }
        return 0;
    }

    std::string shot_file_;
    std::vector<std::string> problems_;
    HWND hwnd_ = nullptr;
};
#endif

// Runs one dialog export with the user's actions and prints its result.
int RunDialog(const Args& a, const std::function<bool()>& call,
              const std::vector<std::string>* more_problems = nullptr) {
    int status = 0;
    auto script = a.Get("do");
#ifdef _WIN32
    std::unique_ptr<platform::ui::WindowDriver> user;
    if (script) user = std::make_unique<platform::ui::WindowDriver>(*script);
    bool r = call();
    std::vector<std::string> problems;
    if (user) problems = user->Finish();
    if (more_problems)
        problems.insert(problems.end(), more_problems->begin(), more_problems->end());
    for (const auto& problem : problems) {
        std::cerr << "plughost: " << problem << "\n";
        status = 1;
    }
#else
    (void)more_problems;
    setenv("PLUG_UI_ECHO", "1", 1);
    setenv("PLUG_UI_DO", script.value_or("").c_str(), 1);
    setenv("PLUG_UI_INTERACTIVE", !script || a.Flag("interactive") ? "1" : "0", 1);
    bool r = call();
#endif
    PrintOutput("result", r ? "true" : "false");
    return status;
}

int Setup(PlugApi* p, const Args& a) {
    auto d = Positional(a);
    return RunDialog(a, [&] { return p->PluginSetup(kAppHandle, kHostWindow, d.base, d.ini); });
}
int Import(PlugApi* p, const Args& a) {
    auto d = Positional(a);
#ifdef _WIN32
    HostWindow host(a.Get("shot-at-end", ""));
    WindowHandle call = a.Flag("no-window") ? 0 : host.handle();
    const std::vector<std::string>* host_problems = &host.problems();
#else
    WindowHandle call = a.Flag("no-window") ? 0 : kHostWindow;
    const std::vector<std::string>* host_problems = nullptr;
#endif
    return RunDialog(
        a, [&] { return p->PluginImportBase(kAppHandle, call, d.base, d.ini, a.Flag("autorun")); },
        host_problems);
}
int Actual(PlugApi* p, const Args& a) {
    auto d = Positional(a);
    return RunDialog(a, [&] { return p->PluginActual(kAppHandle, kHostWindow, d.base, d.ini); });
}
int Backup(PlugApi* p, const Args& a) {
    auto d = Positional(a);
    return RunDialog(a,
                     [&] { return p->PluginBackUpData(kAppHandle, kHostWindow, d.base, d.ini); });
}
int Restore(PlugApi* p, const Args& a) {
    auto d = Positional(a);
    return RunDialog(a,
                     [&] { return p->PluginRestoreData(kAppHandle, kHostWindow, d.base, d.ini); });
}

const std::string kDialogUsage = "DB INI [--do 'ACTION; ACTION...'] [--interactive]";

Register setup{{"setup", kDialogUsage, "opens the settings dialog (PluginSetup)", true, Setup}};
Register import{{"import", kDialogUsage + " [--autorun] [--no-window] [--shot-at-end FILE]",
                 "opens the import dialog (PluginImportBase)", true, Import}};
Register actual{
    {"actual", kDialogUsage, "opens the actualization dialog (PluginActual)", true, Actual}};
Register backup{
    {"backup", kDialogUsage, "opens the backup dialog (PluginBackUpData)", true, Backup}};
Register restore{
    {"restore", kDialogUsage, "opens the restore dialog (PluginRestoreData)", true, Restore}};

}  // namespace
}  // namespace plughost
