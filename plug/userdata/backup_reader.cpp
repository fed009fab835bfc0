/*
 * Admits a backup file one statement at a time and refuses whatever the format does not write.
 * Bytes pass from Source, which stops at a NUL, through the StatementReader to Next(), which hands
 * each delimited statement to Classify(). There a Parser walks the statement's tokens to settle
 * its kind and table, and the result is then held against the layout state the reader carries from
 * call to call. That state is final only once Next() has returned nullopt, so CheckComplete() must
 * come after it. CheckBackupFile() runs this whole sequence for callers that need just the verdict
 * and the table names.
 */
#include "plug/userdata/backup_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "platform/text.h"
#include "plug/catalogue/sql_lexer.h"
#include "plug/catalogue/sql_tokens.h"
#include "plug/userdata/backup_format.h"

namespace plug::userdata {

namespace {

namespace sql = catalogue::sql;

using sql::BadStatement;
using sql::Lexer;
using sql::NameOf;
using sql::Tok;
using sql::Token;

// The settings lines of the preamble and footer as token sequences (SET NAMES
// is checked on its own: its character set varies).
std::string Normalized(Lexer& lex, Token t) {
    // Tokens are upper-cased and joined by single blanks, so spacing and letter case do not count
    // in a comparison: `set  names utf8` gives "SET NAMES UTF8".
    std::string out;
    for (; t.kind != Tok::kEnd && t.kind != Tok::kCondClose; t = lex.Next()) {
        if (t.kind == Tok::kCondOpen) throw BadStatement("a conditional comment inside another");
        if (!out.empty()) out += ' ';
        out += t.Upper();
    }
    // The loop stops at the end of the text as well as at the closing mark; only the latter is a
    // complete comment.
    if (t.kind != Tok::kCondClose) throw BadStatement("an unterminated conditional comment");
    // The caller compares just the comment's content, so text behind it would otherwise pass
    // unexamined.
    if (lex.Next().kind != Tok::kEnd) throw BadStatement("text after a conditional comment");
    return out;
}

// Built once from the very lines the format defines and through the same Normalized() as the
// file's statements, so a change to those lines carries over to the check.
const std::set<std::string>& KnownSettings() {
    static const std::set<std::string> known = [] {
        std::set<std::string> s;
        auto add = [&s](std::string_view line) {
            // Statements reach Classify() without their ";", so it is cut here too. A line without
            // one stays whole, since rfind then gives npos.
            line = line.substr(0, line.rfind(';'));
            // Left out because its character set varies; this also makes the "utf8" passed to
            // PreambleLines() below irrelevant to the set.
            if (line.find("SET NAMES") != std::string_view::npos) return;
            Lexer lex(line);
            // Lines that do not open with a conditional comment are no settings and are skipped.
            if (lex.Next().kind != Tok::kCondOpen) return;
            s.insert(Normalized(lex, lex.Next()));
        };
        for (const auto& l : PreambleLines("utf8")) add(l);
        for (auto l : FooterLines()) add(l);
        return s;
    }();
    return known;
}

// The normalized text that marks the end of a section: Classify() compares each setting with it to
// set section_end_.
const std::string& LastFooterSetting() {
    static const std::string last = [] {
        std::string_view line = FooterLines().back();
        line = line.substr(0, line.rfind(';'));
        Lexer lex(line);
        // Drops the opening mark without testing it, so the footer's last line has to be a
        // conditional comment.
        lex.Next();
        return Normalized(lex, lex.Next());
    }();
    return last;
}

bool InList(std::string_view word, std::initializer_list<std::string_view> list) {
    for (auto w : list)
        if (platform::EqualsNoCase(word, w)) return true;
    return false;
}

// A cursor over one statement with a single token of lookahead: t_ is the token not yet consumed.
// The methods that demand something throw BadStatement, which Classify() turns into a
// BadBackupFile with the line number.
class Parser {
  public:
    explicit Parser(std::string_view text) : lex_(text) { Advance(); }

    void Advance() { t_ = lex_.Next(); }
    // Refers to t_ itself, so the next Advance() changes what the reference shows; copy the token
    // to keep it.
    const Token& Cur() const { return t_; }
    void Word(std::string_view w) {
        if (!t_.Is(w)) throw BadStatement(std::string(w) + " expected, found " + Shown());
        Advance();
    }
    // Consumes the word only when it matches, so the caller can go on to try another one at the
    // same place.
    bool Maybe(std::string_view w) {
        if (!t_.Is(w)) return false;
        Advance();
        return true;
    }
    void Punct(char c) {
        if (!t_.IsPunct(c)) throw BadStatement(std::string(1, c) + " expected, found " + Shown());
        Advance();
    }
    // Closes the statements of fixed shape; without it, extra text behind a well-formed beginning
    // would be accepted.
    void End() {
        if (t_.kind != Tok::kEnd) throw BadStatement("unexpected " + Shown());
    }
    std::string Name() {
        std::string n = NameOf(t_);
        Advance();
        // A dot shows that the name just read was a qualifier. Even the staging database is
        // refused as one: table names must be bare.
        if (t_.IsPunct('.')) throw BadStatement("a name of another database: " + n);
        return n;
    }
    // Cut to 40 bytes, so that a long string literal does not fill the error message.
    std::string Shown() const {
        return t_.kind == Tok::kEnd ? "the end" : "\"" + std::string(t_.text.substr(0, 40)) + "\"";
    }
    // For Normalized(), which reads on from here by itself. t_ is not updated by that, so the
    // Parser should not be used afterwards.
    Lexer& lex() { return lex_; }

    // A literal of a row: NULL, a number, a string (also with a character set
    // introducer or as hexadecimal or bit digits).
    void Literal() {
        // Consumes exactly one value and stops at the token after it. A bare word such as the
        // SLEEP of `SLEEP(1)` matches no branch and reaches the final throw, so rows cannot hold
        // function calls.
        if (t_.Is("NULL") || t_.kind == Tok::kString || t_.kind == Tok::kNumber) {
            Advance();
            return;
        }
        // The sign is a token of its own and must stand directly before a number: `-5` passes,
        // `-NOW()` does not.
        if (t_.IsPunct('-') || t_.IsPunct('+')) {
            Advance();
            if (t_.kind != Tok::kNumber) throw BadStatement("a number expected after a sign");
            Advance();
            return;
        }
        // `X'4F'` arrives as the word X and the string '4F', compared without regard to case. The
        // word alone is refused, as it could be a column's name.
        if (t_.kind == Tok::kWord &&
            InList(t_.text, {"_binary", "_utf8", "_utf8mb3", "_utf8mb4", "_latin1", "x", "b"})) {
            Advance();
            if (t_.kind != Tok::kString) throw BadStatement("a string expected");
            Advance();
            return;
        }
        throw BadStatement("a value expected, found " + Shown());
    }

    // The parenthesised column and key definitions of CREATE TABLE, whatever
    // the server reports for a table: prefix keys, foreign keys, CHECK,
    // defaults, generated and JSON columns. Their expressions are the server's
    // to judge (it refuses in them queries, variables and stored functions);
    // here nothing may still name another database or table but a foreign
    // key's parent, hold a query, or call what reaches outside the row.
    // The parents named without a database are noted in `parents`.
    void TableBody(std::vector<BackupStatement::Parent>& parents, std::string_view text) {
        // Expects t_ on the opening parenthesis and leaves it on the token after the matching
        // closing one, where TableOptions() takes over.
        Punct('(');
        // For `(id INT(11), n INT)` the depth runs 1, 2, 1, 0, so the loop ends at the last
        // parenthesis and not at the one after 11.
        int depth = 1;
        while (depth > 0) {
            if (t_.kind == Tok::kEnd) throw BadStatement("an unterminated table definition");
            // Handled ahead of the general token check, which refuses the dot that a parent in
            // another database is written with.
            if (t_.Is("REFERENCES")) {
                Advance();
                // A copy, because its position is still needed for the offset below after t_ has
                // moved on.
                const Token parent = t_;
                std::string name = NameOf(t_);
                Advance();
                if (t_.IsPunct('.')) {  // another database's table, kept as written
                    Advance();
                    NameOf(t_);
                    Advance();
                } else {
                    // The pointer difference is the name's byte offset in the statement. It holds
                    // only while `text` is the same buffer the Parser was built on, since tokens
                    // are views into it.
                    parents.push_back(
                        {static_cast<size_t>(parent.text.data() - text.data()), std::move(name)});
                }
                // t_ already stands on the token after the name, as on the "(" of `REFERENCES p
                // (id)`, so the loop starts over with it: the parenthesis is counted and an early
                // end is noticed.
                continue;
            }
            if (t_.IsPunct('('))
                ++depth;
            else if (t_.IsPunct(')'))
                --depth;
            else
                CheckDefinitionToken();
            Advance();
        }
    }

    // Table options after the definitions: the storage, text and statistics
    // options, and partitions; no option that puts the table's data elsewhere
    // (another folder, another server, other tables).
    void TableOptions() {
        // Options are admitted by name and the others refused, so UNION or DATA DIRECTORY ends in
        // the last branch. A new server option has to be added here before tables using it can be
        // restored.
        while (t_.kind != Tok::kEnd) {
            // The marks of a conditional comment are stepped over, but what stands between them is
            // checked like the other options, because the server may execute it.
            if (t_.kind == Tok::kCondOpen || t_.kind == Tok::kCondClose || t_.IsPunct(',') ||
                t_.Is("DEFAULT")) {
                Advance();
            } else if (t_.Is("PARTITION")) {
                Partitions();
            } else if (t_.Is("WITH")) {
                Advance();
                Word("SYSTEM");
                Word("VERSIONING");
            } else if (t_.Is("ENGINE") || t_.Is("TYPE")) {
                Advance();
                if (t_.IsPunct('=')) Advance();
                // An engine given in quotes is refused as well, since it is not a kWord.
                if (t_.kind != Tok::kWord || IsForeignEngine(t_.text))
                    throw BadStatement("the engine " + Shown() + " is not one a backup restores");
                Advance();
            } else if (t_.Is("CHARACTER")) {
                Advance();
                Word("SET");
                OptionValue();
            } else if (t_.kind == Tok::kWord && InList(t_.text, {"AUTO_INCREMENT",
                                                                 "CHARSET",
                                                                 "COLLATE",
                                                                 "COMMENT",
                                                                 "ROW_FORMAT",
                                                                 "PACK_KEYS",
                                                                 "CHECKSUM",
                                                                 "TABLE_CHECKSUM",
                                                                 "DELAY_KEY_WRITE",
                                                                 "AVG_ROW_LENGTH",
                                                                 "MAX_ROWS",
                                                                 "MIN_ROWS",
                                                                 "STATS_PERSISTENT",
                                                                 "STATS_AUTO_RECALC",
                                                                 "STATS_SAMPLE_PAGES",
                                                                 "KEY_BLOCK_SIZE",
                                                                 "PAGE_CHECKSUM",
                                                                 "PAGE_COMPRESSED",
                                                                 "PAGE_COMPRESSION_LEVEL",
                                                                 "ENCRYPTED",
                                                                 "ENCRYPTION_KEY_ID",
                                                                 "TRANSACTIONAL",
                                                                 "SEQUENCE"})) {
                Advance();
                OptionValue();
            } else {
                throw BadStatement(Shown() + " is not allowed in a backup's table options");
            }
        }
    }

  private:
    // "[=] value" of a table option.
    void OptionValue() {
        // The "=" is optional and the value is a single token, so `CHARSET utf8` and
        // `CHARSET=utf8` both pass, and whatever follows has to be an option in its own right.
        if (t_.IsPunct('=')) Advance();
        if (t_.kind != Tok::kWord && t_.kind != Tok::kString && t_.kind != Tok::kNumber &&
            t_.kind != Tok::kIdent)
            throw BadStatement("a table option's value expected, found " + Shown());
        Advance();
    }

    // PARTITION BY ... to the end of the statement: its expressions and the
    // partitions' options, under the definitions' rules.
    void Partitions() {
        // Starts on the word PARTITION and consumes the rest of the statement, including the
        // closing mark of a conditional comment around it.
        int depth = 0;
        for (; t_.kind != Tok::kEnd; Advance()) {
            if (t_.IsPunct('(')) {
                ++depth;
            } else if (t_.IsPunct(')')) {
                // Tested at each closing parenthesis, because `)(` would come back to 0 and pass
                // the check after the loop.
                if (--depth < 0) throw BadStatement("an unbalanced \")\" in the partitions");
            } else if (t_.kind == Tok::kWord && IsForeignEngine(t_.text)) {
                // Applies to any bare word in the clause, not just to one after ENGINE, so a
                // partition named MERGE without backquotes is refused too.
                throw BadStatement("the engine " + Shown() + " is not one a backup restores");
            } else if (t_.kind != Tok::kCondOpen && t_.kind != Tok::kCondClose) {
                CheckDefinitionToken();
            }
        }
        if (depth != 0) throw BadStatement("unterminated partitions");
    }

    // A token of a table definition's text outside its parentheses' structure.
    void CheckDefinitionToken() const {
        // MySQL reads double quotes as a string or as a name depending on its ANSI_QUOTES mode, so
        // such a token has no certain meaning here.
        if (t_.kind == Tok::kDqString)
            throw BadStatement("unexpected " + Shown() + " in a table definition");
        if (t_.IsPunct('.') || t_.IsPunct(';'))
            throw BadStatement("a qualified name is not allowed in a backup's table definition");
        // Only bare words are tested. SHOW CREATE TABLE puts names in backquotes by default, so a
        // column called `next` is not taken for the keyword. The look at text[0] relies on a word
        // token never being empty.
        if (t_.kind == Tok::kWord &&
            (t_.text[0] == '@' ||
             InList(t_.text, {"SELECT", "LOAD_FILE", "SLEEP", "BENCHMARK", "GET_LOCK",
                              "RELEASE_LOCK", "RELEASE_ALL_LOCKS", "IS_FREE_LOCK", "IS_USED_LOCK",
                              "MASTER_POS_WAIT", "MASTER_GTID_WAIT", "NEXTVAL", "LASTVAL", "SETVAL",
                              "NEXT", "PREVIOUS", "DIRECTORY", "CONNECTION", "UNION"})))
            throw BadStatement(Shown() + " is not allowed in a backup's table definition");
    }

    // Engines whose tables keep their rows outside the table: in files named
    // by an option, on another server, in other tables.
    static bool IsForeignEngine(std::string_view engine) {
        return InList(engine, {"CONNECT", "FEDERATED", "FEDERATEDX", "MERGE", "MRG_MYISAM",
                               "SPIDER", "OQGRAPH", "S3"});
    }

    Lexer lex_;
    Token t_;
};

}  // namespace

// The file's bytes, refused as a binary file at the first NUL byte: no
// statement of a backup holds one (the file writes every value as text).
class BackupReader::Source : public catalogue::ByteSource {
  public:
    explicit Source(const std::string& path) : file_(path) {}
    size_t Read(char* out, size_t n) override {
        const size_t got = file_.Read(out, n);
        // Only the bytes just read are searched. offset_ is still the file position of out[0]
        // here, so a NUL at index 10 after 4096 earlier bytes is reported as byte 4106.
        if (const void* nul = std::memchr(out, '\0', got))
            throw BadBackupFile(
                false, "byte " +
                           std::to_string(
                               offset_ + static_cast<size_t>(static_cast<const char*>(nul) - out)) +
                           ": a binary file, not a backup file");
        offset_ += got;
        return got;
    }
    uint64_t Size() const override { return file_.Size(); }

  private:
    catalogue::FileSource file_;
    uint64_t offset_ = 0;
};

// source_ is declared before reader_ in the class, so it exists when reader_ is built on it and
// outlives reader_ on destruction.
BackupReader::BackupReader(const std::string& path)
    : source_(std::make_unique<Source>(path)),
      reader_(std::make_unique<catalogue::StatementReader>(*source_)) {
    // Every statement of the format ends with ";": a DELIMITER line is no
    // command but a statement, which the check refuses.
    reader_->SetDelimiterCommands(false);
    // The end marker is a comment; nothing may follow it.
    reader_->SetCommentSink([this](std::string_view comment, uint64_t line) {
        // The sink only takes note; Next() does the refusing. Lines count from 1, so 0 stands for
        // none and the first offending line is kept. A second end marker counts as text after the
        // first.
        if (marker_)
            after_marker_ = after_marker_ ? after_marker_ : line;
        else if (platform::Trim(comment) == kEndMarker)
            marker_ = true;
    });
}

// Defined here, where Source is a complete type; unique_ptr cannot delete it from the header.
BackupReader::~BackupReader() = default;

int BackupReader::Percent() const { return reader_->Percent(); }

// For content that does not belong in a backup, hence cut_short false; a file that merely ends too
// early is reported with true by the callers themselves.
void BackupReader::Refuse(const std::string& what, uint64_t line) const {
    throw BadBackupFile(false, "line " + std::to_string(line) + ": " + what);
}

std::optional<BackupStatement> BackupReader::Next() {
    auto st = reader_->Next();
    // Tested before the end of the file is looked at, since a trailing comment is found while the
    // reader runs to the end and brings no statement with it.
    if (after_marker_) Refuse("text after the end of the backup", after_marker_);
    if (!st) {
        // A missing statement means either a regular end or a fault in splitting the file; only
        // the former may return nullopt.
        if (const auto& fault = reader_->fault()) throw BadBackupFile(true, fault->message);
        return std::nullopt;
    }
    // Comes before the delimiter test, so that loose text behind the marker is reported as such
    // and not as a file cut short.
    if (marker_) Refuse("text after the end of the backup", st->line);
    if (!st->delimited)
        throw BadBackupFile(
            true, "line " + std::to_string(st->line) + ": the file ends inside a statement");
    return Classify(st->text, st->line);
}

// Works in two steps: the grammar of the single statement inside the try block, then its place in
// the file, judged by head_, created_ and locked_.
BackupStatement BackupReader::Classify(std::string_view text, uint64_t line) {
    BackupStatement s;
    s.line = line;
    try {
        Parser p(text);
        const Token first = p.Cur();
        // Limits DROP, CREATE DATABASE and USE to the staging database, so that no other database
        // is dropped or becomes the target of the bare table names.
        auto staging = [&p] {
            std::string n = p.Name();
            if (n != kFileStaging) throw BadStatement("names the database " + n);
        };
        auto table = [&p, &s] {
            s.table = p.Name();
            if (!IsBackupTable(s.table))
                throw BadStatement("the table " + s.table + " is not one a backup holds");
        };
        if (first.kind == Tok::kCondOpen) {
            p.Advance();
            if (p.Cur().Is("ALTER")) {
                p.Advance();
                p.Word("TABLE");
                table();
                // Either word is accepted but one of them must be there: when DISABLE is missing,
                // Word() insists on ENABLE.
                if (!p.Maybe("DISABLE")) p.Word("ENABLE");
                p.Word("KEYS");
                if (p.Cur().kind != Tok::kCondClose) throw BadStatement("*/ expected");
                p.Advance();
                p.End();
                s.kind = StatementKind::kKeys;
            } else {
                // Normalized() reads on to the end of the statement and checks that nothing
                // follows the comment, which is why this branch has no End().
                std::string norm = Normalized(p.lex(), p.Cur());
                // "SET NAMES " is 10 characters long, so "SET NAMES UTF8" yields "UTF8". A further
                // blank means more tokens, as with COLLATE; that form goes to KnownSettings(),
                // which holds no SET NAMES line.
                if (norm.rfind("SET NAMES ", 0) == 0 && norm.find(' ', 10) == std::string::npos) {
                    if (!IsSafeCharset(norm.substr(10)))
                        throw BadStatement("the character set " + norm.substr(10) +
                                           " is not one a backup is written in");
                } else if (!KnownSettings().count(norm)) {
                    throw BadStatement("a setting a backup does not make");
                }
                s.kind = StatementKind::kSetting;
                // Any other setting clears the flag, so it is true only directly after a footer's
                // last line.
                section_end_ = norm == LastFooterSetting();
            }
        } else if (first.Is("DROP")) {
            p.Advance();
            if (p.Maybe("DATABASE")) {
                p.Word("IF");
                p.Word("EXISTS");
                staging();
                s.kind = StatementKind::kDropDatabase;
            } else {
                p.Word("TABLE");
                p.Word("IF");
                p.Word("EXISTS");
                table();
                s.kind = StatementKind::kDropTable;
            }
            p.End();
        } else if (first.Is("CREATE")) {
            p.Advance();
            if (p.Maybe("DATABASE")) {
                if (p.Maybe("IF")) {
                    p.Word("NOT");
                    p.Word("EXISTS");
                }
                staging();
                // Nothing may follow the name, not even a default character set.
                p.End();
                s.kind = StatementKind::kCreateDatabase;
            } else {
                p.Word("TABLE");
                if (p.Maybe("IF")) {
                    p.Word("NOT");
                    p.Word("EXISTS");
                }
                table();
                p.TableBody(s.parents, text);
                // Runs to the end of the statement, so no End() is needed after it.
                p.TableOptions();
                s.kind = StatementKind::kCreateTable;
            }
        } else if (first.Is("USE")) {
            p.Advance();
            staging();
            p.End();
            s.kind = StatementKind::kUse;
        } else if (first.Is("LOCK")) {
            p.Advance();
            p.Word("TABLES");
            table();
            p.Word("WRITE");
            // `LOCK TABLES a WRITE, b WRITE` fails here at the comma, so a lock covers a single
            // table and locked_ can be one name.
            p.End();
            s.kind = StatementKind::kLockTable;
        } else if (first.Is("UNLOCK")) {
            p.Advance();
            p.Word("TABLES");
            p.End();
            s.kind = StatementKind::kUnlockTables;
        } else if (first.Is("INSERT")) {
            p.Advance();
            p.Maybe("IGNORE");
            p.Word("INTO");
            table();
            if (p.Cur().IsPunct('(')) {
                // The first Advance() steps over the opening parenthesis, the later ones over a
                // comma.
                do {
                    p.Advance();
                    NameOf(p.Cur());
                    p.Advance();
                } while (p.Cur().IsPunct(','));
                p.Punct(')');
            }
            p.Word("VALUES");
            // Each row needs at least one value, as Literal() refuses the ")" of an empty `()`.
            // After a row only a comma continues the list, so ON DUPLICATE KEY UPDATE or a SELECT
            // is stopped by End().
            for (;;) {
                p.Punct('(');
                p.Literal();
                while (p.Cur().IsPunct(',')) {
                    p.Advance();
                    p.Literal();
                }
                p.Punct(')');
                if (!p.Cur().IsPunct(',')) break;
                p.Advance();
            }
            p.End();
            s.kind = StatementKind::kInsert;
        } else {
            throw BadStatement("not a statement a backup holds");
        }
    } catch (const BadStatement& e) {
        std::string shown = platform::Trim(text.substr(0, 60));
        Refuse(std::string(e.what()) + " (" + shown + ")", line);
    }

    // The layout: the head first and once; rows only between a table's lock
    // and unlock, on a table the file created.
    const bool head_kind = s.kind == StatementKind::kDropDatabase ||
                           s.kind == StatementKind::kCreateDatabase ||
                           s.kind == StatementKind::kUse;
    // head_ is both the count of head statements accepted and the index of the one due: at 1, only
    // kCreateDatabase passes. Until it reaches 3 everything else is refused, so no table statement
    // comes before USE has selected the staging database.
    if (head_ < 3) {
        const StatementKind expected[] = {StatementKind::kDropDatabase,
                                          StatementKind::kCreateDatabase, StatementKind::kUse};
        if (s.kind != expected[head_])
            Refuse("the file does not begin with the head of a backup file", line);
        ++head_;
    } else if (head_kind) {
        Refuse("a second head", line);
    }
    // Settings have set the flag themselves above; any other statement means that a section is
    // open again.
    if (s.kind != StatementKind::kSetting) section_end_ = false;
    switch (s.kind) {
        case StatementKind::kCreateTable:
            created_.push_back(s.table);
            break;
        case StatementKind::kLockTable:
            if (!locked_.empty()) Refuse("a lock inside another", line);
            locked_ = s.table;
            // A lock shares the test below: its table, too, must have been created earlier in the
            // file.
            [[fallthrough]];
        case StatementKind::kKeys:
        case StatementKind::kInsert:
            if (std::find(created_.begin(), created_.end(), s.table) == created_.end())
                Refuse("rows for the table " + s.table + " before its definition", line);
            break;
        case StatementKind::kUnlockTables:
            locked_.clear();
            break;
        default:
            break;
    }
    // The offsets in s.parents count from the start of this text, so it has to be stored
    // unaltered.
    s.text = text;
    last_ = s.kind;
    return s;
}

void BackupReader::CheckComplete() const {
    // An empty file ends up here with head_ at 0 and is reported as no backup, not as one cut
    // short.
    if (head_ < 3) throw BadBackupFile(false, "the file does not hold the head of a backup file");
    // Tested before the marker, so an end marker does not excuse a table whose UNLOCK TABLES is
    // missing.
    if (!locked_.empty())
        throw BadBackupFile(true, "the rows of the table " + locked_ + " are not complete");
    if (marker_) return;
    // A second USE is refused, so last_ is kUse only when nothing follows the head; such a file
    // without any section counts as complete.
    if (!section_end_ && last_ != StatementKind::kUse)
        throw BadBackupFile(true, "the file ends inside a section");
}

std::vector<std::string> CheckBackupFile(const std::string& path) {
    BackupReader r(path);
    // Each statement is dropped once checked. The loop must run to nullopt, as the state
    // CheckComplete() looks at is not final before that.
    while (r.Next()) {
    }
    r.CheckComplete();
    return r.created();
}

}  // namespace plug::userdata
