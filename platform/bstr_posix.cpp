/*
 * Implements the OLE string allocator on malloc, and the platform wrappers on top of it. A block
 * holds a 4-byte length, the characters and a closing zero; callers get a pointer to the
 * characters, so freeing and measuring step back 4 bytes.
 */
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/bstr.h"

#define PLUG_API extern "C" __attribute__((visibility("default")))

PLUG_API char16_t* SysAllocStringLen(const char16_t* text, uint32_t length) {
    // Keeps the byte count and the 6 extra bytes within 32 bits: at most 2147483643 characters, or
    // 4294967286 bytes.
    if (length > (std::numeric_limits<uint32_t>::max() - 8) / 2) return nullptr;
    size_t bytes = static_cast<size_t>(length) * 2;
    auto* block = static_cast<unsigned char*>(std::malloc(4 + bytes + 2));
    if (!block) return nullptr;
    uint32_t byte_len = static_cast<uint32_t>(bytes);
    std::memcpy(block, &byte_len, 4);
    auto* chars = reinterpret_cast<char16_t*>(block + 4);
    // Null text gives a zeroed string of the asked length.
    if (text)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[length] = 0;
    return chars;
}

PLUG_API char16_t* SysAllocString(const char16_t* text) {
    if (!text) return nullptr;
    // Stops at the first zero, whereas SysAllocStringLen keeps zeros inside the text.
    uint32_t n = 0;
    while (text[n]) ++n;
    return SysAllocStringLen(text, n);
}

PLUG_API void SysFreeString(char16_t* s) {
    if (s) std::free(reinterpret_cast<unsigned char*>(s) - 4);
}

PLUG_API uint32_t SysStringByteLen(const char16_t* s) {
    if (!s) return 0;
    uint32_t n;
    std::memcpy(&n, reinterpret_cast<const unsigned char*>(s) - 4, 4);
    return n;
}

PLUG_API uint32_t SysStringLen(const char16_t* s) { return SysStringByteLen(s) / 2; }

namespace platform {

Bstr BstrAlloc(std::u16string_view text) {
    return SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
}
void BstrFree(Bstr s) { SysFreeString(s); }
uint32_t BstrLen(const char16_t* s) { return SysStringLen(s); }

}  // namespace platform
