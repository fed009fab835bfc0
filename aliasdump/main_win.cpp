// aliasdump on Windows: the window with its button, until it is closed.
//
//   aliasdump.exe [--ini FILE] [--clicks N]
//
// With --clicks (tests) a helper thread acts as the user once the window is
// up: it clicks Button1 N times through the window, closes it, and the memo's
// lines are printed on standard output. An error box then waits for its OK.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <string>
#include <thread>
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

// Waits for the window "Form1" of this process, clicks its Button1 `clicks`
// times (each click returns when its job is done) and closes the window.
void ActAsUser(int clicks) {
    HWND form = nullptr, button = nullptr;
    for (int tries = 0; tries < 600 && !button; ++tries) {
        form = FindWindowW(nullptr, L"Form1");
        DWORD pid = 0;
        if (form) GetWindowThreadProcessId(form, &pid);
        if (form && pid == GetCurrentProcessId())
            button = FindWindowExW(form, nullptr, L"Button", L"Button1");
        if (!button) Sleep(100);
    }
    if (!button) return;
    for (int k = 0; k < clicks; ++k) SendMessageW(button, BM_CLICK, 0, 0);
    PostMessageW(form, WM_CLOSE, 0, 0);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    auto options = aliasdump::ParseToolArgs(Arguments());
    if (!options) {
        MessageBoxW(nullptr, L"usage: aliasdump [--ini FILE] [--clicks N]", L"aliasdump",
                    MB_ICONERROR);
        return 2;
    }
    std::thread user;
    try {
        auto form =
            platform::ui::MakeForm<aliasdump::TForm1>(aliasdump::LoadToolSettings(options->ini));
        if (options->clicks_given) user = std::thread(ActAsUser, options->clicks);
        form->ShowModal();
        if (user.joinable()) {
            user.join();
            for (const auto& line : form->Memo1.lines()) std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
        return 0;
    } catch (const std::exception& e) {
        if (user.joinable()) user.detach();
        std::fprintf(stderr, "aliasdump: %s\n", e.what());
        platform::ui::CurrentUi().ShowError(e.what());
        return 1;
    }
}
