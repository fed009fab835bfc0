#pragma once
// The scrambling of the passwords the settings file keeps.
#include <string>
#include <string_view>

#include "plug/run/errors.h"

namespace plug {

// The offset ScramblePass subtracts and UnscramblePass adds back.
constexpr int kScrambleOffset = 3;

std::string ScramblePass(std::string_view text);
// Throws ConversionError for a pair that is not hexadecimal.
std::string UnscramblePass(std::string_view text);

}  // namespace plug
