#pragma once
// The lexical rules of MySQL script text that decide what is a statement's
// text and where it ends: quotes ('...', "...", `...`), comments ("-- ", "#",
// "/* */"), conditional comments (/*!NNNNN ... */, /*M!NNNNNN ... */) and the
// DELIMITER command. StatementReader splits scripts with them as it streams
// through its buffer; the backup reader tokenizes each statement with them.
//
// The functions look at a byte range [p, end) and never read past it. Where a
// decision needs a byte the range does not hold (a backslash or "*" as its
// last byte), they stop there and say so: a streaming caller reads on and asks
// again, one that holds the whole text knows the text ends there.
#include <cstddef>
#include <cstring>
#include <string_view>

namespace plug::catalogue::sql {

inline bool IsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// What the bytes at a position open.
enum class Opener : unsigned char {
    kNone,
    kQuote,         // ', " or `
    kLineComment,   // "#", or "--" before a space, a control character or the end
    kBlockComment,  // "/*" that is no conditional comment
    kConditional,   // "/*!" or "/*M!": its text belongs to the statement
};

struct Opening {
    Opener what = Opener::kNone;
    size_t length = 0;  // the opening bytes: 1, 2, 3 ("/*!") or 4 ("/*M!")
};

// Bytes enough to tell what opens at a position, and the first bytes of every
// opener: elsewhere OpenerAt says kNone.
constexpr size_t kOpenerBytes = 4;
constexpr std::string_view kOpenerStarts = "'\"`#-/";

// What opens at p, which holds n bytes: at least kOpenerBytes, or all up to the
// end of the text.
inline Opening OpenerAt(const char* p, size_t n) {
    if (n == 0) return {};
    switch (p[0]) {
        case '\'':
        case '"':
        case '`':
            return {Opener::kQuote, 1};
        case '#':
            return {Opener::kLineComment, 1};
        case '-':
            if (n >= 2 && p[1] == '-' && (n == 2 || static_cast<unsigned char>(p[2]) <= ' '))
                return {Opener::kLineComment, 2};
            return {};
        case '/':
            if (n < 2 || p[1] != '*') return {};
            if (n >= 3 && p[2] == '!') return {Opener::kConditional, 3};
            if (n >= 4 && p[2] == 'M' && p[3] == '!') return {Opener::kConditional, 4};
            return {Opener::kBlockComment, 2};
        default:
            return {};
    }
}

// Where a scan stopped: past the closing bytes (closed), or before them.
struct Scan {
    const char* p;
    bool closed;
};

// From just after an opening quote to just past its closing one. A backslash
// escapes the next byte when `backslash_escapes` is set and the quote is not a
// back-quote. Not closed: p is `end`, or a backslash that is the last byte. A
// doubled quote closes the quote here; the next one opens another.
inline Scan ScanQuoted(const char* p, const char* end, char quote, bool backslash_escapes) {
    const char* close = static_cast<const char*>(std::memchr(p, quote, end - p));
    if (!backslash_escapes || quote == '`') return close ? Scan{close + 1, true} : Scan{end, false};
    for (;;) {
        const char* upto = close ? close : end;
        const char* bs = static_cast<const char*>(std::memchr(p, '\\', upto - p));
        if (!bs) return close ? Scan{close + 1, true} : Scan{end, false};
        if (end - bs < 2) return {bs, false};
        p = bs + 2;  // the escaped byte, a quote perhaps
        if (close && close < p) close = static_cast<const char*>(std::memchr(p, quote, end - p));
    }
}

// From inside a block comment (or past its "/*") to just past the "*/" that
// closes it. Not closed: p is `end`, or a "*" that is the last byte.
Scan ScanBlockComment(const char* p, const char* end);

// From inside a line comment to its line end ("\n", not passed), or `end`.
Scan ScanLineComment(const char* p, const char* end);

// Whether "*/" at p (n bytes) closes an open conditional comment.
inline bool ClosesConditional(const char* p, size_t n) {
    return n >= 2 && p[0] == '*' && p[1] == '/';
}

// The command "DELIMITER xyz" on a line of its own, between statements.
constexpr std::string_view kDelimiterWord = "delimiter";
// Bytes enough to see whether a DELIMITER line starts at a position.
constexpr size_t kDelimiterWordBytes = kDelimiterWord.size() + 1;

// Whether p (n bytes) starts with the word (in any case) and a blank.
bool StartsDelimiterCommand(const char* p, size_t n);

struct DelimiterCommand {
    std::string_view delimiter;  // empty when the line names none
    const char* next;            // the start of the next line, or `end`
};
// Reads the command's line from p, which StartsDelimiterCommand accepted;
// [p, end) holds the line's end, or as much of it as is read.
DelimiterCommand ReadDelimiterCommand(const char* p, const char* end);

}  // namespace plug::catalogue::sql
