/*
 * Derives the host's INI and language-file paths from the running executable and reads settings
 * and dialog texts through them. Each reader opens the file afresh and shares no state with the
 * others. ReadLangTexts returns one text per default, in the same order, so callers can index the
 * result by key number.
 */
#include "plug/config/host_config.h"

#include <cstdio>

#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/text.h"

namespace plug {

std::string HostConfigPath() {
    std::string exe = platform::HostExecutable();
    std::string ext = platform::ExtractFileExt(exe);
    // Cutting by the extension's length keeps folder and name: "C:\App\host.exe" gives
    // "C:\App\host.ini".
    return exe.substr(0, exe.size() - ext.size()) + ".ini";
}

std::string ReadLanguageName() {
    platform::IniFile ini(HostConfigPath());
    return ini.ReadString("main", "lang", "Russian");
}

std::string LanguageFilePath() { return platform::HostFolder() + ReadLanguageName() + ".lng"; }

catalogue::ConnectionSettings ReadMySqlSettings(std::string database) {
    platform::IniFile ini(HostConfigPath());
    catalogue::ConnectionSettings s;
    s.database = std::move(database);
    // The fallbacks are the struct's own initial values, so an absent key leaves its field
    // unchanged.
    s.server = ini.ReadString("MySQL", "mysql_server", s.server);
    s.port = ini.ReadInteger("MySQL", "mysql_port", s.port);
    s.user = ini.ReadString("MySQL", "mysql_username", s.user);
    s.password = ini.ReadString("MySQL", "mysql_password", s.password);
    return s;
}

std::string LangKey(std::string_view prefix, size_t i) {
    char num[16];
    // The width is a minimum: 7 gives "0007", 12345 stays "12345".
    std::snprintf(num, sizeof num, "%04zu", i);
    return std::string(prefix) + num;
}

std::vector<std::string> ReadLangTexts(std::string_view lang_file, const LangFamily& family) {
    auto first = platform::ReadIniWithCodePage(lang_file, platform::kCodePage1251);
    // The mask keeps the low 16 bits, so 66787 becomes 1251.
    unsigned cp = static_cast<unsigned>(
        first.ReadInteger(kLangSection, "codepage", platform::kCodePage1251) & 0xFFFF);
    if (!platform::IsKnownCodePage(cp)) cp = platform::kCodePage1251;
    auto doc = cp == platform::kCodePage1251 ? std::move(first)
                                             : platform::ReadIniWithCodePage(lang_file, cp);
    std::vector<std::string> texts;
    texts.reserve(family.defaults.size());
    for (size_t i = 0; i < family.defaults.size(); ++i)
        texts.push_back(doc.ReadRaw(kLangSection, LangKey(family.prefix, i), family.defaults[i]));
    return texts;
}

}  // namespace plug
