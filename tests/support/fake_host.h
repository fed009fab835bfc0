#pragma once
// The host as the dialog tests see it: its executable (and so its configuration
// and language files) in a folder of the test's, optionally a configuration
// that points at the private MariaDB server, one host window, and the headless
// view as the current Ui. Everything is put back when the object goes.
#include <optional>
#include <string>

#include "platform/ui.h"
#include "platform/ui_headless.h"

namespace testing_support {

class FakeHost {
  public:
    static constexpr platform::ui::Handle kWindow = 0x600;

    // `folder` ends with a delimiter. With `mysql_port`, writes the host's
    // configuration file naming 127.0.0.1 at that port.
    explicit FakeHost(const std::string& folder, std::optional<int> mysql_port = std::nullopt);
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    platform::ui::HeadlessUi& view() { return *view_; }

  private:
    platform::ui::HeadlessUi* view_;  // owned by scope_
    platform::ui::UiScope scope_;
};

}  // namespace testing_support
