#include "plug/import/dump_check.h"

#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/text.h"
#include "plug/catalogue/sql_tokens.h"

namespace plug::import {

namespace {

namespace sql = catalogue::sql;
using sql::Tok;
using sql::Token;

bool AnyOf(const Token& t, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (t.Is(w)) return true;
    return false;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && platform::EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

// The statement's tokens; a statement that is one conditional comment
// (/*!40101 SET ... */) gives the tokens inside it.
std::vector<Token> Tokens(std::string_view statement) {
    sql::Lexer lex(statement);
    std::vector<Token> all;
    for (Token t = lex.Next(); t.kind != Tok::kEnd; t = lex.Next()) all.push_back(t);
    if (all.size() >= 2 && all.front().kind == Tok::kCondOpen && all.back().kind == Tok::kCondClose)
        all = std::vector<Token>(all.begin() + 1, all.end() - 1);
    for (const Token& t : all)
        if (t.kind == Tok::kCondOpen || t.kind == Tok::kCondClose)
            throw sql::BadStatement("a conditional comment inside the statement");
    return all;
}

// INSERT [IGNORE] INTO table [(columns)] VALUES (literals), ..., read token
// by token: a dump's INSERT runs to about a megabyte, whose tokens are not
// kept. Why it is refused ("" when it may run); nullopt when `statement` does
// not start with INSERT.
std::optional<std::string> CheckInsert(std::string_view statement, const std::string& table) {
    sql::Lexer lex(statement);
    Token ahead[2] = {lex.Next(), lex.Next()};
    Token prev;
    auto next = [&] {
        prev = ahead[0];
        ahead[0] = ahead[1];
        ahead[1] = ahead[0].kind == Tok::kEnd ? Token{} : lex.Next();
        return prev;
    };
    if (!ahead[0].Is("INSERT")) return std::nullopt;
    next();
    if (ahead[0].Is("IGNORE")) next();
    if (!next().Is("INTO")) return std::string("\"INTO\" expected");
    const Token name = next();
    if (name.kind == Tok::kEnd) return std::string("a table name expected");
    if (ahead[0].IsPunct('.')) return std::string("a table of another database");
    std::string n;
    try {
        n = sql::NameOf(name);
    } catch (const sql::BadStatement&) {
        return std::string("a table name expected");
    }
    if (!platform::EqualsNoCase(n, table)) return "another table: " + n;
    if (ahead[0].IsPunct('(')) {
        next();
        while (ahead[0].kind != Tok::kEnd && !ahead[0].IsPunct(')')) {
            const Token t = next();
            if (t.kind != Tok::kIdent && t.kind != Tok::kWord && !t.IsPunct(','))
                return std::string("a column list expected");
        }
        next();
    }
    if (!AnyOf(ahead[0], {"VALUES", "VALUE"})) return std::string("VALUES expected");
    next();
    while (ahead[0].kind != Tok::kEnd) {
        const Token before = prev;
        const Token t = next();
        switch (t.kind) {
            case Tok::kNumber:
            case Tok::kString:
            case Tok::kDqString:
                break;
            case Tok::kPunct:
                if (!(t.IsPunct('(') || t.IsPunct(')') || t.IsPunct(',') || t.IsPunct('-') ||
                      t.IsPunct('+') || t.IsPunct('.')))
                    return std::string("an expression in the values");
                // A parenthesis only opens a row, never a call or a sub-query.
                if (t.IsPunct('(') &&
                    !(before.IsPunct(',') || before.Is("VALUES") || before.Is("VALUE")))
                    return std::string("an expression in the values");
                break;
            case Tok::kWord:
                if (AnyOf(t, {"NULL", "TRUE", "FALSE", "DEFAULT", "X", "B"})) break;
                if (t.text.size() > 1 && t.text[0] == '_' && ahead[0].kind == Tok::kString) break;
                return "a name or function in the values: " + std::string(t.text);
            case Tok::kCondOpen:
            case Tok::kCondClose:
                return std::string("a conditional comment inside the statement");
            default:
                return std::string("an expression in the values");
        }
    }
    return std::string();
}

class Checker {
  public:
    Checker(const std::vector<Token>& t, const std::string& table) : t_(t), table_(table) {}

    // Why the statement is refused; "" when it may run, and then `kind` is
    // what it does.
    std::string Check(DumpStatement& kind) {
        kind = DumpStatement::kOther;
        if (t_.empty()) return {};
        const Token& first = t_[0];
        if (first.Is("SET")) {
            kind = DumpStatement::kSessionSet;
            Set();
        } else if (first.Is("DROP")) {
            (void)(Word("TABLE") && Word("IF") && Word("EXISTS") && Table() && End());
        } else if (first.Is("CREATE")) {
            Create();
        } else if (first.Is("LOCK")) {
            kind = DumpStatement::kLockTables;
            (void)(Word("TABLES") && Table() && Word("WRITE") && End());
        } else if (first.Is("UNLOCK")) {
            kind = DumpStatement::kUnlockTables;
            (void)(Word("TABLES") && End());
        } else if (first.Is("ALTER")) {
            (void)(Word("TABLE") && Table() && Keys() && Word("KEYS") && End());
        } else if (first.Is("INSERT")) {
            kind = DumpStatement::kInsert;
            Insert();
        } else {
            Fail("a statement a dump of one table does not hold");
        }
        return why_;
    }

  private:
    const Token* At(size_t i) const { return i < t_.size() ? &t_[i] : nullptr; }
    // The first reason refuses the statement; false, so that a rule's steps stop.
    bool Fail(std::string why) {
        if (why_.empty()) why_ = std::move(why);
        return false;
    }
    // The next token is the word `w`.
    bool Word(std::string_view w) {
        const Token* t = At(++i_);
        return (t && t->Is(w)) || Fail("\"" + std::string(w) + "\" expected");
    }
    // The next token names the dump's own table, unqualified.
    bool Table() {
        const Token* t = At(++i_);
        if (!t) return Fail("a table name expected");
        if (At(i_ + 1) && At(i_ + 1)->IsPunct('.')) return Fail("a table of another database");
        std::string name;
        try {
            name = sql::NameOf(*t);
        } catch (const sql::BadStatement&) {
            return Fail("a table name expected");
        }
        return platform::EqualsNoCase(name, table_) || Fail("another table: " + name);
    }
    bool End() { return !At(i_ + 1) || Fail("more than the statement may hold"); }
    bool Keys() {
        const Token* t = At(++i_);
        return (t && AnyOf(*t, {"DISABLE", "ENABLE"})) || Fail("ALTER TABLE beyond its keys");
    }

    // Session settings: no global ones, no accounts, no expression that calls
    // or reads anything.
    void Set() {
        for (const Token& t : t_)
            if (AnyOf(t, {"GLOBAL", "PERSIST", "PERSIST_ONLY", "PASSWORD", "ROLE", "STATEMENT",
                          "SELECT", "TRANSACTION"}) ||
                (t.kind == Tok::kWord && StartsWithNoCase(t.text, "@@GLOBAL")) || t.IsPunct('('))
                return (void)Fail("a setting beyond the session");
    }

    void Create() {
        if (!Word("TABLE")) return;
        if (At(i_ + 1) && At(i_ + 1)->Is("IF") && !(Word("IF") && Word("NOT") && Word("EXISTS")))
            return;
        if (!Table()) return;
        if (!At(i_ + 1) || !At(i_ + 1)->IsPunct('('))
            return (void)Fail("a table definition expected");
        for (size_t k = i_ + 1; k < t_.size(); ++k) {
            const Token& t = t_[k];
            if (AnyOf(t, {"SELECT", "DIRECTORY", "CONNECTION", "PARTITION"}))
                return (void)Fail("a table option a dump does not need: " + std::string(t.text));
            if (t.Is("ENGINE")) {
                size_t v = k + 1;
                if (At(v) && At(v)->IsPunct('=')) ++v;
                if (!At(v) || !AnyOf(*At(v), {"MyISAM", "InnoDB", "Aria", "MEMORY", "HEAP"}))
                    return (void)Fail("a table engine a dump does not need");
            }
        }
    }

    // An INSERT that came inside a conditional comment: its text read again.
    void Insert() {
        const char* begin = t_.front().text.data();
        const char* end = t_.back().text.data() + t_.back().text.size();
        Fail(CheckInsert(std::string_view(begin, static_cast<size_t>(end - begin)), table_)
                 .value_or(std::string()));
    }

    const std::vector<Token>& t_;
    const std::string& table_;
    size_t i_ = 0;
    std::string why_;
};

}  // namespace

std::string DumpTableName(std::string_view file_name) {
    const size_t slash = file_name.find_last_of("/\\");
    if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
    if (file_name.size() <= 4 ||
        !platform::EqualsNoCase(file_name.substr(file_name.size() - 4), ".sql"))
        return {};
    file_name.remove_suffix(4);
    const size_t dot = file_name.rfind('.');
    if (dot != std::string_view::npos) file_name.remove_prefix(dot + 1);
    return std::string(file_name);
}

std::string DumpCheck::Refused(std::string_view statement, DumpStatement* kind) const {
    DumpStatement k = DumpStatement::kOther;
    if (!kind) kind = &k;
    try {
        if (auto why = CheckInsert(statement, table_)) {
            *kind = DumpStatement::kInsert;
            return *why;
        }
        return Checker(Tokens(statement), table_).Check(*kind);
    } catch (const sql::BadStatement& e) {
        return e.what();
    }
}

void DumpCheck::Comment(std::string_view comment) {
    if (!seen_comment_) {
        seen_comment_ = true;
        head_ = StartsWithNoCase(comment, "-- MySQL dump") ||
                StartsWithNoCase(comment, "-- MariaDB dump");
    }
    if (StartsWithNoCase(comment, "-- Dump completed")) completed_ = true;
}

std::string DumpCheck::AtEnd(bool last_delimited) const {
    if (!last_delimited) return "the file ends inside its last statement";
    if (head_ && !completed_) return "the file ends without mysqldump's closing comment";
    return {};
}

}  // namespace plug::import
