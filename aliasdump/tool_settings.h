#pragma once
// Where aliasdump finds its database. The settings are read from an INI file
// beside the program (aliasdump.ini), section [MySQL]:
//
//   server=127.0.0.1   port=3306   database=Tomarium   user=root   password=
//
// Every key is optional and defaults to the value shown; with no file at all
// the tool reads the local server's database Tomarium as user root without a
// password. The environment variable ALIASDUMP_PASSWORD, when set, gives the
// password instead of the file, so that it need not be written down.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plug/catalogue/connection.h"

namespace aliasdump {

inline constexpr std::string_view kSettingsFileName = "aliasdump.ini";

// The settings file beside the running program.
std::string DefaultSettingsPath();

// Reads the settings from `ini_path` (a missing file gives the defaults).
plug::catalogue::ConnectionSettings LoadToolSettings(std::string_view ini_path);

// The command line: [--ini FILE] [--clicks N] [--shot FILE]. The settings file
// defaults to the one beside the program; the clicks (run without a display) to
// one. In the window (Windows), --clicks has a helper thread click the button
// that many times and close the window (tests), and --shot has it save a PNG
// picture of the window before closing it.
struct ToolOptions {
    std::string ini = DefaultSettingsPath();
    int clicks = 1;
    bool clicks_given = false;
    std::string shot;
};
// nullopt for a command line it does not understand.
std::optional<ToolOptions> ParseToolArgs(const std::vector<std::string>& args);
inline constexpr const char* kUsage = "usage: aliasdump [--ini FILE] [--clicks N] [--shot FILE]";

}  // namespace aliasdump
