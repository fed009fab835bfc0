#pragma once
// A literal value of a row, read from a SQL file as data (never as statement
// text): what a dump's INSERT value lists hold. The dump reader produces
// rows of them; the row loader writes them into a table with statements of
// its own.
//
//   SqlRow row;
//   while (supply.Next(row)) for (const SqlValue& v : row) ... v.kind, v.bytes ...
#include <string>
#include <string_view>
#include <vector>

namespace plug::catalogue {

struct SqlValue {
    enum class Kind : unsigned char {
        kNull,    // NULL
        kNumber,  // a number as written: [+-]digits[.digits][e[+-]digits], or .digits
        kString,  // a quoted string: `bytes` holds its bytes, escapes resolved
        kHex,     // X'..' or 0x..: `bytes` holds the bytes it stands for
        kBits,    // b'..' or 0b..: `bytes` holds the digits, '0' and '1' only
    };
    Kind kind = Kind::kNull;
    std::string bytes;
    // kString: the character set its bytes are in, lower case: the file's
    // reading character set, or the one a _charset introducer names
    // ("binary" for _binary).
    std::string charset;
};

using SqlRow = std::vector<SqlValue>;

// Whether `text` is a number literal as the server's lexer reads one:
// [+-]digits[.[digits]][e[+-]digits] or [+-].digits[e[+-]digits].
bool IsNumberLiteral(std::string_view text);

// The character sets the bytes of a SQL file are read and loaded in (the
// name without regard to case): a quote, a backslash, a tab or a line feed is
// never part of a multi-byte character in them, so that neither a string's
// end nor our escapes can hide inside one.
bool IsSafeCharset(std::string_view name);

}  // namespace plug::catalogue
