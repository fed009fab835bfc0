// The five dialog exports, one subcommand each. The plug-in's dialogs run on
// its headless view in this terminal: it prints the dialog with its fields and
// values, follows its log, and takes the user's actions from --do (a script of
// actions separated by ";", for example
//   --do 'type EDLIBLOGIN=reader; untick CBFormatFile3; click BTOK')
// or, without --do (or with --interactive), line by line from standard input.
// The view reads its set-up from the environment when the plug-in first needs it.
#include <cstdlib>

#include "standin/host/commands.h"

namespace plughost {
namespace {

#ifdef _WIN32
int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
#endif

// Stand-in window handles of the host.
constexpr WindowHandle kAppHandle = 0x1000;
constexpr WindowHandle kHostWindow = 0x2000;

void SetUpView(const Args& a) {
    auto script = a.Get("do");
    setenv("PLUG_UI_ECHO", "1", 1);
    setenv("PLUG_UI_DO", script.value_or("").c_str(), 1);
    setenv("PLUG_UI_INTERACTIVE", !script || a.Flag("interactive") ? "1" : "0", 1);
}

struct DialogArgs {
    std::string base, ini;
};
DialogArgs Positional(const Args& a) {
    if (a.Positional().size() < 2) throw UsageError("needs DB and INI");
    return {a.Positional()[0], a.Positional()[1]};
}

int Report(bool r) {
    PrintOutput("result", r ? "true" : "false");
    return 0;
}

int Setup(PlugApi* p, const Args& a) {
    auto d = Positional(a);
    SetUpView(a);
    return Report(p->PluginSetup(kAppHandle, kHostWindow, d.base, d.ini));
}
int Import(PlugApi* p, const Args& a) {
    auto d = Positional(a);
    SetUpView(a);
    WindowHandle call = a.Flag("no-window") ? 0 : kHostWindow;
    return Report(p->PluginImportBase(kAppHandle, call, d.base, d.ini, a.Flag("autorun")));
}
int Actual(PlugApi* p, const Args& a) {
    auto d = Positional(a);
    SetUpView(a);
    return Report(p->PluginActual(kAppHandle, kHostWindow, d.base, d.ini));
}
int Backup(PlugApi* p, const Args& a) {
    auto d = Positional(a);
    SetUpView(a);
    return Report(p->PluginBackUpData(kAppHandle, kHostWindow, d.base, d.ini));
}
int Restore(PlugApi* p, const Args& a) {
    auto d = Positional(a);
    SetUpView(a);
    return Report(p->PluginRestoreData(kAppHandle, kHostWindow, d.base, d.ini));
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
