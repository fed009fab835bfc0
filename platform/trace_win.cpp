/*
 * Hands debug text, converted from UTF-8 to wide characters, to OutputDebugStringW.
 */
#include <windows.h>

#include <string>

#include "platform/text.h"

namespace platform {

void WriteDebugOutput(const std::string& line) { OutputDebugStringW(Utf8ToWide(line).c_str()); }

}  // namespace platform
