/*
 * Turns text into hexadecimal digits and back, shifting each UTF-16 unit down by a fixed offset on
 * the way out and up by it on the way in.
 */
#include "plug/misc/password.h"

#include <cstdint>
#include <cstdio>

#include "platform/text.h"

namespace plug {

std::string ScramblePass(std::string_view text) {
    std::string out;
    for (char16_t c : platform::Utf8ToUtf16(text)) {
        // For "A", 65 less 3 is 62, written as "3E".
        int32_t d = static_cast<int32_t>(c) - kScrambleOffset;
        char buf[16];
        if (d < 0)
            std::snprintf(buf, sizeof buf, "%08X", static_cast<uint32_t>(d));
        else
            std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(d));
        out += buf;
    }
    return out;
}

std::string UnscramblePass(std::string_view text) {
    // Empty or odd-length input gives an empty result instead of an error; the even length also
    // keeps text[i + 1] below in bounds.
    if (text.empty() || text.size() % 2 != 0) return {};
    auto hex = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw ConversionError("'" + std::string(text) + "' is not a valid hexadecimal value");
    };
    std::u16string out;
    for (size_t i = 0; i < text.size(); i += 2)
        out += static_cast<char16_t>(hex(text[i]) * 16 + hex(text[i + 1]) + kScrambleOffset);
    return platform::Utf16ToUtf8(out);
}

}  // namespace plug
