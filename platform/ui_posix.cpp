// Without a window system the dialogs run on the headless view, set up from
// the environment (see ConfigureFromEnvironment).
#include "platform/ui_headless.h"

namespace platform::ui {

std::unique_ptr<Ui> MakePlatformUi() {
    auto ui = std::make_unique<HeadlessUi>();
    ConfigureFromEnvironment(*ui);
    return ui;
}

}  // namespace platform::ui
