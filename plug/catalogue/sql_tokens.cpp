/*
 * Cuts one complete statement into tokens on demand, with a cursor that only moves forward. Next
 * passes blanks and plain comments, picks the token's kind from its first bytes and returns a view
 * into the statement, whose bytes must therefore outlive the token. A flag kept between calls
 * marks an open conditional comment, whose contents come out as ordinary tokens. Text that cannot
 * be split throws BadStatement.
 */
#include "plug/catalogue/sql_tokens.h"

#include <cctype>

#include "platform/text.h"
#include "plug/catalogue/sql_lexer.h"

namespace plug::catalogue::sql {

namespace {

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up keep UTF-8 names whole; the -1 that At gives past the end fails each test,
// which stops the loops.
bool IsWordStart(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c == '@' ||
           c >= 0x80;
}
bool IsWordByte(int c) { return IsWordStart(c) || IsDigit(c); }

}  // namespace

std::string Token::Upper() const {
    std::string s(text);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool Token::Is(std::string_view word) const {
    return kind == Tok::kWord && platform::EqualsNoCase(text, word);
}

Token Lexer::Next() {
    SkipBlanks();
    Token t;
    if (p_ >= s_.size()) return t;
    const size_t start = p_;
    const int c = At(p_);
    const Opening open = OpenerAt(s_.data() + p_, s_.size() - p_);
    if (open.what == Opener::kConditional) {
        if (in_cond_) throw BadStatement("a conditional comment inside another");
        p_ += open.length;
        while (IsDigit(At(p_))) ++p_;
        in_cond_ = true;
        t.kind = Tok::kCondOpen;
    } else if (in_cond_ && ClosesConditional(s_.data() + p_, s_.size() - p_)) {
        p_ += 2;
        in_cond_ = false;
        t.kind = Tok::kCondClose;
    } else if (open.what == Opener::kQuote) {
        Quoted(static_cast<char>(c));
        t.kind = c == '`' ? Tok::kIdent : c == '"' ? Tok::kDqString : Tok::kString;
    } else if (IsDigit(c)) {
        if (c == '0' && (At(p_ + 1) == 'x' || At(p_ + 1) == 'X')) {
            p_ += 2;
            while (std::isxdigit(At(p_))) ++p_;
        } else {
            while (IsDigit(At(p_))) ++p_;
            if (At(p_) == '.')
                for (++p_; IsDigit(At(p_));) ++p_;
            if (At(p_) == 'e' || At(p_) == 'E') {
                ++p_;
                if (At(p_) == '+' || At(p_) == '-') ++p_;
                while (IsDigit(At(p_))) ++p_;
            }
        }
        // Without this, "12ab" would come out as a number and a word; "1.5e-3" passes as one
        // number.
        if (IsWordByte(At(p_))) throw BadStatement("a name that starts with a digit");
        t.kind = Tok::kNumber;
    } else if (IsWordStart(c)) {
        while (IsWordByte(At(p_))) ++p_;
        t.kind = Tok::kWord;
    } else if (c < 0x20) {
        throw BadStatement("a control character");
    } else {
        ++p_;
        t.kind = Tok::kPunct;
    }
    t.text = s_.substr(start, p_ - start);
    return t;
}

void Lexer::SkipBlanks() {
    const char* end = s_.data() + s_.size();
    for (;;) {
        while (IsBlank(At(p_))) ++p_;
        const Opening open = OpenerAt(s_.data() + p_, s_.size() - p_);
        if (open.what == Opener::kLineComment) {
            p_ = static_cast<size_t>(ScanLineComment(s_.data() + p_, end).p - s_.data());
        } else if (open.what == Opener::kBlockComment) {
            const Scan e = ScanBlockComment(s_.data() + p_ + open.length, end);
            if (!e.closed) throw BadStatement("an unterminated comment");
            p_ = static_cast<size_t>(e.p - s_.data());
        } else {
            return;
        }
    }
}

// A quoted string or name from its opening quote; a backslash escapes as in the
// server's default mode. A doubled quote stands for one.
void Lexer::Quoted(char q) {
    const char* end = s_.data() + s_.size();
    ++p_;
    for (;;) {
        const Scan e = ScanQuoted(s_.data() + p_, end, q, true);
        if (!e.closed) throw BadStatement("an unterminated string");
        p_ = static_cast<size_t>(e.p - s_.data());
        // The same quote right after the close is a doubled one, so 'it''s' stays a single token.
        if (At(p_) != q) return;
        ++p_;
    }
}

std::string NameOf(const Token& t) {
    if (t.kind == Tok::kWord && t.text[0] != '@') return platform::AsciiLower(t.text);
    if (t.kind == Tok::kIdent) {
        std::string n;
        // Quoted leaves back-quotes inside the name only in pairs, so one is kept and its twin
        // skipped: `a``b` becomes a`b.
        for (size_t i = 1; i + 1 < t.text.size(); ++i) {
            n += t.text[i];
            if (t.text[i] == '`') ++i;
        }
        return platform::AsciiLower(n);
    }
    throw BadStatement("a name expected, found " + std::string(t.text));
}

}  // namespace plug::catalogue::sql
