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
#include <string>
#include <string_view>

#include "plug/catalogue/connection.h"

namespace aliasdump {

inline constexpr std::string_view kSettingsFileName = "aliasdump.ini";

// The settings file beside the running program.
std::string DefaultSettingsPath();

// Reads the settings from `ini_path` (a missing file gives the defaults).
plug::catalogue::ConnectionSettings LoadToolSettings(std::string_view ini_path);

}  // namespace aliasdump
