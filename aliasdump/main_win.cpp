// aliasdump on Windows: the window with its button, until it is closed.
//
//   aliasdump.exe [--ini FILE]
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>
#include <vector>

#include "aliasdump/alias_form.h"
#include "aliasdump/tool_settings.h"
#include "platform/text.h"
#include "platform/ui.h"

namespace {

std::vector<std::string> Arguments() {
    std::vector<std::string> args;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return args;
    for (int i = 1; i < argc; ++i)
        args.push_back(platform::Utf16ToUtf8(reinterpret_cast<const char16_t*>(argv[i])));
    LocalFree(argv);
    return args;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    auto options = aliasdump::ParseToolArgs(Arguments());
    if (!options) {
        MessageBoxW(nullptr, L"usage: aliasdump [--ini FILE]", L"aliasdump", MB_ICONERROR);
        return 2;
    }
    try {
        auto form =
            platform::ui::MakeForm<aliasdump::TForm1>(aliasdump::LoadToolSettings(options->ini));
        form->ShowModal();
        return 0;
    } catch (const std::exception& e) {
        platform::ui::CurrentUi().ShowError(e.what());
        return 1;
    }
}
