#pragma once
// Paths, file names and addresses.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "plug/run/errors.h"

namespace plug {

// "." + delimiter + rest -> host folder + rest; other paths unchanged.
std::string ExpandPath(std::string_view path);
std::string AddUrlSlash(std::string_view url);
std::string SafeFileName(std::string_view name);
// The first four bytes of a file; throws FileIoError when it cannot be read or is shorter.
std::array<uint8_t, 4> ReadFileHead(std::string_view file_name);

}  // namespace plug
