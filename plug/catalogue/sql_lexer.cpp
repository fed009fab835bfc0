/*
 * Finds where comments end and takes DELIMITER lines apart in forward passes over the caller's
 * bytes; the results point into that range and no state is kept between calls.
 */
#include "plug/catalogue/sql_lexer.h"

#include <cstring>

#include "platform/text.h"

namespace plug::catalogue::sql {

Scan ScanBlockComment(const char* p, const char* end) {
    while (p < end) {
        const char* star = static_cast<const char*>(std::memchr(p, '*', end - p));
        if (!star) return {end, false};
        if (end - star < 2) return {star, false};
        if (star[1] == '/') return {star + 2, true};
        p = star + 1;
    }
    return {end, false};
}

Scan ScanLineComment(const char* p, const char* end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
    return nl ? Scan{nl, true} : Scan{end, false};
}

bool StartsDelimiterCommand(const char* p, size_t n) {
    return n >= kDelimiterWordBytes &&
           platform::EqualsNoCase(std::string_view(p, kDelimiterWord.size()), kDelimiterWord) &&
           IsBlank(static_cast<unsigned char>(p[kDelimiterWord.size()]));
}

DelimiterCommand ReadDelimiterCommand(const char* p, const char* end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* line_end = nl ? nl : end;
    const char* q = p + kDelimiterWord.size();
    while (q < line_end && IsBlank(static_cast<unsigned char>(*q))) ++q;
    const char* r = q;
    while (r < line_end && !IsBlank(static_cast<unsigned char>(*r))) ++r;
    // "DELIMITER $$ x" yields "$$": the rest of the line is dropped, and a "\r" counts as a blank.
    return {std::string_view(q, r - q), nl ? nl + 1 : end};
}

}  // namespace plug::catalogue::sql
