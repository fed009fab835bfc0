/*
 * Layers the connection settings, later sources overriding earlier ones: built-in defaults, then
 * the INI file, then the environment for the password. The command line is parsed separately and
 * yields the INI path that callers pass to the loader.
 */
#include "aliasdump/tool_settings.h"

#include <cstdlib>

#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/text.h"

namespace aliasdump {

namespace {
constexpr std::string_view kSection = "MySQL";
}

std::string DefaultSettingsPath() {
    return platform::HostFolder() + std::string(kSettingsFileName);
}

plug::catalogue::ConnectionSettings LoadToolSettings(std::string_view ini_path) {
    plug::catalogue::ConnectionSettings s;
    s.server = "127.0.0.1";
    s.port = 3306;
    s.database = "Tomarium";
    s.user = "root";
    s.password.clear();
    if (platform::FileExists(ini_path)) {
        platform::IniFile ini{std::string(ini_path)};
        s.server = ini.ReadString(kSection, "server", s.server);
        s.port = ini.ReadInteger(kSection, "port", s.port);
        s.database = ini.ReadString(kSection, "database", s.database);
        s.user = ini.ReadString(kSection, "user", s.user);
        s.password = ini.ReadString(kSection, "password", s.password);
    }
    // Just a null result is skipped, so a variable present but empty still replaces the file's
    // password.
    if (const char* p = std::getenv("ALIASDUMP_PASSWORD")) s.password = p;
    return s;
}

std::optional<ToolOptions> ParseToolArgs(const std::vector<std::string>& args) {
    ToolOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        // A flag in last place has no value, fails the bound check and falls through to the
        // refusal.
        if (args[i] == "--ini" && i + 1 < args.size()) {
            o.ini = args[++i];
        } else if (args[i] == "--clicks" && i + 1 < args.size()) {
            auto n = platform::ParseInteger(args[++i]);
            if (!n || *n < 0 || *n > 999999) return std::nullopt;
            o.clicks = static_cast<int>(*n);
            // Tells an explicit "--clicks 1" from the default 1.
            o.clicks_given = true;
        } else if (args[i] == "--shot" && i + 1 < args.size() && !args[i + 1].empty()) {
            o.shot = args[++i];
        } else {
            return std::nullopt;
        }
    }
    return o;
}

}  // namespace aliasdump
