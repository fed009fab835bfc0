/*
 * Copies interface strings into ordinary ones and replaces output variables.
 */
#include "platform/bstr.h"

#include "platform/text.h"

namespace platform {

std::u16string BstrView(const char16_t* s) {
    if (!s) return {};
    return std::u16string(s, BstrLen(s));
}

std::string BstrToUtf8(const char16_t* s) { return Utf16ToUtf8(BstrView(s)); }

void BstrAssign(Bstr* var, std::u16string_view text) {
    if (!var) return;
    // The old string is freed last, so text may point into it.
    Bstr old = *var;
    *var = text.empty() ? nullptr : BstrAlloc(text);
    BstrFree(old);
}

void BstrAssignUtf8(Bstr* var, std::string_view utf8) { BstrAssign(var, Utf8ToUtf16(utf8)); }

}  // namespace platform
