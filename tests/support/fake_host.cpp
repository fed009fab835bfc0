/*
 * Sets the host's executable path in a test folder, writes the configuration before anything can
 * read it, and puts a headless view with one foreground window in place.
 */
#include "tests/support/fake_host.h"

#include <fstream>
#include <memory>

#include "platform/fs.h"

namespace testing_support {

namespace ui = platform::ui;

// view_ is declared before scope_, so the pointer is set when scope_ takes ownership of it.
FakeHost::FakeHost(const std::string& folder, std::optional<int> mysql_port)
    : view_(new ui::HeadlessUi), scope_(std::unique_ptr<ui::Ui>(view_)) {
    platform::OverrideHostExecutable(folder + "Shelvana.exe");
    if (mysql_port) {
        std::ofstream(folder + "Shelvana.ini", std::ios::binary)
            << "[MySQL]\r\nmysql_server=127.0.0.1\r\nmysql_port=" << *mysql_port << "\r\n";
    }
    view_->SetWindow(kWindow, {100, 50, 901, 651});
    view_->SetForeground(kWindow);
}

FakeHost::~FakeHost() { platform::OverrideHostExecutable(""); }

}  // namespace testing_support
