/*
 * Takes the time separator from the user's Windows locale.
 */
#include <windows.h>

#include "aliasdump/alias_form.h"
#include "platform/text.h"

namespace aliasdump {

std::string TimeSeparator() {
    wchar_t buf[8] = {};
    int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, buf, 8);
    // 0 means failure; 1 counts just the terminator, an empty separator.
    if (n <= 1) return ":";
    // The separator is one character.
    return platform::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buf), 1));
}

}  // namespace aliasdump
