// aliasdump on Windows: the window with its button, until it is closed.
//
//   aliasdump.exe [--ini FILE] [--clicks N] [--shot FILE]
//
// In the Wine tests' build (ALIASDUMP_TEST_DRIVER, linked with the test-only
// window driver) --clicks has a helper thread act as the user once the window
// is up: it clicks Button1 N times through the window (each click returns when
// its job is done), saves a picture of the window when --shot names a file,
// closes the window, and the memo's lines are printed on standard output. An
// error box waits for its OK. The shipped program has no such helper and
// refuses the two options.
// clang-format off
#include <windows.h>
// clang-format on

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "aliasdump/alias_form.h"
#include "aliasdump/tool_settings.h"
#include "platform/text.h"
#include "platform/ui.h"
#ifdef ALIASDUMP_TEST_DRIVER
#include "standin/driver/window_driver.h"
#endif

namespace {

std::vector<std::string> Arguments() {
    std::vector<std::string> args = platform::CommandLineArguments();
    if (!args.empty()) args.erase(args.begin());
    return args;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    auto options = aliasdump::ParseToolArgs(Arguments());
    if (!options) {
        MessageBoxW(nullptr, L"usage: aliasdump [--ini FILE] [--clicks N] [--shot FILE]",
                    L"aliasdump", MB_ICONERROR);
        return 2;
    }
#ifndef ALIASDUMP_TEST_DRIVER
    if (options->clicks_given || !options->shot.empty()) {
        MessageBoxW(nullptr, L"--clicks and --shot belong to the test build", L"aliasdump",
                    MB_ICONERROR);
        return 2;
    }
    try {
        auto form = platform::ui::MakeForm<aliasdump::AliasDumpWindow>(
            aliasdump::LoadToolSettings(options->ini));
        form->ShowModal();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "aliasdump: %s\n", e.what());
        platform::ui::CurrentUi().ShowError(e.what());
        return 1;
    }
#else
    std::unique_ptr<platform::ui::WindowDriver> user;
    try {
        auto form = platform::ui::MakeForm<aliasdump::AliasDumpWindow>(
            aliasdump::LoadToolSettings(options->ini));
        if (options->clicks_given || !options->shot.empty()) {
            std::string script;
            for (int k = 0; k < options->clicks; ++k) script += "click Button1;";
            if (!options->shot.empty()) script += "shot " + options->shot + ";";
            user = std::make_unique<platform::ui::WindowDriver>(script + "close");
        }
        form->ShowModal();
        int status = 0;
        if (user) {
            for (const auto& problem : user->Finish()) {
                std::fprintf(stderr, "aliasdump: %s\n", problem.c_str());
                status = 1;
            }
            for (const auto& line : form->memo.lines()) std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
        return status;
    } catch (const std::exception& e) {
        user.reset();
        std::fprintf(stderr, "aliasdump: %s\n", e.what());
        platform::ui::CurrentUi().ShowError(e.what());
        return 1;
    }
#endif
}
