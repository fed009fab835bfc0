#pragma once
// The tokens of one statement, as the server splits them: words, back-quoted
// names, strings, numbers, punctuation and the bounds of a conditional comment,
// with quotes and comments by the rules of sql_lexer.h. Readers that check a
// statement before it runs (the backup reader, the import's dump check) walk
// its tokens with a Lexer.
//
//   sql::Lexer lex(statement);
//   for (sql::Token t = lex.Next(); t.kind != sql::Tok::kEnd; t = lex.Next()) ...
#include <stdexcept>
#include <string>
#include <string_view>

namespace plug::catalogue::sql {

enum class Tok { kEnd, kWord, kIdent, kString, kDqString, kNumber, kPunct, kCondOpen, kCondClose };

struct Token {
    Tok kind = Tok::kEnd;
    std::string_view text;  // the token as written (a name's or string's quotes included)
    std::string Upper() const;
    // A bare word that equals `word`, case aside.
    bool Is(std::string_view word) const;
    bool IsPunct(char c) const { return kind == Tok::kPunct && text.size() == 1 && text[0] == c; }
};

// A statement the lexer cannot split (an unterminated string, a control character, ...).
class BadStatement : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Lexer {
  public:
    explicit Lexer(std::string_view s) : s_(s) {}
    // The next token; kEnd at the end. Throws BadStatement.
    Token Next();

  private:
    int At(size_t i) const { return i < s_.size() ? static_cast<unsigned char>(s_[i]) : -1; }
    void SkipBlanks();
    void Quoted(char q);

    std::string_view s_;
    size_t p_ = 0;
    bool in_cond_ = false;
};

// The name a token stands for: a bare word or a back-quoted name, lower case.
// Throws BadStatement for any other token.
std::string NameOf(const Token& t);

}  // namespace plug::catalogue::sql
