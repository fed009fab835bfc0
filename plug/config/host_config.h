#pragma once
// The host's configuration file (beside the host executable, extension ".ini")
// and the language file it names. Both are read only; nothing is cached, so an
// edit takes effect with the next dialog.
#include <string>
#include <string_view>
#include <vector>

#include "plug/catalogue/connection_settings.h"

namespace plug {

// The host executable's full path with its extension replaced by ".ini".
std::string HostConfigPath();
// `lang` of section `main`, "Russian" by default.
std::string ReadLanguageName();
// Host folder + language + ".lng" (it need not exist).
std::string LanguageFilePath();
// The MySQL server of section "MySQL" (the password stored in plain text by the
// host), with `database` as the default database.
catalogue::ConnectionSettings ReadMySqlSettings(std::string database = {});

// One dialog's texts: keys `prefix` + four-digit number from 0, with the
// built-in Russian defaults in key order.
struct LangFamily {
    std::string_view prefix;  // for example "pl_fl3_"
    const std::vector<std::string_view>& defaults;
};

// The language-file mechanism every dialog's SetLang uses: decode the file as
// code page 1251, read `codepage` of "Custom Resource Strings" (default 1251),
// decode again with it and read each key of the family with its default. A
// missing file, section or key keeps the default; an empty value replaces it
// with the empty text. A value is taken as written (quotes around it kept). A code page the system
// does not know reads as 1251.
std::vector<std::string> ReadLangTexts(std::string_view lang_file, const LangFamily& family);
// The key of text number i of a family ("pl_fl3_0007").
std::string LangKey(std::string_view prefix, size_t i);

constexpr std::string_view kLangSection = "Custom Resource Strings";

}  // namespace plug
