#pragma once
// The tool's one window: a memo down the left side and a button that reads the
// alias table `libavtoraliase` of the configured database, resolves its chains
// as the import does and writes the resolved table to "111.sql" in the current
// folder, as a dump script that recreates `libavtoraliase`.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "plug/alias/dump.h"
#include "plug/catalogue/connection.h"

namespace aliasdump {

namespace ui = platform::ui;

// The file the tool writes, relative to the current folder.
inline constexpr const char* kOutputName = "111.sql";

// The layout of "111.sql": the import's alias dump for table `libavtoraliase`,
// with the source table's definition line and a plain INSERT.
plug::alias::AliasDumpLayout ToolAliasLayout();

// The locale's time separator.
std::string TimeSeparator();

// An elapsed time as the pattern "SS:ZZZ" shows it: the seconds within the
// minute (two digits), the separator, the milliseconds (three digits).
std::string FormatElapsed(std::chrono::milliseconds elapsed, const std::string& separator);

class AliasDumpWindow : public ui::Form {
  public:
    explicit AliasDumpWindow(plug::catalogue::ConnectionSettings settings);

    ui::Memo& memo;
    ui::Button& run_button;

    // Times ResolveAndWrite and adds the elapsed time to the memo. An error ends the
    // click where it happens and leaves the memo as it was; the view shows it.
    void RunClick();
    // Loads the alias table, resolves it, writes "111.sql" and adds the
    // counter line to the memo.
    void ResolveAndWrite();

  private:
    plug::catalogue::Connection conn_;
    std::vector<int32_t> bad_ids_;
    std::vector<int32_t> good_ids_;
};

}  // namespace aliasdump
