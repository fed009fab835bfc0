#pragma once
// Regular expressions (PCRE2) and the id range a replacement gives.
#include <optional>
#include <string>
#include <string_view>

#include "plug/run/errors.h"

namespace plug {

// Runs a replace-all of `pattern` over `subject` and returns the replacement
// text of the last match (nullopt when nothing matched); "\n" in `replacement`
// stands for group n. Throws RegexError for an invalid pattern.
std::optional<std::string> RegexReplace(std::string_view subject, std::string_view pattern,
                                        std::string_view replacement);
// Splits at the first character that is not an ASCII digit; both outputs are
// left as they were when every character is a digit. Always true.
bool SplitRange(std::string_view text, std::string& first, std::string& second);

}  // namespace plug
