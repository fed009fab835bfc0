#pragma once
// The import dialog's texts pl_fl2_0000 .. pl_fl2_0046 with their built-in
// Russian defaults; SetLang replaces them from the language file with
// plug::ReadLangTexts(file, ImportLangFamily()).
#include <string>
#include <string_view>
#include <vector>

#include "plug/config/host_config.h"

namespace plug::import {

inline constexpr size_t kImportTextCount = 47;

const std::vector<std::string_view>& ImportTextDefaults();
LangFamily ImportLangFamily();
// The defaults as a list of texts, indexed by their number.
std::vector<std::string> DefaultImportTexts();

}  // namespace plug::import
