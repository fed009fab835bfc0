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
#include "plug/catalogue/connection.h"
#include "plug/alias/dump.h"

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

class TForm1 : public ui::Form {
  public:
    explicit TForm1(plug::catalogue::ConnectionSettings settings);

    ui::Memo& Memo1;
    ui::Button& Button1;

    // Times preparedata and adds the elapsed time to Memo1. An error ends the
    // click where it happens and leaves Memo1 as it was; the view shows it.
    void Button1Click();
    // Loads the alias table, resolves it, writes "111.sql" and adds the
    // counter line to Memo1.
    void preparedata();

  private:
    plug::catalogue::Connection conn_;
    std::vector<int32_t> BadId;
    std::vector<int32_t> GoodId;
};

}  // namespace aliasdump
