/*
 * Builds the quoted pieces of SQL text: string literals, back-quoted names and integers. Literals
 * for a live session are escaped by the client library under that session's mode, while dump
 * literals use a fixed set of escapes and need no connection. Names, numbers and live-session
 * values that cannot be represented throw SqlValueError.
 */
#include "plug/catalogue/sql_escape.h"

#include <mysql.h>

#include "plug/catalogue/connection.h"

namespace plug::catalogue {

std::string SqlString(Connection& conn, std::string_view value) {
    MYSQL* m = conn.handle();
    std::string out;
    // The worst case is two bytes per input byte, plus two quotes and the NUL the library appends.
    // For a'b that is 9 bytes; the escaped text takes 4, the closing quote goes to index 5 and the
    // result is cut to 6.
    out.resize(value.size() * 2 + 3);
    out[0] = '\'';
    unsigned long n = mysql_real_escape_string(m, out.data() + 1, value.data(), value.size());
    if (n == static_cast<unsigned long>(-1))
        throw SqlValueError("the value cannot be escaped in the connection's character set");
    out[n + 1] = '\'';
    out.resize(n + 2);
    return out;
}

std::string SqlDumpString(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out += '\'';
    for (char c : value) {
        switch (c) {
            case '\0':
                out += "\\0";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\'':
                out += "\\'";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\x1a':
                out += "\\Z";
                break;
            default:
                out += c;
        }
    }
    out += '\'';
    return out;
}

std::string SqlIdent(std::string_view name) {
    if (name.empty()) throw SqlValueError("an empty name cannot be an identifier");
    if (name.find('\0') != std::string_view::npos)
        throw SqlValueError("a name with a NUL character cannot be an identifier");
    std::string out;
    out.reserve(name.size() + 2);
    out += '`';
    for (char c : name) {
        // A doubled back-quote stands for one inside the name: a`b becomes `a``b`.
        if (c == '`') out += '`';
        out += c;
    }
    out += '`';
    return out;
}

std::string SqlTable(std::string_view database, std::string_view table) {
    return SqlIdent(database) + "." + SqlIdent(table);
}

namespace {

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

// Checks the form, not the range: " -12 " and a number of 30 digits pass, while "", "-" and "1.5"
// do not.
bool IsSqlInt(std::string_view text) {
    std::string_view s = TrimBlanks(text);
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string SqlInt(std::string_view text) {
    if (!IsSqlInt(text)) throw SqlValueError("'" + std::string(text) + "' is not a number");
    return std::string(TrimBlanks(text));
}

std::string SqlInt(int64_t value) { return std::to_string(value); }

}  // namespace plug::catalogue
