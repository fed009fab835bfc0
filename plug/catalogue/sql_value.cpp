/*
 * Checks two kinds of text from a SQL file against fixed rules: the spelling of a number and the
 * name of a character set. Both are pure functions that return false for empty input.
 */
#include "plug/catalogue/sql_value.h"

#include "platform/text.h"

namespace plug::catalogue {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsNumberLiteral(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && IsDigit(s[i]);) ++i, ++digits;
    // Digits on either side of the point count together, so "5." and ".5" pass, while "." and
    // "-.e3" stop here.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < s.size() && IsDigit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    // Trailing bytes, even a blank, make the text no number.
    return i == s.size();
}

bool IsSafeCharset(std::string_view name) {
    for (const std::string_view c :
         {"utf8", "utf8mb3", "utf8mb4", "latin1", "cp1251", "cp866", "koi8r", "ascii", "binary"})
        if (platform::EqualsNoCase(c, name)) return true;
    return false;
}

}  // namespace plug::catalogue
