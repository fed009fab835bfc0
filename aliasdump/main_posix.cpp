// aliasdump without a window system: runs the button's job (once, or as many
// clicks as asked) on the headless view and prints the memo's lines. An error
// box goes to standard error; the exit code is 1 when any click failed.
//
//   aliasdump [--ini FILE] [--clicks N]
//
// (--shot, a picture of the window, needs the window.)
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "aliasdump/alias_form.h"
#include "aliasdump/tool_settings.h"
#include "platform/ui_headless.h"

int main(int argc, char** argv) {
    auto options = aliasdump::ParseToolArgs(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        std::fprintf(stderr, "%s\n", aliasdump::kUsage);
        return 2;
    }
    if (!options->shot.empty()) {
        std::fprintf(stderr, "aliasdump: --shot needs the window (Windows)\n");
        return 2;
    }
    try {
        auto headless = std::make_unique<platform::ui::HeadlessUi>();
        headless->echo = stderr;
        auto* view = headless.get();
        platform::ui::UiScope scope(std::move(headless));

        auto form = platform::ui::MakeForm<aliasdump::AliasDumpWindow>(
            aliasdump::LoadToolSettings(options->ini));
        for (int k = 0; k < options->clicks; ++k) view->Do(*form, "click Button1");
        for (const auto& line : form->memo.lines()) std::printf("%s\n", line.c_str());
        return view->message_boxes().empty() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "aliasdump: %s\n", e.what());
        return 1;
    }
}
