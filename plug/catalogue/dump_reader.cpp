#include "plug/catalogue/dump_reader.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>

#include "platform/text.h"
#include "plug/catalogue/sql_escape.h"

namespace plug::catalogue {

namespace {

constexpr size_t kChunk = 1 << 20;          // bytes read at a time
constexpr size_t kMaxValue = 64u << 20;     // the longest one value may be
constexpr size_t kMaxStatement = 4u << 20;  // the longest statement other than an INSERT
constexpr size_t kMaxTokens = 1u << 16;     // tokens of such a statement
constexpr size_t kDetailBytes = 80;         // of a text quoted in a refusal

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(int c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsWordByte(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_' || c == '$' ||
           c >= 0x80;
}
bool IsBlankByte(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
int HexValue(int c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

std::string Upper(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return u;
}

std::string Shorten(std::string_view s) {
    std::string out(s.substr(0, kDetailBytes));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return out;
}

enum class Tok { kEnd, kWord, kIdent, kString, kNumber, kHex, kBits, kPunct };

struct Token {
    Tok kind = Tok::kEnd;
    std::string text;  // a word or number as written; a name's or string's bytes, decoded
    uint64_t line = 0;
    bool Is(std::string_view w) const {
        return kind == Tok::kWord && platform::EqualsNoCase(text, w);
    }
    bool IsPunct(char c) const { return kind == Tok::kPunct && text.size() == 1 && text[0] == c; }
};

// A name as we write it: back-quoted, back-quotes doubled.
std::string Quoted(std::string_view name) { return SqlIdent(name); }

// A string literal as we write it: in single quotes, with backslash escapes
// (the loader's session always reads them, and never ANSI_QUOTES).
std::string StringLiteral(std::string_view bytes) { return SqlDumpString(bytes); }

// The sql_mode words, and what each does to reading and storing the rows.
enum class ModeUse { kReading, kStore, kNone };
const std::map<std::string, ModeUse>& SqlModes() {
    static const std::map<std::string, ModeUse> modes = {
        {"ANSI_QUOTES", ModeUse::kReading},
        {"NO_BACKSLASH_ESCAPES", ModeUse::kReading},
        {"NO_AUTO_VALUE_ON_ZERO", ModeUse::kStore},
        {"STRICT_TRANS_TABLES", ModeUse::kStore},
        {"STRICT_ALL_TABLES", ModeUse::kStore},
        {"NO_ZERO_IN_DATE", ModeUse::kStore},
        {"NO_ZERO_DATE", ModeUse::kStore},
        {"ALLOW_INVALID_DATES", ModeUse::kStore},
        {"ERROR_FOR_DIVISION_BY_ZERO", ModeUse::kStore},
        {"NO_ENGINE_SUBSTITUTION", ModeUse::kStore},
        {"PAD_CHAR_TO_FULL_LENGTH", ModeUse::kStore},
        {"EMPTY_STRING_IS_NULL", ModeUse::kStore},
        {"TIME_ROUND_FRACTIONAL", ModeUse::kStore},
        {"TIME_TRUNCATE_FRACTIONAL", ModeUse::kStore},
        {"REAL_AS_FLOAT", ModeUse::kNone},
        {"PIPES_AS_CONCAT", ModeUse::kNone},
        {"IGNORE_SPACE", ModeUse::kNone},
        {"IGNORE_BAD_TABLE_OPTIONS", ModeUse::kNone},
        {"ONLY_FULL_GROUP_BY", ModeUse::kNone},
        {"NO_UNSIGNED_SUBTRACTION", ModeUse::kNone},
        {"NO_DIR_IN_CREATE", ModeUse::kNone},
        {"NO_KEY_OPTIONS", ModeUse::kNone},
        {"NO_TABLE_OPTIONS", ModeUse::kNone},
        {"NO_FIELD_OPTIONS", ModeUse::kNone},
        {"NO_AUTO_CREATE_USER", ModeUse::kNone},
        {"HIGH_NOT_PRECEDENCE", ModeUse::kNone},
        {"SIMULTANEOUS_ASSIGNMENT", ModeUse::kNone},
        {"POSTGRESQL", ModeUse::kNone},
        {"ORACLE", ModeUse::kNone},
        {"MSSQL", ModeUse::kNone},
        {"DB2", ModeUse::kNone},
        {"MAXDB", ModeUse::kNone},
        {"MYSQL323", ModeUse::kNone},
        {"MYSQL40", ModeUse::kNone},
    };
    return modes;
}

// Composite modes: the words they stand for.
std::vector<std::string> ExpandMode(const std::string& word) {
    if (word == "ANSI") return {"REAL_AS_FLOAT", "PIPES_AS_CONCAT", "ANSI_QUOTES", "IGNORE_SPACE"};
    if (word == "TRADITIONAL")
        return {"STRICT_TRANS_TABLES", "STRICT_ALL_TABLES",          "NO_ZERO_IN_DATE",
                "NO_ZERO_DATE",        "ERROR_FOR_DIVISION_BY_ZERO", "NO_ENGINE_SUBSTITUTION"};
    if (word == "POSTGRESQL" || word == "ORACLE" || word == "MSSQL" || word == "DB2" ||
        word == "MAXDB")
        return {word, "PIPES_AS_CONCAT", "ANSI_QUOTES", "IGNORE_SPACE"};
    return {word};
}

// The column types a dump's table may have, and how each takes a value.
struct TypeInfo {
    std::string_view name;
    ColumnClass cls;
    bool args;  // takes (n) or (n,m)
    bool list;  // takes ('a','b',...)
};
constexpr TypeInfo kTypes[] = {
    {"tinyint", ColumnClass::kNumber, true, false},
    {"smallint", ColumnClass::kNumber, true, false},
    {"mediumint", ColumnClass::kNumber, true, false},
    {"int", ColumnClass::kNumber, true, false},
    {"integer", ColumnClass::kNumber, true, false},
    {"bigint", ColumnClass::kNumber, true, false},
    {"decimal", ColumnClass::kNumber, true, false},
    {"numeric", ColumnClass::kNumber, true, false},
    {"dec", ColumnClass::kNumber, true, false},
    {"fixed", ColumnClass::kNumber, true, false},
    {"float", ColumnClass::kNumber, true, false},
    {"double", ColumnClass::kNumber, true, false},
    {"real", ColumnClass::kNumber, true, false},
    {"bool", ColumnClass::kNumber, false, false},
    {"boolean", ColumnClass::kNumber, false, false},
    {"bit", ColumnClass::kBit, true, false},
    {"char", ColumnClass::kText, true, false},
    {"varchar", ColumnClass::kText, true, false},
    {"tinytext", ColumnClass::kText, false, false},
    {"text", ColumnClass::kText, true, false},
    {"mediumtext", ColumnClass::kText, false, false},
    {"longtext", ColumnClass::kText, false, false},
    {"json", ColumnClass::kText, false, false},
    {"enum", ColumnClass::kText, false, true},
    {"set", ColumnClass::kText, false, true},
    {"binary", ColumnClass::kBinary, true, false},
    {"varbinary", ColumnClass::kBinary, true, false},
    {"tinyblob", ColumnClass::kBinary, false, false},
    {"blob", ColumnClass::kBinary, true, false},
    {"mediumblob", ColumnClass::kBinary, false, false},
    {"longblob", ColumnClass::kBinary, false, false},
    {"date", ColumnClass::kTemporal, false, false},
    {"time", ColumnClass::kTemporal, true, false},
    {"datetime", ColumnClass::kTemporal, true, false},
    {"timestamp", ColumnClass::kTemporal, true, false},
    {"year", ColumnClass::kTemporal, true, false},
};

const TypeInfo* FindType(std::string_view word) {
    for (const TypeInfo& t : kTypes)
        if (platform::EqualsNoCase(t.name, word)) return &t;
    return nullptr;
}

// The functions a DEFAULT or ON UPDATE may name: the current time.
bool IsNowWord(const Token& t) {
    return t.Is("CURRENT_TIMESTAMP") || t.Is("NOW") || t.Is("LOCALTIMESTAMP") || t.Is("LOCALTIME");
}

// A name of a character set or collation: letters, digits and "_".
bool IsPlainName(std::string_view s) {
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!(IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'))
            return false;
    return true;
}

}  // namespace

std::optional<size_t> TableDef::Column(std::string_view n) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (platform::EqualsNoCase(columns[i].name, n)) return i;
    return std::nullopt;
}

std::string ColumnDef::Sql() const {
    std::string s = Quoted(name) + " " + type;
    if (!args.empty()) {
        s += "(";
        for (size_t i = 0; i < args.size(); ++i) s += (i ? "," : "") + args[i];
        s += ")";
    }
    for (const std::string& a : attributes) s += " " + a;
    return s;
}

std::string TableDef::Sql(std::string_view database) const {
    std::string s = "CREATE TABLE " + Quoted(database) + "." + Quoted(name) + " (";
    bool first = true;
    auto sep = [&] {
        s += first ? "\n  " : ",\n  ";
        first = false;
    };
    for (const ColumnDef& c : columns) sep(), s += c.Sql();
    for (const std::string& k : keys) sep(), s += k;
    s += "\n)";
    if (!engine.empty()) s += " ENGINE=" + engine;
    for (const std::string& o : options) s += " " + o;
    return s;
}

class DumpReader::Impl {
  public:
    Impl(ByteSource& src, std::string table, DumpReaderOptions o)
        : src_(src), table_name_(std::move(table)), options_(o), total_(src.Size()) {
        buf_.resize(kChunk);
    }

    DumpEvent Next() {
        if (!started_) Start();
        if (pending_rows_) {
            pending_rows_ = false;
            rows_ = next_rows_;
            in_rows_ = true;
            return DumpEvent::kRows;
        }
        if (in_rows_) {
            // The caller left rows unread: read past them.
            SqlRow skip;
            while (NextRow(skip)) {
            }
            if (pending_rows_) return Next();
        }
        for (;;) {
            Token t = Take();
            if (t.kind == Tok::kEnd) return AtEnd();
            if (t.IsPunct(';')) continue;
            statement_line_ = t.line;
            completed_ = false;
            if (t.Is("INSERT") || t.Is("REPLACE")) {
                ReadInsertHead(t, rows_);
                if (!table_) Refuse(DumpRefusal::kNoDefinition, "");
                in_rows_ = true;
                statements_seen_ = true;
                return DumpEvent::kRows;
            }
            std::vector<Token> st = Gather(std::move(t));
            const bool was_set = st[0].Is("SET");
            if (!was_set) statements_seen_ = true;
            const std::optional<DumpEvent> e = Statement(st);
            if (e) return *e;
        }
    }

    bool NextRow(SqlRow& row) {
        if (!in_rows_) return false;
        Token t = Take();
        if (t.kind == Tok::kEnd) CutShort("");
        if (!t.IsPunct('(')) Refuse(DumpRefusal::kValue, t.text);
        const size_t n = rows_.columns.size();
        if (row.size() != n) row.resize(n);
        size_t i = 0;
        for (;;) {
            if (i >= n) Refuse(DumpRefusal::kColumnCount, "");
            Value(row[i++]);
            Token sep = Take();
            if (sep.kind == Tok::kEnd) CutShort("");
            if (sep.IsPunct(')')) break;
            if (!sep.IsPunct(',')) Refuse(DumpRefusal::kValue, sep.text);
        }
        if (i != n) Refuse(DumpRefusal::kColumnCount, "");
        Token after = Take();
        if (after.IsPunct(',')) return true;
        if (after.kind == Tok::kEnd) Refuse(DumpRefusal::kCutShort, "");
        if (!after.IsPunct(';')) Refuse(DumpRefusal::kValue, after.text);
        // The statement is over; the next may go on with the same rows.
        in_rows_ = false;
        for (;;) {
            Token next = Take();
            if (next.IsPunct(';')) continue;
            if (next.Is("INSERT") || next.Is("REPLACE")) {
                statement_line_ = next.line;
                completed_ = false;
                ReadInsertHead(next, next_rows_);
                if (next_rows_.duplicates == rows_.duplicates &&
                    next_rows_.columns == rows_.columns) {
                    in_rows_ = true;
                    return true;
                }
                pending_rows_ = true;
                return true;
            }
            Push(std::move(next));
            return true;
        }
    }

    const TableDef& table() const {
        static const TableDef none;
        return table_ ? *table_ : none;
    }
    const DumpRows& rows() const { return rows_; }
    const DumpSession& session() const { return session_; }
    uint64_t line() const { return statement_line_; }
    int Percent() const {
        if (total_ == 0) return 100;
        return static_cast<int>(std::min<uint64_t>(100, (base_ + pos_) * 100 / total_));
    }

  private:
    // --- bytes ---------------------------------------------------------------

    // Makes at least `n` bytes from pos_ available, as far as the file has them.
    bool Have(size_t n) {
        while (end_ - pos_ < n) {
            if (eof_) return false;
            if (pos_ > 0) {
                std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
                base_ += pos_;
                end_ -= pos_;
                pos_ = 0;
            }
            if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
            const size_t got = src_.Read(buf_.data() + end_, buf_.size() - end_);
            if (got == 0) eof_ = true;
            end_ += got;
        }
        return true;
    }
    int At(size_t k) { return Have(k + 1) ? static_cast<unsigned char>(buf_[pos_ + k]) : -1; }
    void Skip(size_t n) {
        line_ +=
            static_cast<uint64_t>(std::count(buf_.data() + pos_, buf_.data() + pos_ + n, '\n'));
        pos_ += n;
    }

    [[noreturn]] void Refuse(DumpRefusal why, std::string_view detail) {
        throw DumpRefused(why, Shorten(detail), statement_line_ ? statement_line_ : line_);
    }
    [[noreturn]] void CutShort(std::string_view what) {
        throw DumpRefused(DumpRefusal::kCutShort, std::string(what),
                          statement_line_ ? statement_line_ : line_);
    }

    void Start() {
        started_ = true;
        if (At(0) == 0xEF && At(1) == 0xBB && At(2) == 0xBF) Skip(3);
    }

    // --- tokens --------------------------------------------------------------

    void Push(Token t) { pushed_.push_back(std::move(t)); }

    Token Take() {
        if (!pushed_.empty()) {
            Token t = std::move(pushed_.back());
            pushed_.pop_back();
            return t;
        }
        Token t;
        Lex(t);
        return t;
    }

    // Blanks, comments, and the bounds of conditional comments.
    void SkipBlanks() {
        for (;;) {
            int c = At(0);
            while (IsBlankByte(c)) {
                if (c == '\n') ++line_;
                ++pos_;
                c = At(0);
            }
            if (c == '#' || (c == '-' && At(1) == '-' && (At(2) <= ' '))) {
                LineComment();
            } else if (c == '/' && At(1) == '*') {
                BlockComment();
            } else if (in_cond_ && c == '*' && At(1) == '/') {
                Skip(2);
                in_cond_ = false;
            } else {
                return;
            }
        }
    }

    void LineComment() {
        std::string text;
        for (;;) {
            if (!Have(1)) break;
            const char* p = buf_.data() + pos_;
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', end_ - pos_));
            const size_t n = nl ? static_cast<size_t>(nl - p) : end_ - pos_;
            if (text.size() < 256) text.append(p, std::min<size_t>(n, 256 - text.size()));
            pos_ += n;
            if (nl) break;
        }
        if (!statements_seen_ &&
            (text.rfind("-- MySQL dump", 0) == 0 || text.rfind("-- MariaDB dump", 0) == 0))
            head_ = true;
        if (text.rfind("-- Dump completed", 0) == 0) completed_ = true;
    }

    void BlockComment() {
        // "/*!NNNNN" and "/*M!NNNNNN": the text is the statement's when the
        // server is of that version or later (a MariaDB one, for "M").
        size_t open = 2;
        bool conditional = false, mariadb_only = false;
        if (At(2) == '!') {
            conditional = true;
            open = 3;
        } else if (At(2) == 'M' && At(3) == '!') {
            conditional = mariadb_only = true;
            open = 4;
        }
        if (conditional) {
            size_t d = open;
            unsigned long version = 0;
            // Five digits after "!", six after "M!": what follows is text.
            while (IsDigit(At(d)) && d - open < (mariadb_only ? 6u : 5u))
                version = version * 10 + (At(d++) - '0');
            const bool runs = (!mariadb_only || options_.mariadb) &&
                              (d == open || version <= options_.server_version);
            if (runs) {
                if (in_cond_) Refuse(DumpRefusal::kSyntax, "/*!");
                in_cond_ = true;
                Skip(d);
                return;
            }
        }
        const uint64_t start = line_;
        Skip(2);
        for (;;) {
            if (!Have(2)) {
                statement_line_ = start;
                CutShort("/*");
            }
            const char* p = buf_.data() + pos_;
            const char* star = static_cast<const char*>(std::memchr(p, '*', end_ - pos_ - 1));
            if (!star) {
                Skip(end_ - pos_ - 1);
                continue;
            }
            Skip(static_cast<size_t>(star - p));
            if (At(1) == '/') {
                Skip(2);
                return;
            }
            Skip(1);
        }
    }

    void Lex(Token& t) {
        SkipBlanks();
        t.line = line_;
        t.text.clear();
        const int c = At(0);
        if (c < 0) {
            if (in_cond_) CutShort("/*!");
            t.kind = Tok::kEnd;
            return;
        }
        if (c == '\'' || (c == '"' && !session_.ansi_quotes)) {
            t.kind = Tok::kString;
            Quote(static_cast<char>(c), !session_.no_backslash_escapes, t.text);
        } else if (c == '`' || c == '"') {
            t.kind = Tok::kIdent;
            Quote(static_cast<char>(c), false, t.text);
        } else if ((c == 'x' || c == 'X') && At(1) == '\'') {
            Skip(1);
            std::string digits;
            Quote('\'', false, digits);
            if (digits.size() % 2) Refuse(DumpRefusal::kValue, "X'" + digits + "'");
            HexBytes(digits, 0, t.text);
            t.kind = Tok::kHex;
        } else if ((c == 'b' || c == 'B') && At(1) == '\'') {
            Skip(1);
            Quote('\'', false, t.text);
            for (char d : t.text)
                if (d != '0' && d != '1') Refuse(DumpRefusal::kValue, "b'" + t.text + "'");
            t.kind = Tok::kBits;
        } else if (c == '0' && (At(1) == 'x' || At(1) == 'b') &&
                   (At(1) == 'x' ? IsHexDigit(At(2)) : (At(2) == '0' || At(2) == '1'))) {
            const bool hex = At(1) == 'x';
            Skip(2);
            std::string digits;
            while (hex ? IsHexDigit(At(0)) : (At(0) == '0' || At(0) == '1')) {
                digits += static_cast<char>(At(0));
                Skip(1);
                if (digits.size() > kMaxValue) Refuse(DumpRefusal::kTooLong, "");
            }
            if (IsWordByte(At(0))) Refuse(DumpRefusal::kValue, digits);
            if (hex) {
                HexBytes(digits, digits.size() % 2, t.text);
                t.kind = Tok::kHex;
            } else {
                t.text = std::move(digits);
                t.kind = Tok::kBits;
            }
        } else if (IsDigit(c) || (c == '.' && IsDigit(At(1)))) {
            Number(t.text);
            t.kind = Tok::kNumber;
        } else if (IsWordByte(c) || c == '@') {
            size_t n = 0;
            while (At(n) == '@' && n < 2) ++n;
            while (IsWordByte(At(n))) {
                ++n;
                if (n > 256) Refuse(DumpRefusal::kTooLong, "");
            }
            t.text.assign(buf_.data() + pos_, n);
            Skip(n);
            t.kind = Tok::kWord;
        } else if (c < 0x20) {
            Refuse(DumpRefusal::kSyntax, "\\x" + std::to_string(c));
        } else {
            t.text.assign(1, static_cast<char>(c));
            Skip(1);
            t.kind = Tok::kPunct;
        }
    }

    void Number(std::string& out) {
        auto digits = [&] {
            while (IsDigit(At(0))) {
                out += static_cast<char>(At(0));
                Skip(1);
                if (out.size() > 4096) Refuse(DumpRefusal::kTooLong, "");
            }
        };
        digits();
        if (At(0) == '.') {
            out += '.';
            Skip(1);
            digits();
        }
        if ((At(0) == 'e' || At(0) == 'E') &&
            (IsDigit(At(1)) || ((At(1) == '-' || At(1) == '+') && IsDigit(At(2))))) {
            out += static_cast<char>(At(0));
            Skip(1);
            if (At(0) == '-' || At(0) == '+') {
                out += static_cast<char>(At(0));
                Skip(1);
            }
            digits();
        }
        if (IsWordByte(At(0))) Refuse(DumpRefusal::kValue, out);
    }

    // Hexadecimal digits as bytes; `pad`: a leading 0 digit is implied.
    void HexBytes(const std::string& digits, size_t pad, std::string& out) {
        out.clear();
        out.reserve((digits.size() + pad) / 2);
        size_t i = 0;
        if (pad) out += static_cast<char>(HexValue(digits[i++]));
        for (; i < digits.size(); i += 2) {
            if (!IsHexDigit(digits[i]) || !IsHexDigit(digits[i + 1]))
                Refuse(DumpRefusal::kValue, digits);
            out += static_cast<char>(HexValue(digits[i]) * 16 + HexValue(digits[i + 1]));
        }
    }

    // From the opening quote to past the closing one, the bytes decoded into
    // `out`: a doubled quote stands for one, and a backslash escapes as the
    // server reads it (when `escapes`).
    void Quote(char q, bool escapes, std::string& out) {
        const uint64_t start = line_;
        Skip(1);
        for (;;) {
            if (!Have(1)) {
                statement_line_ = start;
                CutShort(std::string(1, q));
            }
            const char* p = buf_.data() + pos_;
            const char* e = buf_.data() + end_;
            const char* stop = p;
            while (stop < e && *stop != q && !(escapes && *stop == '\\')) ++stop;
            out.append(p, stop);
            Skip(static_cast<size_t>(stop - p));
            if (out.size() > kMaxValue) Refuse(DumpRefusal::kTooLong, "");
            if (stop == e) continue;
            if (*stop == q) {
                if (At(1) == q) {
                    out += q;
                    Skip(2);
                    continue;
                }
                Skip(1);
                return;
            }
            // A backslash and the byte it escapes.
            const int x = At(1);
            if (x < 0) {
                statement_line_ = start;
                CutShort(std::string(1, q));
            }
            switch (x) {
                case '0':
                    out += '\0';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'Z':
                    out += '\x1A';
                    break;
                case '%':
                case '_':
                    out += '\\';
                    out += static_cast<char>(x);
                    break;
                default:
                    out += static_cast<char>(x);
                    break;
            }
            Skip(2);
        }
    }

    // A statement's tokens up to its ";" (not included).
    std::vector<Token> Gather(Token first) {
        std::vector<Token> st;
        size_t bytes = first.text.size();
        st.push_back(std::move(first));
        for (;;) {
            Token t = Take();
            if (t.kind == Tok::kEnd) CutShort("");
            if (t.IsPunct(';')) break;
            bytes += t.text.size() + 1;
            if (bytes > kMaxStatement || st.size() > kMaxTokens) Refuse(DumpRefusal::kTooLong, "");
            st.push_back(std::move(t));
        }
        return st;
    }

    DumpEvent AtEnd() {
        if (head_ && !completed_) CutShort("-- Dump completed");
        return DumpEvent::kEnd;
    }

    // --- statements ----------------------------------------------------------

    struct Cursor {
        const std::vector<Token>& t;
        size_t i = 0;
        const Token* Peek(size_t k = 0) const { return i + k < t.size() ? &t[i + k] : nullptr; }
        bool AtEnd() const { return i >= t.size(); }
        bool Word(std::string_view w) {
            if (i < t.size() && t[i].Is(w)) return ++i, true;
            return false;
        }
        bool Punct(char c) {
            if (i < t.size() && t[i].IsPunct(c)) return ++i, true;
            return false;
        }
    };

    [[noreturn]] void Syntax(const Cursor& c) {
        Refuse(DumpRefusal::kSyntax, c.Peek() ? c.Peek()->text : std::string(";"));
    }
    void Expect(Cursor& c, std::string_view w) {
        if (!c.Word(w)) Syntax(c);
    }
    void ExpectPunct(Cursor& c, char p) {
        if (!c.Punct(p)) Syntax(c);
    }
    void ExpectEnd(const Cursor& c) {
        if (!c.AtEnd()) Refuse(DumpRefusal::kSyntax, c.Peek()->text);
    }

    std::string Name(Cursor& c) {
        const Token* t = c.Peek();
        if (!t || (t->kind != Tok::kWord && t->kind != Tok::kIdent) ||
            (t->kind == Tok::kWord && t->text[0] == '@'))
            Syntax(c);
        // What the server takes for a name: not empty, no NUL, at most 64
        // characters (of up to four bytes).
        if (t->text.empty() || t->text.find('\0') != std::string::npos || t->text.size() > 256)
            Refuse(DumpRefusal::kSyntax, t->text);
        ++c.i;
        return t->text;
    }

    // The file's own table, unqualified.
    void OwnTable(Cursor& c) {
        const std::string n = Name(c);
        if (c.Peek() && c.Peek()->IsPunct('.')) Refuse(DumpRefusal::kOtherTable, n + ".");
        if (!platform::EqualsNoCase(n, table_name_)) Refuse(DumpRefusal::kOtherTable, n);
    }

    std::optional<DumpEvent> Statement(const std::vector<Token>& st) {
        Cursor c{st};
        const Token& first = st[0];
        if (first.Is("SET")) {
            ++c.i;
            return Set(c);
        }
        if ((first.Is("DROP") || first.Is("CREATE")) && !(c.Peek(1) && c.Peek(1)->Is("TABLE")))
            Refuse(DumpRefusal::kStatement, first.text + " " + (c.Peek(1) ? c.Peek(1)->text : ""));
        if (first.Is("DROP")) {
            ++c.i;
            Expect(c, "TABLE");
            Expect(c, "IF");
            Expect(c, "EXISTS");
            OwnTable(c);
            ExpectEnd(c);
            return DumpEvent::kDropTable;
        }
        if (first.Is("CREATE")) {
            ++c.i;
            Create(c);
            return DumpEvent::kCreateTable;
        }
        if (first.Is("LOCK")) {
            ++c.i;
            if (!c.Word("TABLES") && !c.Word("TABLE")) Syntax(c);
            OwnTable(c);
            Expect(c, "WRITE");
            ExpectEnd(c);
            return std::nullopt;
        }
        if (first.Is("UNLOCK")) {
            ++c.i;
            if (!c.Word("TABLES") && !c.Word("TABLE")) Syntax(c);
            ExpectEnd(c);
            return std::nullopt;
        }
        if (first.Is("ALTER")) {
            ++c.i;
            Expect(c, "TABLE");
            OwnTable(c);
            const bool disable = c.Word("DISABLE");
            if (!disable) Expect(c, "ENABLE");
            Expect(c, "KEYS");
            ExpectEnd(c);
            return disable ? DumpEvent::kDisableKeys : DumpEvent::kEnableKeys;
        }
        if (first.Is("COMMIT")) {
            ++c.i;
            c.Word("WORK");
            ExpectEnd(c);
            return std::nullopt;
        }
        Refuse(DumpRefusal::kStatement, first.text);
    }

    // --- SET -----------------------------------------------------------------

    // What a user variable of the file saved: a session variable's value then.
    struct Saved {
        std::string variable;  // lower case, without "@@" and scope
        DumpSession session;   // the session then
    };

    // A session variable's name: [@@][SESSION.|LOCAL.]name, or GLOBAL ones.
    std::string Variable(Cursor& c, bool& global) {
        global = false;
        const Token* t = c.Peek();
        if (!t || t->kind != Tok::kWord) Syntax(c);
        std::string w = platform::AsciiLower(t->text);
        ++c.i;
        if (w == "global" || w == "persist" || w == "persist_only") {
            global = true;
            return platform::AsciiLower(Name(c));
        }
        if (w == "session" || w == "local") return platform::AsciiLower(Name(c));
        if (w.rfind("@@", 0) == 0) {
            w.erase(0, 2);
            if (c.Punct('.')) {
                if (w == "global" || w == "persist" || w == "persist_only")
                    global = true;
                else if (w != "session" && w != "local")
                    Syntax(c);
                return platform::AsciiLower(Name(c));
            }
        }
        return w;
    }

    // A value: a literal's text, a name, or a user variable.
    std::string Literal(Cursor& c) {
        const Token* t = c.Peek();
        if (!t) Syntax(c);
        if (t->kind == Tok::kString || t->kind == Tok::kNumber || t->kind == Tok::kIdent ||
            (t->kind == Tok::kWord && t->text.rfind("@@", 0) != 0)) {
            ++c.i;
            return t->text;
        }
        if (t->IsPunct('-') || t->IsPunct('+')) {
            ++c.i;
            const Token* n = c.Peek();
            if (!n || n->kind != Tok::kNumber) Syntax(c);
            ++c.i;
            return t->text + n->text;
        }
        Refuse(DumpRefusal::kSetting, t->text);
    }

    void Charset(const std::string& name) {
        const std::string n = platform::AsciiLower(name);
        if (!IsSafeCharset(n)) Refuse(DumpRefusal::kCharset, n);
        session_.charset = n;
    }

    void SqlMode(const std::string& value) {
        std::vector<std::string> store;
        bool ansi = false, nbe = false;
        size_t at = 0;
        while (at <= value.size()) {
            size_t comma = value.find(',', at);
            if (comma == std::string::npos) comma = value.size();
            const std::string word = Upper(platform::Trim(value.substr(at, comma - at)));
            at = comma + 1;
            if (word.empty()) continue;
            for (const std::string& w : ExpandMode(word)) {
                const auto m = SqlModes().find(w);
                if (m == SqlModes().end()) Refuse(DumpRefusal::kSetting, "sql_mode " + w);
                if (w == "ANSI_QUOTES") ansi = true;
                if (w == "NO_BACKSLASH_ESCAPES") nbe = true;
                if (m->second == ModeUse::kStore &&
                    std::find(store.begin(), store.end(), w) == store.end())
                    store.push_back(w);
            }
        }
        session_.ansi_quotes = ansi;
        session_.no_backslash_escapes = nbe;
        session_.store_modes = std::move(store);
    }

    void TimeZone(const std::string& value) {
        // An offset ("+00:00") or the server's own zone; a named zone reads
        // the server's tables, which a dump does not need.
        const bool offset = value.size() == 6 && (value[0] == '+' || value[0] == '-') &&
                            IsDigit(value[1]) && IsDigit(value[2]) && value[3] == ':' &&
                            IsDigit(value[4]) && IsDigit(value[5]);
        if (!offset && !platform::EqualsNoCase(value, "SYSTEM"))
            Refuse(DumpRefusal::kSetting, "time_zone " + value);
        session_.time_zone = offset ? value : "SYSTEM";
    }

    std::optional<DumpEvent> Set(Cursor& c) {
        bool changed = false;
        if (c.Word("NAMES")) {
            Charset(Literal(c));
            session_.connection = session_.charset;
            session_.connection_collation.clear();
            if (c.Word("COLLATE")) {
                const std::string collation = platform::AsciiLower(Literal(c));
                if (!IsPlainName(collation)) Refuse(DumpRefusal::kSetting, collation);
                session_.connection_collation = collation;
            }
            ExpectEnd(c);
            return DumpEvent::kSession;
        }
        if (c.Peek() && c.Peek()->Is("CHARACTER") && c.Peek(1) && c.Peek(1)->Is("SET")) {
            c.i += 2;
            Charset(Literal(c));
            ExpectEnd(c);
            return DumpEvent::kSession;
        }
        for (;;) {
            const Token* t = c.Peek();
            if (!t) Syntax(c);
            if (t->kind == Tok::kWord && t->text[0] == '@' && t->text.rfind("@@", 0) != 0) {
                // @var = @@variable: a save, kept to restore it later.
                const std::string var = platform::AsciiLower(t->text);
                ++c.i;
                if (!c.Punct('=') && !(c.Punct(':') && c.Punct('='))) Syntax(c);
                bool global = false;
                const Token* v = c.Peek();
                if (!v || v->kind != Tok::kWord || v->text.rfind("@@", 0) != 0)
                    Refuse(DumpRefusal::kSetting, var);
                const std::string from = Variable(c, global);
                if (global && from != "gtid_purged") Refuse(DumpRefusal::kGlobal, from);
                Save(var, from);
            } else {
                bool global = false;
                const std::string var = Variable(c, global);
                if (!c.Punct('=') && !(c.Punct(':') && c.Punct('='))) Syntax(c);
                if (global) {
                    if (var != "gtid_purged") Refuse(DumpRefusal::kGlobal, var);
                    // GTID_PURGED=/*!80000 '+'*/ 'uuid:1-224': recognised, not applied.
                    while (c.Peek() && !c.Peek()->IsPunct(',')) {
                        if (c.Peek()->kind != Tok::kString && !c.Peek()->IsPunct('+'))
                            Refuse(DumpRefusal::kGlobal, var);
                        ++c.i;
                    }
                } else {
                    changed |= Assign(c, var);
                }
            }
            if (!c.Punct(',')) break;
        }
        ExpectEnd(c);
        if (changed) return DumpEvent::kSession;
        return std::nullopt;
    }

    void Save(const std::string& var, const std::string& from) {
        saved_[var] = Saved{from, session_};
    }

    // variable = value; true when the reading or the load changes.
    bool Assign(Cursor& c, const std::string& var) {
        static const std::initializer_list<std::string_view> kSkipped = {
            "character_set_results", "unique_checks",  "foreign_key_checks",    "sql_notes",
            "sql_log_bin",           "note_verbosity", "sql_quote_show_create", "autocommit"};
        static const std::initializer_list<std::string_view> kApplied = {
            "character_set_client", "character_set_connection", "collation_connection", "sql_mode",
            "time_zone"};
        const Token* v = c.Peek();
        const bool restore =
            v && v->kind == Tok::kWord && v->text[0] == '@' && v->text.rfind("@@", 0) != 0;
        const bool known_skip = std::find(kSkipped.begin(), kSkipped.end(), var) != kSkipped.end();
        const bool applied = std::find(kApplied.begin(), kApplied.end(), var) != kApplied.end();
        if (!known_skip && !applied) Refuse(DumpRefusal::kSetting, var);
        if (restore) {
            ++c.i;
            const auto s = saved_.find(platform::AsciiLower(v->text));
            if (s == saved_.end() || s->second.variable != var) {
                if (known_skip) return false;
                Refuse(DumpRefusal::kSetting, var + "=" + v->text);
            }
            const DumpSession& then = s->second.session;
            if (var == "character_set_client") session_.charset = then.charset;
            if (var == "character_set_connection" || var == "collation_connection") {
                session_.connection = then.connection;
                session_.connection_collation = then.connection_collation;
            }
            if (var == "sql_mode") {
                session_.store_modes = then.store_modes;
                session_.ansi_quotes = then.ansi_quotes;
                session_.no_backslash_escapes = then.no_backslash_escapes;
            }
            if (var == "time_zone") session_.time_zone = then.time_zone;
            return applied;
        }
        const std::string value = Literal(c);
        if (var == "character_set_client") Charset(value);
        if (var == "character_set_connection" || var == "collation_connection") {
            const std::string name = platform::AsciiLower(value);
            if (!IsPlainName(name)) Refuse(DumpRefusal::kSetting, var + "=" + value);
            if (var == "character_set_connection") session_.connection = name;
            session_.connection_collation = var == "collation_connection" ? name : "";
        }
        if (var == "sql_mode") SqlMode(value);
        if (var == "time_zone") TimeZone(value);
        return applied;
    }

    // --- CREATE TABLE --------------------------------------------------------

    void Create(Cursor& c) {
        Expect(c, "TABLE");
        if (c.Word("IF")) {
            Expect(c, "NOT");
            Expect(c, "EXISTS");
        }
        auto def = std::make_unique<TableDef>();
        const std::string n = Name(c);
        if (c.Peek() && c.Peek()->IsPunct('.')) Refuse(DumpRefusal::kOtherTable, n + ".");
        if (!platform::EqualsNoCase(n, table_name_)) Refuse(DumpRefusal::kOtherTable, n);
        def->name = n;
        if (!c.Punct('(')) Refuse(DumpRefusal::kTableOption, c.Peek() ? c.Peek()->text : "");
        for (;;) {
            const Token* t = c.Peek();
            if (!t) Syntax(c);
            if (t->Is("PRIMARY") || t->Is("UNIQUE") || t->Is("KEY") || t->Is("INDEX") ||
                t->Is("FULLTEXT"))
                def->keys.push_back(Key(c, *def));
            else if (t->Is("CONSTRAINT") || t->Is("FOREIGN") || t->Is("CHECK") ||
                     t->Is("SPATIAL") || t->Is("PERIOD"))
                Refuse(DumpRefusal::kKey, t->text);
            else
                def->columns.push_back(ColumnDefinition(c));
            if (c.Punct(')')) break;
            ExpectPunct(c, ',');
        }
        if (def->columns.empty()) Syntax(c);
        TableOptions(c, *def);
        PatchModified(*def);
        table_ = std::move(def);
    }

    // A literal of a definition (DEFAULT, COMMENT), as we write it.
    std::string DefinitionLiteral(Cursor& c) {
        const Token* t = c.Peek();
        if (!t) Syntax(c);
        if (t->kind == Tok::kString) return ++c.i, StringLiteral(t->text);
        if (t->kind == Tok::kNumber) return ++c.i, t->text;
        if (t->kind == Tok::kHex) {
            ++c.i;
            static const char* digits = "0123456789ABCDEF";
            std::string out = "X'";
            for (unsigned char b : t->text) out += digits[b >> 4], out += digits[b & 15];
            return out + "'";
        }
        if (t->kind == Tok::kBits) return ++c.i, "b'" + t->text + "'";
        if (t->IsPunct('-') || t->IsPunct('+')) {
            ++c.i;
            const Token* n = c.Peek();
            if (!n || n->kind != Tok::kNumber) Syntax(c);
            ++c.i;
            return t->text + n->text;
        }
        if (t->Is("NULL") || t->Is("TRUE") || t->Is("FALSE")) return ++c.i, Upper(t->text);
        if (t->kind == Tok::kWord && t->text[0] == '_' && c.Peek(1) &&
            (c.Peek(1)->kind == Tok::kString || c.Peek(1)->kind == Tok::kHex)) {
            const std::string cs = platform::AsciiLower(t->text.substr(1));
            if (!IsPlainName(cs)) Refuse(DumpRefusal::kColumn, t->text);
            ++c.i;
            return "_" + cs + " " + DefinitionLiteral(c);
        }
        Refuse(DumpRefusal::kColumn, t->text);
    }

    // CURRENT_TIMESTAMP, CURRENT_TIMESTAMP(6), current_timestamp(), NOW().
    std::optional<std::string> Now(Cursor& c) {
        const Token* t = c.Peek();
        if (!t || !IsNowWord(*t)) return std::nullopt;
        ++c.i;
        std::string out = "CURRENT_TIMESTAMP";
        if (c.Punct('(')) {
            if (c.Peek() && c.Peek()->kind == Tok::kNumber && IsDigit(c.Peek()->text[0]) &&
                c.Peek()->text.size() == 1) {
                out += "(" + c.Peek()->text + ")";
                ++c.i;
            }
            ExpectPunct(c, ')');
        }
        return out;
    }

    ColumnDef ColumnDefinition(Cursor& c) {
        ColumnDef col;
        col.name = Name(c);
        const Token* t = c.Peek();
        if (!t || t->kind != Tok::kWord) Refuse(DumpRefusal::kColumn, t ? t->text : "");
        const TypeInfo* type = FindType(t->text);
        if (!type) Refuse(DumpRefusal::kColumn, t->text);
        ++c.i;
        col.type = std::string(type->name);
        col.cls = type->cls;
        if ((col.type == "double") && c.Word("PRECISION")) col.type = "double precision";
        if (c.Peek() && c.Peek()->IsPunct('(')) {
            if (!type->args && !type->list) Refuse(DumpRefusal::kColumn, col.type + "(");
            ++c.i;
            for (;;) {
                const Token* a = c.Peek();
                if (!a) Syntax(c);
                if (type->list && a->kind == Tok::kString) {
                    col.args.push_back(StringLiteral(a->text));
                } else if (type->args && a->kind == Tok::kNumber && IsNumberLiteral(a->text) &&
                           a->text.find_first_not_of("0123456789") == std::string::npos &&
                           a->text.size() <= 10) {
                    col.args.push_back(a->text);
                } else {
                    Refuse(DumpRefusal::kColumn, a->text);
                }
                ++c.i;
                if (c.Punct(')')) break;
                ExpectPunct(c, ',');
            }
        } else if (type->list) {
            Refuse(DumpRefusal::kColumn, col.type);
        }
        for (;;) {
            const Token* a = c.Peek();
            if (!a || a->IsPunct(',') || a->IsPunct(')')) break;
            if (c.Word("UNSIGNED") || c.Word("SIGNED") || c.Word("ZEROFILL")) {
                col.attributes.push_back(Upper(c.t[c.i - 1].text));
            } else if (a->Is("CHARACTER") || a->Is("CHARSET")) {
                c.i += a->Is("CHARACTER") ? 1 : 0;
                if (a->Is("CHARACTER"))
                    Expect(c, "SET");
                else
                    ++c.i;
                const std::string cs = platform::AsciiLower(Name(c));
                if (!IsPlainName(cs)) Refuse(DumpRefusal::kColumn, cs);
                col.attributes.push_back("CHARACTER SET " + cs);
            } else if (c.Word("COLLATE")) {
                const std::string co = platform::AsciiLower(Name(c));
                if (!IsPlainName(co)) Refuse(DumpRefusal::kColumn, co);
                col.attributes.push_back("COLLATE " + co);
            } else if (c.Word("NOT")) {
                Expect(c, "NULL");
                col.attributes.push_back("NOT NULL");
            } else if (c.Word("NULL")) {
                col.attributes.push_back("NULL");
            } else if (c.Word("DEFAULT")) {
                if (auto now = Now(c))
                    col.attributes.push_back("DEFAULT " + *now);
                else
                    col.attributes.push_back("DEFAULT " + DefinitionLiteral(c));
            } else if (c.Word("AUTO_INCREMENT")) {
                col.attributes.push_back("AUTO_INCREMENT");
            } else if (c.Word("ON")) {
                Expect(c, "UPDATE");
                auto now = Now(c);
                if (!now) Refuse(DumpRefusal::kColumn, "ON UPDATE");
                col.attributes.push_back("ON UPDATE " + *now);
            } else if (c.Word("COMMENT")) {
                const Token* s = c.Peek();
                if (!s || s->kind != Tok::kString) Syntax(c);
                ++c.i;
                col.attributes.push_back("COMMENT " + StringLiteral(s->text));
            } else if (c.Word("PRIMARY")) {
                Expect(c, "KEY");
                col.attributes.push_back("PRIMARY KEY");
            } else if (c.Word("UNIQUE")) {
                c.Word("KEY");
                col.attributes.push_back("UNIQUE KEY");
            } else if (c.Word("KEY")) {
                col.attributes.push_back("PRIMARY KEY");
            } else {
                Refuse(DumpRefusal::kColumn, a->text);
            }
        }
        return col;
    }

    std::string Key(Cursor& c, const TableDef& def) {
        std::string out;
        bool primary = false;
        if (c.Word("PRIMARY")) {
            Expect(c, "KEY");
            out = "PRIMARY KEY";
            primary = true;
        } else if (c.Word("UNIQUE")) {
            if (!c.Word("KEY")) c.Word("INDEX");
            out = "UNIQUE KEY";
        } else if (c.Word("FULLTEXT")) {
            if (!c.Word("KEY")) c.Word("INDEX");
            out = "FULLTEXT KEY";
        } else {
            if (!c.Word("KEY")) Expect(c, "INDEX");
            out = "KEY";
        }
        std::string using_;
        auto index_type = [&] {
            if (c.Word("USING")) {
                if (c.Word("BTREE")) return;  // every engine's own: left out
                Expect(c, "HASH");
                using_ = " USING HASH";
            }
        };
        if (!primary && c.Peek() && !c.Peek()->IsPunct('(') && !c.Peek()->Is("USING"))
            out += " " + Quoted(Name(c));
        index_type();
        ExpectPunct(c, '(');
        out += " (";
        for (bool first = true;; first = false) {
            const std::string col = Name(c);
            if (!def.Column(col)) Refuse(DumpRefusal::kKey, col);
            out += (first ? "" : ",") + Quoted(col);
            if (c.Punct('(')) {
                const Token* n = c.Peek();
                if (!n || n->kind != Tok::kNumber ||
                    n->text.find_first_not_of("0123456789") != std::string::npos ||
                    n->text.size() > 6)
                    Refuse(DumpRefusal::kKey, n ? n->text : "");
                out += "(" + n->text + ")";
                ++c.i;
                ExpectPunct(c, ')');
            }
            if (c.Word("ASC"))
                out += " ASC";
            else if (c.Word("DESC"))
                out += " DESC";
            if (c.Punct(')')) break;
            ExpectPunct(c, ',');
        }
        out += ")";
        for (;;) {
            const Token* a = c.Peek();
            if (!a || a->IsPunct(',') || a->IsPunct(')')) break;
            if (a->Is("USING")) {
                index_type();
            } else if (c.Word("KEY_BLOCK_SIZE")) {
                c.Punct('=');
                const Token* n = c.Peek();
                if (!n || n->kind != Tok::kNumber || !IsNumberLiteral(n->text)) Syntax(c);
                ++c.i;
            } else if (c.Word("COMMENT")) {
                const Token* s = c.Peek();
                if (!s || s->kind != Tok::kString) Syntax(c);
                ++c.i;
                out += " COMMENT " + StringLiteral(s->text);
            } else if (c.Word("VISIBLE")) {
            } else {
                Refuse(DumpRefusal::kKey, a->text);
            }
        }
        return out + using_;
    }

    void TableOptions(Cursor& c, TableDef& def) {
        while (!c.AtEnd()) {
            if (c.Punct(',')) continue;
            const Token* t = c.Peek();
            if (t->kind != Tok::kWord) Refuse(DumpRefusal::kTableOption, t->text);
            const std::string w = Upper(t->text);
            ++c.i;
            if (w == "ENGINE" || w == "TYPE") {
                c.Punct('=');
                const std::string e = Name(c);
                static const std::initializer_list<std::string_view> kEngines = {"MyISAM", "Aria",
                                                                                 "InnoDB"};
                bool ok = false;
                for (auto k : kEngines)
                    if (platform::EqualsNoCase(k, e)) def.engine = std::string(k), ok = true;
                if (!ok) Refuse(DumpRefusal::kTableOption, "ENGINE=" + e);
            } else if (w == "DEFAULT" || w == "CHARSET" || w == "CHARACTER" || w == "COLLATE") {
                std::string what = w;
                if (w == "DEFAULT") {
                    const Token* n = c.Peek();
                    if (!n) Syntax(c);
                    what = Upper(n->text);
                    ++c.i;
                }
                if (what == "CHARACTER") Expect(c, "SET"), what = "CHARSET";
                if (what != "CHARSET" && what != "COLLATE") Refuse(DumpRefusal::kTableOption, what);
                c.Punct('=');
                const std::string v = platform::AsciiLower(Name(c));
                if (!IsPlainName(v)) Refuse(DumpRefusal::kTableOption, v);
                def.options.push_back((what == "CHARSET" ? "DEFAULT CHARSET=" : "COLLATE=") + v);
            } else if (w == "COMMENT") {
                c.Punct('=');
                const Token* s = c.Peek();
                if (!s || s->kind != Tok::kString) Syntax(c);
                ++c.i;
                def.options.push_back("COMMENT=" + StringLiteral(s->text));
            } else if (w == "ROW_FORMAT") {
                c.Punct('=');
                const std::string v = Upper(Name(c));
                static const std::initializer_list<std::string_view> kFormats = {
                    "DEFAULT", "DYNAMIC", "FIXED", "COMPRESSED", "REDUNDANT", "COMPACT", "PAGE"};
                if (std::find(kFormats.begin(), kFormats.end(), v) == kFormats.end())
                    Refuse(DumpRefusal::kTableOption, "ROW_FORMAT=" + v);
                def.options.push_back("ROW_FORMAT=" + v);
            } else if (w == "AUTO_INCREMENT" || w == "AVG_ROW_LENGTH" || w == "CHECKSUM" ||
                       w == "DELAY_KEY_WRITE" || w == "MAX_ROWS" || w == "MIN_ROWS" ||
                       w == "PACK_KEYS" || w == "PAGE_CHECKSUM" || w == "TRANSACTIONAL" ||
                       w == "KEY_BLOCK_SIZE" || w == "STATS_PERSISTENT" ||
                       w == "STATS_AUTO_RECALC" || w == "STATS_SAMPLE_PAGES") {
                c.Punct('=');
                const Token* n = c.Peek();
                if (!n) Syntax(c);
                if (n->Is("DEFAULT")) {
                    ++c.i;
                    def.options.push_back(w + "=DEFAULT");
                    continue;
                }
                if (n->kind != Tok::kNumber ||
                    n->text.find_first_not_of("0123456789") != std::string::npos ||
                    n->text.size() > 20)
                    Refuse(DumpRefusal::kTableOption, w + "=" + n->text);
                ++c.i;
                def.options.push_back(w + "=" + n->text);
            } else {
                Refuse(DumpRefusal::kTableOption, w);
            }
        }
    }

    // The online library's `Modified` column: no NULL and no ON UPDATE (a
    // fixed default), as the import has always read it.
    static void PatchModified(TableDef& def) {
        for (ColumnDef& col : def.columns) {
            if (col.name != "Modified" || col.type != "timestamp" || !col.args.empty()) continue;
            const std::vector<std::string> expected = {"NULL", "DEFAULT NULL",
                                                       "ON UPDATE CURRENT_TIMESTAMP"};
            if (col.attributes != expected) continue;
            col.attributes = {"NOT NULL", "DEFAULT '2009-11-29 05:00:00'"};
        }
    }

    // --- INSERT --------------------------------------------------------------

    // INSERT|REPLACE [LOW_PRIORITY|DELAYED|HIGH_PRIORITY] [IGNORE] [INTO] t [(cols)] VALUES
    void ReadInsertHead(const Token& first, DumpRows& rows) {
        std::vector<Token> head;
        head.push_back(first);
        for (;;) {
            Token t = Take();
            if (t.kind == Tok::kEnd) CutShort("");
            const bool values = t.Is("VALUES") || t.Is("VALUE");
            if (t.IsPunct(';') || head.size() > 4096) Refuse(DumpRefusal::kSyntax, t.text);
            head.push_back(std::move(t));
            if (values) break;
        }
        Cursor c{head};
        const bool replace = c.t[0].Is("REPLACE");
        ++c.i;
        if (!c.Word("LOW_PRIORITY") && !c.Word("DELAYED")) c.Word("HIGH_PRIORITY");
        const bool ignore = c.Word("IGNORE");
        c.Word("INTO");
        OwnTable(c);
        rows.duplicates = replace  ? DuplicateRule::kReplace
                          : ignore ? DuplicateRule::kIgnore
                                   : DuplicateRule::kFail;
        rows.columns.clear();
        if (c.Punct('(')) {
            if (!table_) Refuse(DumpRefusal::kNoDefinition, "");
            if (!c.Punct(')'))
                for (;;) {
                    const std::string col = Name(c);
                    const auto at = table_->Column(col);
                    if (!at) Refuse(DumpRefusal::kColumn, col);
                    rows.columns.push_back(*at);
                    if (c.Punct(')')) break;
                    ExpectPunct(c, ',');
                }
        } else if (table_) {
            for (size_t i = 0; i < table_->columns.size(); ++i) rows.columns.push_back(i);
        }
        if (!c.Word("VALUES")) Expect(c, "VALUE");
        ExpectEnd(c);
    }

    // One literal of a row.
    void Value(SqlValue& v) {
        Token t = Take();
        switch (t.kind) {
            case Tok::kNumber:
                v.kind = SqlValue::Kind::kNumber;
                v.bytes.swap(t.text);
                return;
            case Tok::kString:
                v.kind = SqlValue::Kind::kString;
                v.bytes.swap(t.text);
                v.charset = session_.charset;
                return;
            case Tok::kHex:
                v.kind = SqlValue::Kind::kHex;
                v.bytes.swap(t.text);
                return;
            case Tok::kBits:
                v.kind = SqlValue::Kind::kBits;
                v.bytes.swap(t.text);
                return;
            case Tok::kPunct:
                if (t.IsPunct('-') || t.IsPunct('+')) {
                    Token n = Take();
                    if (n.kind != Tok::kNumber) Refuse(DumpRefusal::kValue, n.text);
                    v.kind = SqlValue::Kind::kNumber;
                    v.bytes = t.text;
                    if (t.text == "+") v.bytes.clear();
                    v.bytes += n.text;
                    return;
                }
                break;
            case Tok::kWord:
                if (t.Is("NULL")) {
                    v.kind = SqlValue::Kind::kNull;
                    v.bytes.clear();
                    return;
                }
                if (t.text.size() > 1 && t.text[0] == '_') {
                    const std::string cs = platform::AsciiLower(t.text.substr(1));
                    Token s = Take();
                    if (!IsPlainName(cs) || (s.kind != Tok::kString && s.kind != Tok::kHex))
                        Refuse(DumpRefusal::kValue, t.text);
                    v.kind = SqlValue::Kind::kString;
                    v.bytes.swap(s.text);
                    v.charset = cs;
                    return;
                }
                break;
            case Tok::kEnd:
                CutShort("");
            default:
                break;
        }
        // A word the file ends in may be a NULL cut short.
        SkipBlanks();
        if (At(0) < 0) CutShort("");
        Refuse(DumpRefusal::kValue, t.text);
    }

    ByteSource& src_;
    std::string table_name_;
    DumpReaderOptions options_;
    uint64_t total_;
    std::string buf_;
    size_t pos_ = 0, end_ = 0;
    uint64_t base_ = 0;  // the file offset of buf_[0]
    bool eof_ = false, started_ = false;
    uint64_t line_ = 1, statement_line_ = 0;
    bool in_cond_ = false;
    bool head_ = false, completed_ = false, statements_seen_ = false;
    std::vector<Token> pushed_;
    DumpSession session_;
    std::map<std::string, Saved> saved_;
    std::unique_ptr<TableDef> table_;
    DumpRows rows_, next_rows_;
    bool in_rows_ = false, pending_rows_ = false;
};

DumpReader::DumpReader(ByteSource& source, std::string table, DumpReaderOptions options)
    : impl_(std::make_unique<Impl>(source, std::move(table), options)) {}
DumpReader::~DumpReader() = default;
DumpEvent DumpReader::Next() { return impl_->Next(); }
bool DumpReader::NextRow(SqlRow& row) { return impl_->NextRow(row); }
const TableDef& DumpReader::table() const { return impl_->table(); }
const DumpRows& DumpReader::rows() const { return impl_->rows(); }
const DumpSession& DumpReader::session() const { return impl_->session(); }
uint64_t DumpReader::line() const { return impl_->line(); }
int DumpReader::Percent() const { return impl_->Percent(); }

}  // namespace plug::catalogue
