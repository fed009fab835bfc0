// aliasdump without a window system: runs the button's job (once, or as many
// clicks as asked) on the headless view and prints the memo's lines. An error
// box goes to standard error; the exit code is 1 when any click failed.
//
//   aliasdump [--ini FILE] [--clicks N]
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "aliasdump/alias_form.h"
#include "aliasdump/tool_settings.h"
#include "platform/ui_headless.h"

namespace {

int Usage() {
    std::fputs("usage: aliasdump [--ini FILE] [--clicks N]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string ini = aliasdump::DefaultSettingsPath();
    int clicks = 1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--ini" && i + 1 < argc) {
            ini = argv[++i];
        } else if (a == "--clicks" && i + 1 < argc) {
            char* end = nullptr;
            long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 0 || n > 1000000) return Usage();
            clicks = static_cast<int>(n);
        } else {
            return Usage();
        }
    }
    try {
        auto headless = std::make_unique<platform::ui::HeadlessUi>();
        headless->echo = stderr;
        auto* view = headless.get();
        platform::ui::UiScope scope(std::move(headless));

        auto form = platform::ui::MakeForm<aliasdump::TForm1>(aliasdump::LoadToolSettings(ini));
        for (int k = 0; k < clicks; ++k) platform::ui::RunEvent([&] { form->Button1.Click(); });
        for (const auto& line : form->Memo1.lines()) std::printf("%s\n", line.c_str());
        return view->message_boxes().empty() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "aliasdump: %s\n", e.what());
        return 1;
    }
}
