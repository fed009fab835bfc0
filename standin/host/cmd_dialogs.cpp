// The five dialog exports, one subcommand each. The user's actions come from
// --do, a script of actions separated by ";", for example
//   --do 'type EDLIBLOGIN=reader; untick CBFormatFile3; click BTOK'
// On Linux the plug-in's dialogs run on its headless view in this terminal: it
// prints the dialog with its fields and values, follows its log, and takes the
// actions from --do or, without it (or with --interactive), line by line from
// standard input; the view reads its set-up from the environment when the
// plug-in first needs it. On Windows the dialogs are real windows: a helper
// thread carries out --do on them (standin/driver/window_driver.h), and without --do
// the user works in the window.
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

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

// Runs one dialog export with the user's actions and prints its result.
int RunDialog(const Args& a, const std::function<bool()>& call) {
    int status = 0;
    auto script = a.Get("do");
#ifdef _WIN32
    std::unique_ptr<platform::ui::WindowDriver> user;
    if (script) user = std::make_unique<platform::ui::WindowDriver>(*script);
    bool r = call();
    if (user)
        for (const auto& problem : user->Finish()) {
            std::cerr << "plughost: " << problem << "\n";
            status = 1;
        }
#else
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
    WindowHandle call = a.Flag("no-window") ? 0 : kHostWindow;
    return RunDialog(
        a, [&] { return p->PluginImportBase(kAppHandle, call, d.base, d.ini, a.Flag("autorun")); });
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
Register import{{"import", kDialogUsage + " [--autorun] [--no-window]",
                 "opens the import dialog (PluginImportBase)", true, Import}};
Register actual{
    {"actual", kDialogUsage, "opens the actualization dialog (PluginActual)", true, Actual}};
Register backup{
    {"backup", kDialogUsage, "opens the backup dialog (PluginBackUpData)", true, Backup}};
Register restore{
    {"restore", kDialogUsage, "opens the restore dialog (PluginRestoreData)", true, Restore}};

}  // namespace
}  // namespace plughost
