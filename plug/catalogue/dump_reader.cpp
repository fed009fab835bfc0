/*
 * Turns a SQL dump, or a backup with a known layout, into a stream of events, a rebuilt table
 * definition and rows of literal values, without sending anything to a server. Bytes pass through
 * a sliding buffer and a lexer. INSERT rows are then read one at a time, while any other statement
 * is gathered up to its ";" and parsed with a cursor. The caller asks for the next event and,
 * after a rows event, reads rows until there are no more. The quoting rules and character set kept
 * in the session steer the lexer, so a SET must be applied before the text after it is lexed. SQL
 * is written anew from the parsed parts, and a statement, word or option that no list or branch
 * accepts ends the reading with DumpRefused.
 */
#include "plug/catalogue/dump_reader.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>

#include "platform/text.h"
#include "plug/catalogue/sql_escape.h"

namespace plug::catalogue {

namespace {

// Also the starting size of the buffer. FastRow asks for a quarter of it, 262144 bytes, so a plain
// row up to that length can be read without tokens wherever it starts.
constexpr size_t kChunk = 1 << 20;          // bytes read at a time
// Checked against the decoded bytes of a quoted string and against the digit count of a 0x or 0b
// literal.
constexpr size_t kMaxValue = 64u << 20;     // the longest one value may be
// Counts the texts of the tokens plus one for each token. An INSERT needs no such bound, since its
// rows are read one by one and not held together.
constexpr size_t kMaxStatement = 4u << 20;  // the longest statement other than an INSERT
constexpr size_t kMaxTokens = 1u << 16;     // tokens of such a statement
constexpr size_t kDetailBytes = 80;         // of a text quoted in a refusal

// Takes an int so that the -1 At gives past the end of the file can be passed straight in and is
// no digit. The same holds for the three tests below.
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(int c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Bytes from 0x80 up count as word bytes, so a UTF-8 name without quotes stays one word. Pass the
// byte as unsigned: a negative char would fail the last test and split the name.
bool IsWordByte(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_' || c == '$' ||
           c >= 0x80;
}
bool IsBlankByte(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// The caller must have checked IsHexDigit, since any other byte gives a meaningless number. 'B'
// gives 'B' - 'A' + 10 = 11.
int HexValue(int c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Changes ASCII letters only and ignores the locale, so the bytes of a multi-byte character pass
// through unchanged.
std::string Upper(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return u;
}

// Makes a piece of the file fit for a one-line message: at most 80 bytes, with line ends, tabs and
// other control bytes as blanks. The cast to unsigned keeps bytes from 0x80 up from comparing as
// negative and being blanked too.
std::string Shorten(std::string_view s) {
    std::string out(s.substr(0, kDetailBytes));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return out;
}

// kWord is a bare word and kIdent a quoted name. Keeping them apart lets a column named `key` in
// back-quotes pass where a bare KEY would be taken for the keyword. kHex holds decoded bytes,
// kBits the digits 0 and 1 as written, and kPunct a single character.
enum class Tok { kEnd, kWord, kIdent, kString, kNumber, kHex, kBits, kPunct };

struct Token {
    Tok kind = Tok::kEnd;
    std::string text;  // a word or number as written; a name's or string's bytes, decoded
    // The line where the token starts, after the blanks and comments before it.
    uint64_t line = 0;
    // The word `w`, ASCII letters matched without regard to case as the
    // server matches its keywords.
    bool Is(std::string_view w) const {
        // A quoted name or a string fails here whatever it says, so quoted text cannot act as a
        // keyword.
        if (kind != Tok::kWord || text.size() != w.size()) return false;
        for (size_t i = 0; i < w.size(); ++i) {
            char a = text[i], b = w[i];
            if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
            if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
            if (a != b) return false;
        }
        return true;
    }
    // The kind is checked too, because a string ';' also has the one-byte text ";" and must not
    // end a statement.
    bool IsPunct(char c) const { return kind == Tok::kPunct && text.size() == 1 && text[0] == c; }
};

// A name as we write it: back-quoted, back-quotes doubled.
std::string Quoted(std::string_view name) { return SqlIdent(name); }

// A string literal as we write it: in single quotes, with backslash escapes
// (the loader's session always reads them, and never ANSI_QUOTES).
std::string StringLiteral(std::string_view bytes) { return SqlDumpString(bytes); }

// The sql_mode words, and what each does to reading and storing the rows.
enum class ModeUse { kReading, kStore, kNone };
// A word missing from this map refuses the file. kReading modes change how the lexer reads quotes
// and backslashes, kStore modes are handed on in the session for whoever stores the rows, and
// kNone modes are recognised and dropped. The map is built at the first call.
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
    // The word must be in upper case already. ANSI and TRADITIONAL are replaced by their parts and
    // so have no entry of their own in SqlModes.
    if (word == "ANSI") return {"REAL_AS_FLOAT", "PIPES_AS_CONCAT", "ANSI_QUOTES", "IGNORE_SPACE"};
    if (word == "TRADITIONAL")
        return {"STRICT_TRANS_TABLES", "STRICT_ALL_TABLES",          "NO_ZERO_IN_DATE",
                "NO_ZERO_DATE",        "ERROR_FOR_DIVISION_BY_ZERO", "NO_ENGINE_SUBSTITUTION"};
    // These keep their own word as well, which SqlModes knows as kNone. Of the parts, ANSI_QUOTES
    // is the one that changes the reading.
    if (word == "POSTGRESQL" || word == "ORACLE" || word == "MSSQL" || word == "DB2" ||
        word == "MAXDB")
        return {word, "PIPES_AS_CONCAT", "ANSI_QUOTES", "IGNORE_SPACE"};
    return {word};
}

// The column types a dump's table may have, and how each takes a value.
struct TypeInfo {
    std::string_view name;
    // Copied to the column and from there to the loader's table, next to the column's name.
    ColumnClass cls;
    bool args;  // takes (n) or (n,m)
    bool list;  // takes ('a','b',...)
};
// Matched as whole words, so a type missing here refuses its column. The spelling in this table is
// the one written into the new definition, whatever case the file used.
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

// The pointer leads into the constant table above and stays valid for the whole run; nullptr means
// the type is not accepted.
const TypeInfo* FindType(std::string_view word) {
    for (const TypeInfo& t : kTypes)
        if (platform::EqualsNoCase(t.name, word)) return &t;
    return nullptr;
}

// The functions a DEFAULT or ON UPDATE may name: the current time.
bool IsNowWord(const Token& t) {
    // Matches bare words only, so `now` in back-quotes is no call. Now() rewrites all four
    // spellings as CURRENT_TIMESTAMP.
    return t.Is("CURRENT_TIMESTAMP") || t.Is("NOW") || t.Is("LOCALTIMESTAMP") || t.Is("LOCALTIME");
}

// A name of a character set or collation: letters, digits and "_".
bool IsPlainName(std::string_view s) {
    // Names that pass go into the SQL without quotes, so a blank, quote, comma or bracket must not
    // get through. The empty name is turned down as well, because it would leave a clause without
    // its value.
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!(IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'))
            return false;
    return true;
}

// The byte a backslash escape `x` stands for in a string, as the server reads
// it (\% and \_ keep their backslash), appended to `out`.
void AppendEscape(std::string& out, char x) {
    // Shared by the buffer reader and the token reader, so both decode alike. The two characters
    // a\n become a line feed after the a, a\%b keeps its backslash, and a\qb becomes aqb.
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
            // Byte 26, written as \Z in a dump.
            out += '\x1A';
            break;
        case '%':
        case '_':
            out += '\\';
            out += x;
            break;
        default:
            out += x;
            break;
    }
}

// Bytes as a hexadecimal literal, X'..'.
std::string HexLiteral(std::string_view bytes) {
    // Each byte gives two digits, the high half first: the bytes 0x4F 0x0A become X'4F0A', and no
    // bytes become X''. Reading them as unsigned char keeps the shifted index within 0 to 15.
    static const char* digits = "0123456789ABCDEF";
    std::string out = "X'";
    for (unsigned char b : bytes) out += digits[b >> 4], out += digits[b & 15];
    return out + "'";
}

// Compares exactly, so callers pass the word in the case the list uses.
bool Listed(std::string_view word, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// The words a backup's definition expression may hold (lower case): logic,
// comparison, CASE, INTERVAL and its units, CAST's types, COLLATE, CHARSET
// and USING (each before a plain name).
bool IsExpressionWord(std::string_view w) {
    // A bare word found here is written as a keyword and not as a column. A column that shares
    // such a name, as `date` does, must be back-quoted in the file to be read as a column.
    return Listed(w, {"and",
                      "or",
                      "xor",
                      "not",
                      "is",
                      "null",
                      "true",
                      "false",
                      "unknown",
                      "between",
                      "in",
                      "like",
                      "escape",
                      "regexp",
                      "rlike",
                      "case",
                      "when",
                      "then",
                      "else",
                      "end",
                      "div",
                      "mod",
                      "binary",
                      "as",
                      "signed",
                      "unsigned",
                      "integer",
                      "int",
                      "decimal",
                      "double",
                      "float",
                      "char",
                      "date",
                      "time",
                      "datetime",
                      "collate",
                      "charset",
                      "using",
                      "current_timestamp",
                      "current_date",
                      "current_time",
                      "localtime",
                      "localtimestamp",
                      "interval",
                      "microsecond",
                      "second",
                      "minute",
                      "hour",
                      "day",
                      "week",
                      "month",
                      "quarter",
                      "year",
                      "second_microsecond",
                      "minute_microsecond",
                      "minute_second",
                      "hour_microsecond",
                      "hour_second",
                      "hour_minute",
                      "day_microsecond",
                      "day_second",
                      "day_minute",
                      "day_hour",
                      "year_month"});
}

// The functions a backup's definition expression may call (lower case): ones
// that read nothing but their arguments and the clock.
bool IsExpressionFunction(std::string_view f) {
    // Asked only when "(" follows the word, and before IsExpressionWord. That is how "date" can
    // stand in both lists: date(x) is a call, while CAST(x AS date) names a type.
    return Listed(f, {"abs",
                      "ceil",
                      "ceiling",
                      "floor",
                      "round",
                      "truncate",
                      "mod",
                      "sign",
                      "sqrt",
                      "pow",
                      "power",
                      "exp",
                      "ln",
                      "log",
                      "log2",
                      "log10",
                      "greatest",
                      "least",
                      "coalesce",
                      "ifnull",
                      "nullif",
                      "if",
                      "isnull",
                      "concat",
                      "concat_ws",
                      "left",
                      "right",
                      "substr",
                      "substring",
                      "mid",
                      "lower",
                      "upper",
                      "lcase",
                      "ucase",
                      "length",
                      "octet_length",
                      "char_length",
                      "character_length",
                      "bit_length",
                      "trim",
                      "ltrim",
                      "rtrim",
                      "replace",
                      "lpad",
                      "rpad",
                      "repeat",
                      "reverse",
                      "locate",
                      "instr",
                      "find_in_set",
                      "strcmp",
                      "space",
                      "hex",
                      "unhex",
                      "md5",
                      "sha1",
                      "sha2",
                      "crc32",
                      "char",
                      "ascii",
                      "ord",
                      "json_valid",
                      "json_extract",
                      "json_unquote",
                      "json_value",
                      "json_contains",
                      "json_length",
                      "json_type",
                      "json_array",
                      "json_object",
                      "json_quote",
                      "current_timestamp",
                      "now",
                      "localtime",
                      "localtimestamp",
                      "curdate",
                      "current_date",
                      "curtime",
                      "current_time",
                      "utc_timestamp",
                      "utc_date",
                      "utc_time",
                      "unix_timestamp",
                      "from_unixtime",
                      "date",
                      "time",
                      "year",
                      "month",
                      "day",
                      "dayofmonth",
                      "dayofweek",
                      "dayofyear",
                      "week",
                      "weekday",
                      "hour",
                      "minute",
                      "second",
                      "microsecond",
                      "date_add",
                      "date_sub",
                      "adddate",
                      "subdate",
                      "addtime",
                      "subtime",
                      "datediff",
                      "timediff",
                      "date_format",
                      "time_format",
                      "str_to_date",
                      "makedate",
                      "maketime",
                      "last_day",
                      "to_days",
                      "from_days",
                      "cast",
                      "convert",
                      "uuid"});
}

// Operators of two or three characters, as the server's lexer joins them.
bool IsJoinedOperator(std::string_view op) {
    // Expression grows an operator one character at a time, so every shorter stage of a longer one
    // must be listed too: "<" and "=" give "<=", and only then can ">" give "<=>".
    return Listed(op, {"<=", ">=", "<>", "!=", "<<", ">>", "||", "&&", "<=>"});
}

}  // namespace

// With charset latin1, connection utf8mb4 and no collation this gives "SET character_set_client =
// latin1, character_set_connection = utf8mb4". The collation must come last: the server resets it
// to the default one whenever character_set_connection is assigned.
std::string DumpSession::CharsetSql() const {
    // (Names the reader checked: character sets and a collation.)
    return "SET character_set_client = " + charset + ", character_set_connection = " + connection +
           (connection_collation.empty() ? std::string()
                                         : ", collation_connection = " + connection_collation);
}

// The parent is written with a database in front, the given one when the key names none, so the
// text does not depend on the connection's default database.
std::string ForeignKeyDef::Sql(std::string_view database) const {
    auto list = [](const std::vector<std::string>& names) {
        std::string s = "(";
        // Two columns a and b become (`a`,`b`).
        for (size_t i = 0; i < names.size(); ++i) s += (i ? "," : "") + Quoted(names[i]);
        return s + ")";
    };
    // Without a name the clause is left out and the server picks one.
    std::string s = name.empty() ? "" : "CONSTRAINT " + Quoted(name) + " ";
    // Each entry of `actions` brings its own leading blank, so it is appended directly after the
    // column list.
    s += "FOREIGN KEY " + list(columns) + " REFERENCES " +
         Quoted(parent_database.empty() ? database : parent_database) + "." + Quoted(parent) + " " +
         list(parent_columns) + actions;
    return s;
}

// Gives the first match, ignoring case as the server does for column names. The index is what
// DumpRows stores for the columns of an INSERT.
std::optional<size_t> TableDef::Column(std::string_view n) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (platform::EqualsNoCase(columns[i].name, n)) return i;
    return std::nullopt;
}

// Arguments and attributes hold finished SQL already and are only joined here. Name title, type
// varchar, args {100} and attribute NOT NULL give `title` varchar(100) NOT NULL.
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

// Joins columns, keys, foreign keys and checks in that order, whatever their order in the file.
// The names and texts in them were quoted or checked while the definition was parsed.
std::string TableDef::Sql(std::string_view database) const {
    std::string s = "CREATE TABLE " + Quoted(database) + "." + Quoted(name) + " (";
    bool first = true;
    // Puts the line break before the first entry and a comma before each later one, so an empty
    // group leaves no stray comma.
    auto sep = [&] {
        s += first ? "\n  " : ",\n  ";
        first = false;
    };
    for (const ColumnDef& c : columns) sep(), s += c.Sql();
    for (const std::string& k : keys) sep(), s += k;
    for (const ForeignKeyDef& f : foreign_keys) sep(), s += f.Sql(database);
    for (const std::string& k : checks) sep(), s += k;
    s += "\n)";
    if (!engine.empty()) s += " ENGINE=" + engine;
    for (const std::string& o : options) s += " " + o;
    // Must stay last: the server's grammar takes the partitioning only after the table options.
    if (!partitions.empty()) s += "\n" + partitions;
    return s;
}

// Holds the buffer, the lexer, the parser and the place reached in the file. Two modes share the
// code: a dump of one named table, and a backup, where backup_ is set and the statements, settings
// and table names are held to its layout.
class DumpReader::Impl {
  public:
    // total_ is read once, for Percent only; the end of the file is found by reading, not by this
    // size.
    Impl(ByteSource& src, std::string table, std::optional<BackupLayout> backup,
         DumpReaderOptions o)
        : src_(src),
          table_name_(std::move(table)),
          options_(o),
          layout_(std::move(backup)),
          total_(src.Size()) {
        // The string serves as a raw byte buffer: its size is the capacity, and the bytes read are
        // those up to end_.
        buf_.resize(kChunk);
        // Points into layout_, this object's own copy, so the caller's layout need not outlive the
        // constructor. From here on a non-null backup_ means backup mode.
        if (layout_) backup_ = &*layout_;
    }

    DumpEvent Next() {
        // Done at the first call and not in the constructor, so creating a reader reads nothing
        // from the source.
        if (!started_) Start();
        // NextRow met an INSERT whose columns or duplicate rule differ from the rows before it.
        // Its head is parsed already, so it only has to become current and be reported as its own
        // event.
        if (pending_rows_) {
            pending_rows_ = false;
            rows_ = next_rows_;
            in_rows_ = true;
            return DumpEvent::kRows;
        }
        if (in_rows_) {
            // The caller left rows unread: read past them.
            SqlRow skip;
            // Also runs through following INSERTs with the same columns and rule, since NextRow
            // joins them to this one.
            while (NextRow(skip, false)) {
            }
            // The skipping stopped at an INSERT with other columns. The inner call takes the
            // pending branch above and returns at once.
            if (pending_rows_) return Next();
        }
        for (;;) {
            Token t = Take();
            // The end is judged only between statements here; a file that stops inside one is
            // refused by whatever was reading it.
            if (t.kind == Tok::kEnd) return AtEnd();
            // An empty statement, as the ";" left after a comment that did not run.
            if (t.IsPunct(';')) continue;
            // Messages name this line, and line() reports it, so it must be set before anything of
            // the statement is parsed.
            statement_line_ = t.line;
            // The closing comment counts only when nothing follows it. It was noticed while this
            // token was being sought, so clearing the flag here cancels it.
            completed_ = false;
            // Only a backup's third head statement or its last restoring SET turns this on again,
            // so at the end of the file it speaks of the final statement.
            boundary_ = false;
            if (t.Is("INSERT") || t.Is("REPLACE")) {
                ReadInsertHead(t, rows_);
                // Reached by an INSERT without a column list ahead of any CREATE TABLE; one with a
                // list was refused while its head was read.
                if (!table_) Refuse(DumpRefusal::kNoDefinition, "");
                in_rows_ = true;
                statements_seen_ = true;
                return DumpEvent::kRows;
            }
            // Gather stops right after the ";" and lexes nothing beyond it. A SET can therefore
            // still change how the next token's quotes are read.
            std::vector<Token> st = Gather(std::move(t));
            const bool was_set = st[0].Is("SET");
            // A SET does not count, so a dump's title comment is still recognised after leading
            // SETs.
            if (!was_set) statements_seen_ = true;
            const std::optional<DumpEvent> e = Statement(st);
            // A statement without an event has only changed the reader's state, or is recognised
            // and dropped, and the loop goes on to the next.
            if (e) return *e;
        }
    }

    // `keep`: the values go into `row` (else they are only read past).
    bool NextRow(SqlRow& row, bool keep = true) {
        // Each call reads one row and the separator after it. When that is the last row of the
        // run, in_rows_ is already false as the row is returned, and the next call gives false
        // here.
        if (!in_rows_) return false;
        const size_t n = rows_.columns.size();
        // FastRow consumes nothing when it fails, so the token path below starts again from the
        // same "(".
        if (!FastRow(keep ? &row : nullptr)) {
            // (The tokens of the rows reuse their buffers: no allocation a value.)
            Token& t = row_token_;
            TakeInto(t);
            // The file ended where a row was due.
            if (t.kind == Tok::kEnd) CutShort("");
            if (!t.IsPunct('(')) Refuse(DumpRefusal::kValue, t.text);
            // Resized even when the values are not kept: Value needs somewhere to put each one,
            // and the skipping caller passes a scratch row.
            if (row.size() != n) row.resize(n);
            size_t i = 0;
            for (;;) {
                // Tested before a value is read, so an extra value is refused unread. An INSERT
                // with an empty column list ends here as well, since n is 0.
                if (i >= n) Refuse(DumpRefusal::kColumnCount, "");
                // Value uses a token of its own, so the buffers of the values and of the
                // separators are each reused from row to row.
                Value(row[i++]);
                Token& sep = row_token_;
                TakeInto(sep);
                if (sep.kind == Tok::kEnd) CutShort("");
                if (sep.IsPunct(')')) break;
                if (!sep.IsPunct(',')) Refuse(DumpRefusal::kValue, sep.text);
            }
            // The row closed with fewer values than the INSERT has columns.
            if (i != n) Refuse(DumpRefusal::kColumnCount, "");
        }
        // A comma means another row of this statement, and ";" ends it.
        Token& after = row_token_;
        TakeInto(after);
        if (after.IsPunct(',')) return true;
        // The last row may be whole, but without its ";" there is no telling that more rows did
        // not follow.
        if (after.kind == Tok::kEnd) Refuse(DumpRefusal::kCutShort, "");
        if (!after.IsPunct(';')) Refuse(DumpRefusal::kValue, after.text);
        // The statement is over; the next may go on with the same rows.
        in_rows_ = false;
        // Looks ahead past the ";" for another INSERT, so that a table dumped in many statements
        // reaches the caller as one run of rows.
        for (;;) {
            Token next = Take();
            if (next.IsPunct(';')) continue;
            if (next.Is("INSERT") || next.Is("REPLACE")) {
                // The same three resets as in Next, which does not see this statement's first
                // word.
                statement_line_ = next.line;
                completed_ = false;
                boundary_ = false;
                // Parsed into next_rows_, because the caller has not used the row just read and
                // still needs rows_ to describe it.
                ReadInsertHead(next, next_rows_);
                // Same columns in the same order and same duplicate rule: the rows simply go on,
                // with no new kRows event. With 500 such INSERTs in a row the caller gets one
                // event.
                if (next_rows_.duplicates == rows_.duplicates &&
                    next_rows_.columns == rows_.columns) {
                    in_rows_ = true;
                    return true;
                }
                // Kept for Next to report. in_rows_ stays false, so the caller's loop over NextRow
                // ends first.
                pending_rows_ = true;
                return true;
            }
            // Some other statement, or the end of the file: the token goes back for Next to start
            // from.
            Push(std::move(next));
            return true;
        }
    }

    const TableDef& table() const {
        // Stands in until a CREATE TABLE has been read, and again after a backup drops a table, so
        // callers get an empty definition and no null.
        static const TableDef none;
        return table_ ? *table_ : none;
    }
    // In a backup, the table of the latest DROP or CREATE; for a single dump, the name the caller
    // asked for.
    const std::string& subject() const { return backup_ ? subject_ : table_name_; }
    const DumpRows& rows() const { return rows_; }
    const DumpSession& session() const { return session_; }
    uint64_t line() const { return statement_line_; }
    int Percent() const {
        // An empty source counts as finished, which also keeps the division below from dividing by
        // zero.
        if (total_ == 0) return 100;
        // base_ plus pos_ is the file offset of the next unread byte: 3 MiB read of 12 MiB gives
        // 25. The cap covers a source that yields more bytes than its Size said.
        return static_cast<int>(std::min<uint64_t>(100, (base_ + pos_) * 100 / total_));
    }

  private:
    // --- rows read straight from the buffer -----------------------------------

    // A row "( value, ... )" read straight from the buffer, when all of it is
    // there and it holds only blanks and plain literals (NULL, numbers with an
    // optional sign, quoted strings): into `row` (nullptr: read past) as the
    // tokens would read it. False, with nothing read, for anything else, which
    // the tokens then read (and refuse, where the file is wrong).
    bool FastRow(SqlRow* row) {
        if (!pushed_.empty() || in_cond_) return false;
        // The answer is ignored on purpose: near the end of the file fewer bytes are left, and
        // they may still hold the whole row.
        Have(kChunk / 4);
        // These pointers stay valid to the end of the method because nothing below refills or
        // moves the buffer.
        const char* p = buf_.data() + pos_;
        const char* const e = buf_.data() + end_;
        // Counted apart from line_, so that giving up halfway leaves the reader's line number
        // alone.
        uint64_t lines = 0;
        auto blanks = [&] {
            for (; p < e && IsBlankByte(static_cast<unsigned char>(*p)); ++p) lines += *p == '\n';
        };
        blanks();
        if (p == e || *p != '(') return false;
        ++p;
        const size_t n = rows_.columns.size();
        // A later failure can leave this row half filled. That does no harm to the result, because
        // the token path then writes every value again.
        if (row && row->size() != n) row->resize(n);
        for (size_t i = 0;; ++i) {
            // More values than columns: left for the token path, which refuses it with the proper
            // reason.
            if (i == n) return false;
            blanks();
            if (p == e) return false;
            // Null when the row is only read past; each store below tests for that.
            SqlValue* v = row ? &(*row)[i] : nullptr;
            const char c = *p;
            // Under ANSI_QUOTES a double quote opens a name, which is no value, so such a row goes
            // to the tokens.
            if (c == '\'' || (c == '"' && !session_.ansi_quotes)) {
                if (v) {
                    v->kind = SqlValue::Kind::kString;
                    v->bytes.clear();
                    // Compared first, so the usual case of an unchanged character set copies
                    // nothing.
                    if (v->charset != session_.charset) v->charset = session_.charset;
                }
                // A failure here often means only that the string runs past the buffered bytes;
                // Quote can then read it across refills.
                p = FastString(p, e, !session_.no_backslash_escapes, v ? &v->bytes : nullptr,
                               lines);
                if (!p) return false;
            } else if (c == 'N' || c == 'n') {
                // NULL, any case, as a whole word.
                if (e - p < 5 || (p[1] | 0x20) != 'u' || (p[2] | 0x20) != 'l' ||
                    (p[3] | 0x20) != 'l' || IsWordByte(static_cast<unsigned char>(p[4])))
                    return false;
                // The test above folds letter case with | 0x20 and wants five bytes, so that the
                // one after the word can be checked: NULLX is not taken for NULL.
                p += 4;
                if (v) {
                    v->kind = SqlValue::Kind::kNull;
                    v->bytes.clear();
                }
            } else {
                // [-+]digits[.digits][e[-+]digits] or [-+].digits..., but no 0x or 0b.
                const bool sign = c == '-' || c == '+';
                // The sign must touch the number here. "- 5" with a blank fails the next test and
                // is put together by Value.
                const char* num = p + (sign ? 1 : 0);
                if (e - num < 2 || (num[0] == '0' && (num[1] == 'x' || num[1] == 'b')) ||
                    !(IsDigit(num[0]) || (num[0] == '.' && IsDigit(num[1]))))
                    return false;
                // Scans the digits, then an optional fraction, then an exponent.
                p = num;
                while (p < e && IsDigit(*p)) ++p;
                if (p < e && *p == '.')
                    for (++p; p < e && IsDigit(*p); ++p) {
                    }
                // An "e" counts only when a digit follows it, with or without a sign. Adding 2
                // passes the "e" and the character after it: in 1e5 that is the only digit, in
                // 1e-5 the sign, with the loop taking the rest.
                if (e - p > 2 && (*p == 'e' || *p == 'E') &&
                    (IsDigit(p[1]) || ((p[1] == '-' || p[1] == '+') && IsDigit(p[2]))))
                    for (p += 2; p < e && IsDigit(*p); ++p) {
                    }
                // At the end of the buffer the number might go on in bytes not read yet, and 12abc
                // is no number.
                if (p == e || IsWordByte(static_cast<unsigned char>(*p))) return false;
                if (v) {
                    v->kind = SqlValue::Kind::kNumber;
                    // Starting one byte earlier takes the minus along: -5 is stored as "-5" and +5
                    // as "5", just as Value stores them.
                    v->bytes.assign(c == '-' ? num - 1 : num, p);  // a "+" is left out
                }
            }
            blanks();
            if (p == e) return false;
            if (*p == ')') {
                // Too few values: again the token path reports it.
                if (i + 1 != n) return false;
                ++p;
                break;
            }
            if (*p != ',') return false;
            ++p;
        }
        // The row is complete, and only now does the reader's position move. Every earlier return
        // left line_ and pos_ as they were.
        line_ += lines;
        pos_ = static_cast<size_t>(p - buf_.data());
        return true;
    }

    // A quoted string from its opening quote at `p`, as Quote reads it: past
    // its closing quote, its bytes into `out` (when given), its line ends
    // counted; nullptr when it does not end before `e`.
    static const char* FastString(const char* p, const char* e, bool escapes, std::string* out,
                                  uint64_t& lines) {
        // The opening quote decides which quote ends the string, so a double quote inside '...' is
        // an ordinary byte.
        const char q = *p++;
        for (;;) {
            const char* s = p;
            // Copies run by run and not byte by byte: the scan stops only at the quote or, where
            // escapes apply, at a backslash.
            for (; p < e && *p != q && !(escapes && *p == '\\'); ++p) lines += *p == '\n';
            if (out) out->append(s, p);
            // Two bytes are needed to tell a closing quote from a doubled one, or to decode an
            // escape. A quote in the last buffered byte therefore counts as not finished.
            if (e - p < 2) return nullptr;
            if (*p == q) {
                // 'it''s' passes here twice: at the doubled quote, which adds one ' below, and at
                // the last one, which ends the string as it's.
                if (p[1] != q) return p + 1;
                if (out) *out += q;
            } else {
                if (out) AppendEscape(*out, p[1]);
                // A line end right after a backslash is skipped by the jump below, so it has to be
                // counted here.
                lines += p[1] == '\n';
            }
            p += 2;
        }
    }

    // --- bytes ---------------------------------------------------------------

    // Makes at least `n` bytes from pos_ available, as far as the file has them.
    bool Have(size_t n) {
        // A call may move or reallocate the buffer. Do not keep a pointer into buf_ across Have,
        // Fill or At.
        if (end_ - pos_ >= n) [[likely]]
            return true;
        return Fill(n);
    }
    bool Fill(size_t n) {
        while (end_ - pos_ < n) {
            // The end of the file is remembered, so the source is not asked again after it
            // answered 0.
            if (eof_) return false;
            // Drops the bytes already consumed by moving the rest to the front. base_ grows by the
            // same amount, so base_ + pos_ remains the offset in the file.
            if (pos_ > 0) {
                std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
                base_ += pos_;
                end_ -= pos_;
                pos_ = 0;
            }
            // Doubles only when the unread bytes fill the whole buffer and the request still is
            // not met.
            if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
            // The source may return fewer bytes than asked for, hence the loop around it.
            const size_t got = src_.Read(buf_.data() + end_, buf_.size() - end_);
            if (got == 0) eof_ = true;
            end_ += got;
        }
        return true;
    }
    // Looks k bytes past the current position without consuming anything. The cast makes byte 0xFF
    // read as 255, distinct from the -1 that stands for the end of the file.
    int At(size_t k) { return Have(k + 1) ? static_cast<unsigned char>(buf_[pos_ + k]) : -1; }
    // The n bytes must be buffered already, by an earlier Have or At. This keeps line_ right for
    // anything skipped; code that moves pos_ itself must count line ends itself.
    void Skip(size_t n) {
        line_ +=
            static_cast<uint64_t>(std::count(buf_.data() + pos_, buf_.data() + pos_ + n, '\n'));
        pos_ += n;
    }

    [[noreturn]] void Refuse(DumpRefusal why, std::string_view detail) {
        // Names the line where the statement began, or the current one while statement_line_ is
        // still 0, that is before the first statement.
        throw DumpRefused(why, Shorten(detail), statement_line_ ? statement_line_ : line_);
    }
    [[noreturn]] void CutShort(std::string_view what) {
        throw DumpRefused(DumpRefusal::kCutShort, std::string(what),
                          statement_line_ ? statement_line_ : line_);
    }

    void Start() {
        started_ = true;
        // A UTF-8 byte order mark. Its bytes are above 0x7F and count as word bytes, so they would
        // otherwise stick to a first word that follows directly.
        if (At(0) == 0xEF && At(1) == 0xBB && At(2) == 0xBF) Skip(3);
    }

    // --- tokens --------------------------------------------------------------

    void Push(Token t) { pushed_.push_back(std::move(t)); }

    Token Take() {
        // Used where the token is to be kept or moved on; row values go through TakeInto, which
        // reuses one token's buffer.
        Token t;
        TakeInto(t);
        return t;
    }
    // The next token into `t`, whose text's buffer is kept for it.
    void TakeInto(Token& t) {
        // A token put back comes before anything in the buffer. It was lexed already, so a change
        // of session would no longer affect it.
        if (!pushed_.empty()) {
            t = std::move(pushed_.back());
            pushed_.pop_back();
            return;
        }
        Lex(t);
    }

    // Blanks, comments, and the bounds of conditional comments.
    void SkipBlanks() {
        // Goes round until something other than blanks and comments is next, as the two may
        // alternate any number of times.
        for (;;) {
            while (Have(1)) {
                const char* p = buf_.data() + pos_;
                const char* e = buf_.data() + end_;
                const char* q = p;
                // Counts the line ends in the same pass and moves pos_ directly, so Skip need not
                // scan the blanks a second time.
                for (; q < e && IsBlankByte(static_cast<unsigned char>(*q)); ++q)
                    if (*q == '\n') ++line_;
                pos_ += static_cast<size_t>(q - p);
                // Something other than a blank was found. Otherwise the blanks reached the end of
                // the buffer and may go on in the next piece.
                if (q < e) break;
            }
            const int c = At(0);
            // A backup's end marker is its last line: not even a comment follows.
            if (marker_ && c >= 0) {
                // Set so that the refusal names the line of the extra text and not that of the
                // last statement.
                statement_line_ = line_;
                Refuse(DumpRefusal::kStatement, backup_->end_marker);
            }
            // As in MySQL, "--" opens a comment only before a blank or control byte, so "5--3" is
            // not one. At the end of the file At(2) is -1, which passes the test too.
            if (c == '#' || (c == '-' && At(1) == '-' && (At(2) <= ' '))) {
                LineComment();
            } else if (c == '/' && At(1) == '*') {
                BlockComment();
            } else if (in_cond_ && c == '*' && At(1) == '/') {
                // Closes a conditional comment whose text was read as statements. Outside one, "*"
                // and "/" are plain punctuation.
                Skip(2);
                in_cond_ = false;
            } else {
                return;
            }
        }
    }

    void LineComment() {
        // Keeps the first 256 bytes, enough to recognise the marks below however long the comment
        // is.
        std::string text;
        for (;;) {
            if (!Have(1)) break;
            const char* p = buf_.data() + pos_;
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', end_ - pos_));
            const size_t n = nl ? static_cast<size_t>(nl - p) : end_ - pos_;
            if (text.size() < 256) text.append(p, std::min<size_t>(n, 256 - text.size()));
            // Stops before the line end, which is left for SkipBlanks to pass and count. No line
            // end is skipped here, so moving pos_ directly keeps line_ right.
            pos_ += n;
            if (nl) break;
        }
        if (backup_) {
            // A later comment cannot undo this, because SkipBlanks refuses whatever follows the
            // marker before reading it.
            marker_ = platform::Trim(text) == backup_->end_marker;
            return;
        }
        // A dump that opens with its tool's title is expected to close with the line tested below,
        // and AtEnd then insists on it. Dumps without the title may end after any statement.
        if (!statements_seen_ &&
            (text.rfind("-- MySQL dump", 0) == 0 || text.rfind("-- MariaDB dump", 0) == 0))
            head_ = true;
        // Only the start is compared, since more text may follow on the line. Next clears the flag
        // if another statement comes.
        if (text.rfind("-- Dump completed", 0) == 0) completed_ = true;
    }

    // Handles both kinds: a conditional comment that applies has only its opening removed, so its
    // text is lexed as statements, and any other comment is skipped whole.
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
            // Without digits the text runs on every server, or every MariaDB server for the "M"
            // form. Otherwise the options' server_version must be at least the number.
            const bool runs = (!mariadb_only || options_.mariadb) &&
                              (d == open || version <= options_.server_version);
            if (runs) {
                // in_cond_ is a single flag and cannot record a second level, so an applying
                // comment inside another is refused. One that does not apply is skipped like a
                // plain comment.
                if (in_cond_) Refuse(DumpRefusal::kSyntax, "/*!");
                in_cond_ = true;
                // Drops just the opening and the version digits.
                Skip(d);
                return;
            }
        }
        // Kept so that a comment that is never closed is reported at its opening line and not at
        // the end of the file.
        const uint64_t start = line_;
        Skip(2);
        for (;;) {
            if (!Have(2)) {
                statement_line_ = start;
                CutShort("/*");
            }
            const char* p = buf_.data() + pos_;
            // Leaves out the last buffered byte, so any star found has its next byte in the buffer
            // as well.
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
        // The tests below depend on their order: x'..', b'..' and 0x.. must be tried before
        // numbers and words, or X'4F' would become the word X and a string.
        SkipBlanks();
        t.line = line_;
        t.text.clear();
        const int c = At(0);
        if (c < 0) {
            if (in_cond_) CutShort("/*!");
            t.kind = Tok::kEnd;
            return;
        }
        // A double quote opens a string or a name depending on the file's own sql_mode. This is
        // why SET statements must take effect before the next token is lexed.
        if (c == '\'' || (c == '"' && !session_.ansi_quotes)) {
            t.kind = Tok::kString;
            Quote(static_cast<char>(c), !session_.no_backslash_escapes, t.text);
        } else if (c == '`' || c == '"') {
            t.kind = Tok::kIdent;
            // Inside a name a backslash is an ordinary byte whatever the sql_mode; only a doubled
            // quote is decoded.
            Quote(static_cast<char>(c), false, t.text);
        } else if ((c == 'x' || c == 'X') && At(1) == '\'') {
            // Passes the letter, because Quote expects to stand on the opening quote.
            Skip(1);
            std::string digits;
            Quote('\'', false, digits);
            // This form needs whole bytes: X'ABC' is refused, while 0xABC below is read as 0A BC.
            if (digits.size() % 2) Refuse(DumpRefusal::kValue, "X'" + digits + "'");
            HexBytes(digits, 0, t.text);
            t.kind = Tok::kHex;
        } else if ((c == 'b' || c == 'B') && At(1) == '\'') {
            Skip(1);
            Quote('\'', false, t.text);
            // Quote accepts any bytes, so the digits still have to be checked.
            for (char d : t.text)
                if (d != '0' && d != '1') Refuse(DumpRefusal::kValue, "b'" + t.text + "'");
            t.kind = Tok::kBits;
        } else if (c == '0' && (At(1) == 'x' || At(1) == 'b') &&
                   (At(1) == 'x' ? IsHexDigit(At(2)) : (At(2) == '0' || At(2) == '1'))) {
            // Only a lower-case x or b is taken here. 0X1F falls to the number branch, which reads
            // the 0 and refuses the X after it.
            const bool hex = At(1) == 'x';
            Skip(2);
            std::string digits;
            while (hex ? IsHexDigit(At(0)) : (At(0) == '0' || At(0) == '1')) {
                digits += static_cast<char>(At(0));
                Skip(1);
                if (digits.size() > kMaxValue) Refuse(DumpRefusal::kTooLong, "");
            }
            // A letter straight after the digits, as in 0x1FG, means this is no literal.
            if (IsWordByte(At(0))) Refuse(DumpRefusal::kValue, digits);
            if (hex) {
                // An odd count implies a leading 0: three digits give a pad of 1 and two bytes.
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
            // Counts up to two "@" and then the word. A dot is no word byte, so @@session.sql_mode
            // arrives as three tokens, which Variable puts together.
            size_t n = 0;
            while (At(n) == '@' && n < 2) ++n;
            while (IsWordByte(At(n))) {
                ++n;
                // The bound is the byte length CheckName allows for a name, counted here together
                // with any "@".
                if (n > 256) Refuse(DumpRefusal::kTooLong, "");
            }
            // The pointer is taken only after the last At, since an At may have moved the buffer.
            t.text.assign(buf_.data() + pos_, n);
            Skip(n);
            t.kind = Tok::kWord;
        } else if (c < 0x20) {
            // Blanks are gone by now, so this is some other control byte, such as NUL, outside a
            // string.
            Refuse(DumpRefusal::kSyntax, "\\x" + std::to_string(c));
        } else {
            // One character at a time; Expression joins operators such as "<=" later.
            t.text.assign(1, static_cast<char>(c));
            Skip(1);
            t.kind = Tok::kPunct;
        }
    }

    void Number(std::string& out) {
        // Copies digits across refills: a stop inside the buffer ends the run, while reaching the
        // buffer's end loads more and goes on.
        auto digits = [&] {
            while (Have(1)) {
                const char* p = buf_.data() + pos_;
                const char* e = buf_.data() + end_;
                const char* q = p;
                while (q < e && IsDigit(*q)) ++q;
                out.append(p, q);
                pos_ += static_cast<size_t>(q - p);
                // Bounds the whole literal, since `out` holds the earlier parts too.
                if (out.size() > 4096) Refuse(DumpRefusal::kTooLong, "");
                if (q < e) return;
            }
        };
        digits();
        // A number such as .5 starts here, the first run of digits being empty.
        if (At(0) == '.') {
            out += '.';
            Skip(1);
            digits();
        }
        // Without a digit after it the "e" is no exponent. It is then left in place, and the last
        // check refuses it.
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
        // A bare name that starts with a digit, as 2nd, is refused here; in back-quotes it would
        // be read as a name.
        if (IsWordByte(At(0))) Refuse(DumpRefusal::kValue, out);
    }

    // Hexadecimal digits as bytes; `pad`: a leading 0 digit is implied.
    void HexBytes(const std::string& digits, size_t pad, std::string& out) {
        // Callers pass an even number of digits, or an odd number with a pad of 1, so the pairs
        // below come out even.
        out.clear();
        out.reserve((digits.size() + pad) / 2);
        size_t i = 0;
        // The first digit makes a byte of its own: "ABC" gives 0A, then BC. Lex has already
        // checked the digits in this case.
        if (pad) out += static_cast<char>(HexValue(digits[i++]));
        for (; i < digits.size(); i += 2) {
            // The text of X'..' comes from Quote unchecked, so this is where a letter such as G is
            // caught.
            if (!IsHexDigit(digits[i]) || !IsHexDigit(digits[i + 1]))
                Refuse(DumpRefusal::kValue, digits);
            out += static_cast<char>(HexValue(digits[i]) * 16 + HexValue(digits[i + 1]));
        }
    }

    // From the opening quote to past the closing one, the bytes decoded into
    // `out`: a doubled quote stands for one, and a backslash escapes as the
    // server reads it (when `escapes`).
    void Quote(char q, bool escapes, std::string& out) {
        // Remembered because a missing closing quote shows only at the end of the file, while the
        // line worth reporting is the opening one.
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
            // Checked after each piece, so an endless string is stopped long before the whole file
            // is in memory.
            if (out.size() > kMaxValue) Refuse(DumpRefusal::kTooLong, "");
            // The buffer ran out inside the string; go round for more.
            if (stop == e) continue;
            if (*stop == q) {
                // At may refill and move the buffer, so `p` and `stop` must not be used below. At
                // the end of the file it gives -1, and the quote counts as the closing one.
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
            // The file ends right after the backslash.
            if (x < 0) {
                statement_line_ = start;
                CutShort(std::string(1, q));
            }
            AppendEscape(out, static_cast<char>(x));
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
            // Unlike the mysql client, which may run a last statement without its ";", this takes
            // a missing one as a sign of a truncated file.
            if (t.kind == Tok::kEnd) CutShort("");
            if (t.IsPunct(';')) break;
            // The extra one makes empty strings and names count as well.
            bytes += t.text.size() + 1;
            if (bytes > kMaxStatement || st.size() > kMaxTokens) Refuse(DumpRefusal::kTooLong, "");
            st.push_back(std::move(t));
        }
        return st;
    }

    // Decides whether the file is whole. Reaching the end of the bytes is not enough, as a copy
    // broken off between two statements would look complete.
    DumpEvent AtEnd() {
        if (backup_) {
            // The three head statements come first in a backup, so without them it is not one.
            if (head_statements_ < 3) Refuse(DumpRefusal::kStatement, "");
            // The rows of a locked table, or a section, not complete.
            if (locked_) CutShort(subject_);
            // Without its marker a backup may still end after the head or after a section that
            // restored its last saved setting; any other end is reported as cut short.
            if (!marker_ && !boundary_) CutShort(backup_->end_marker);
            return DumpEvent::kEnd;
        }
        // Asked only of dumps that opened with the tool's title.
        if (head_ && !completed_) CutShort("-- Dump completed");
        return DumpEvent::kEnd;
    }

    // --- statements ----------------------------------------------------------

    struct Cursor {
        const std::vector<Token>& t;
        size_t i = 0;
        const Token* Peek(size_t k = 0) const { return i + k < t.size() ? &t[i + k] : nullptr; }
        bool AtEnd() const { return i >= t.size(); }
        // Moves on only when the word matches, so a failed test can be followed by another at the
        // same place.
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
        // At the end of the statement there is no token to quote, so the ";" that ended it is
        // named.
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
        // Any bare word is taken, keywords included, so a caller must test for keywords first.
        // Strings and "@" variables are no names.
        const Token* t = c.Peek();
        if (!t || (t->kind != Tok::kWord && t->kind != Tok::kIdent) ||
            (t->kind == Tok::kWord && t->text[0] == '@'))
            Syntax(c);
        CheckName(t->text);
        ++c.i;
        return t->text;
    }

    // What the server takes for a name: not empty, no NUL, at most 64
    // characters (of up to four bytes).
    void CheckName(const std::string& name) {
        // 256 bytes is 64 characters of four bytes each. A longer name in a narrower character set
        // can pass here and is left to the server.
        if (name.empty() || name.find('\0') != std::string::npos || name.size() > 256)
            Refuse(DumpRefusal::kSyntax, name);
    }

    // The file's own table, unqualified: a backup's, the one it defined last.
    void OwnTable(Cursor& c) {
        const std::string n = Name(c);
        // A table with a database in front is refused even if it would name the right one.
        if (c.Peek() && c.Peek()->IsPunct('.')) Refuse(DumpRefusal::kOtherTable, n + ".");
        if (backup_) {
            const std::string listed = BackupTable(n);
            if (!table_) Refuse(DumpRefusal::kNoDefinition, n);
            // Both sides are in lower case, since Create stores the listed name in table_.
            if (listed != table_->name) Refuse(DumpRefusal::kOtherTable, n);
            return;
        }
        if (!platform::EqualsNoCase(n, table_name_)) Refuse(DumpRefusal::kOtherTable, n);
    }

    // A table of the backup's list, by its name there (lower case); any
    // other name refuses the file.
    std::string BackupTable(const std::string& name) {
        const std::string lower = platform::AsciiLower(name);
        const auto& list = backup_->tables;
        // The list has to hold its names in lower case for this exact comparison to match.
        if (std::find(list.begin(), list.end(), lower) == list.end())
            Refuse(DumpRefusal::kOtherTable, name);
        return lower;
    }

    // A backup's head: DROP DATABASE IF EXISTS, CREATE DATABASE, USE, each on
    // the layout's database, once and before any other statement. True when
    // `c` is one of them.
    bool Head(Cursor& c) {
        // Works by counting: the number of head statements seen so far is also the number of the
        // one that must come next.
        const Token& first = c.t[0];
        const bool database = c.Peek(1) && c.Peek(1)->Is("DATABASE");
        const int which = first.Is("DROP") && database     ? 0
                          : first.Is("CREATE") && database ? 1
                          : first.Is("USE")                ? 2
                                                           : -1;
        // Until all three are read nothing else may come, not even a SET. Afterwards other
        // statements are passed on to Statement.
        if (which < 0) {
            if (head_statements_ < 3) Refuse(DumpRefusal::kStatement, first.text);
            return false;
        }
        // Catches a wrong order and a repetition alike. After the head the count is 3, which no
        // kind equals, so a second USE is refused.
        if (which != head_statements_) Refuse(DumpRefusal::kStatement, first.text);
        // One word stands before the name in USE and two in the others.
        c.i = which == 2 ? 1 : 2;
        if (which == 0) {
            Expect(c, "IF");
            Expect(c, "EXISTS");
        } else if (which == 1 && c.Word("IF")) {
            Expect(c, "NOT");
            Expect(c, "EXISTS");
        }
        const std::string n = Name(c);
        // Compared exactly, case included, unlike table names.
        if (n != backup_->database) Refuse(DumpRefusal::kOtherTable, n);
        // Options after the name, such as a default character set, are refused by this.
        ExpectEnd(c);
        // True after the third one, so a backup may end straight after its head, holding no
        // tables.
        boundary_ = ++head_statements_ == 3;
        return true;
    }

    std::optional<DumpEvent> Statement(const std::vector<Token>& st) {
        // Gives the event the caller has to act on, or nothing for statements that only change the
        // reader's state or are dropped.
        Cursor c{st};
        const Token& first = st[0];
        if (backup_ && Head(c)) return std::nullopt;
        if (first.Is("SET")) {
            ++c.i;
            return Set(c);
        }
        // Tested ahead of the branches below, so that views, triggers, routines and temporary
        // tables are refused by name as statements and not as bad syntax.
        if ((first.Is("DROP") || first.Is("CREATE")) && !(c.Peek(1) && c.Peek(1)->Is("TABLE")))
            Refuse(DumpRefusal::kStatement, first.text + " " + (c.Peek(1) ? c.Peek(1)->text : ""));
        if (first.Is("DROP")) {
            ++c.i;
            Expect(c, "TABLE");
            // IF EXISTS is required, not optional.
            Expect(c, "IF");
            Expect(c, "EXISTS");
            if (backup_) {
                const std::string n = Name(c);
                if (c.Peek() && c.Peek()->IsPunct('.')) Refuse(DumpRefusal::kOtherTable, n + ".");
                subject_ = BackupTable(n);
                // Once dropped, the table may be defined again. Clearing table_ makes rows that
                // come before the new definition refuse the file.
                created_.erase(subject_);
                table_.reset();
            } else {
                OwnTable(c);
            }
            ExpectEnd(c);
            return DumpEvent::kDropTable;
        }
        if (first.Is("CREATE")) {
            ++c.i;
            Create(c);
            return DumpEvent::kCreateTable;
        }
        if (first.Is("LOCK")) {
            // Checked and remembered but not reported. In a backup, AtEnd takes a lock without its
            // UNLOCK as a sign that the table's rows are incomplete.
            ++c.i;
            if (!c.Word("TABLES") && !c.Word("TABLE")) Syntax(c);
            OwnTable(c);
            Expect(c, "WRITE");
            ExpectEnd(c);
            // One table at a time: each LOCK must be undone before the next.
            if (backup_ && locked_) Refuse(DumpRefusal::kStatement, first.text);
            locked_ = true;
            return std::nullopt;
        }
        if (first.Is("UNLOCK")) {
            ++c.i;
            if (!c.Word("TABLES") && !c.Word("TABLE")) Syntax(c);
            ExpectEnd(c);
            locked_ = false;
            return std::nullopt;
        }
        if (first.Is("ALTER")) {
            ++c.i;
            Expect(c, "TABLE");
            OwnTable(c);
            // DISABLE KEYS and ENABLE KEYS are the only changes accepted for ALTER TABLE.
            const bool disable = c.Word("DISABLE");
            if (!disable) Expect(c, "ENABLE");
            Expect(c, "KEYS");
            ExpectEnd(c);
            return disable ? DumpEvent::kDisableKeys : DumpEvent::kEnableKeys;
        }
        if (first.Is("COMMIT") && !backup_) {
            ++c.i;
            // The word is optional, so the answer is not needed.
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
        // The whole session is kept although one variable was named. Assign picks out the fields
        // that belong to that variable.
        DumpSession session;   // the session then
    };

    // A session variable's name: [@@][SESSION.|LOCAL.]name, or GLOBAL ones.
    std::string Variable(Cursor& c, bool& global) {
        // Returns the name in lower case, without "@@" or scope. "@@SESSION" "." "sql_mode" and a
        // plain SQL_MODE both give sql_mode, and `global` tells the server-wide forms apart.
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
            // With a dot the word so far was a scope and the name follows; without one it was the
            // name itself.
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
        // A string gives its decoded bytes, so utf8mb4 and 'utf8mb4' read the same. A word
        // starting with "@@" is left out: a server variable's value is not known here.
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
            // `t` still points at the sign, since moving the cursor does not disturb the tokens.
            return t->text + n->text;
        }
        Refuse(DumpRefusal::kSetting, t->text);
    }

    void Charset(const std::string& name) {
        const std::string n = platform::AsciiLower(name);
        // Throws before the session is touched, so the old character set stays. Only the set the
        // literals are written in changes here; the callers look after that of the connection.
        if (!IsSafeCharset(n)) Refuse(DumpRefusal::kCharset, n);
        session_.charset = n;
    }

    // Replaces the whole mode, as the server does: words absent from the new value are off
    // afterwards. "ANSI,NO_ZERO_DATE" turns on ansi_quotes, turns off no_backslash_escapes and
    // leaves NO_ZERO_DATE as the only store mode.
    void SqlMode(const std::string& value) {
        std::vector<std::string> store;
        bool ansi = false, nbe = false;
        size_t at = 0;
        // With "<=" an empty value goes round once with an empty word, which is skipped, and so
        // clears all modes. After the last word `at` is one past the size, and the loop ends.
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
                // Keeps the first of repeated words, as when TRADITIONAL and STRICT_ALL_TABLES are
                // both given.
                if (m->second == ModeUse::kStore &&
                    std::find(store.begin(), store.end(), w) == store.end())
                    store.push_back(w);
            }
        }
        // Stored only after every word was recognised, so a refused value leaves the session as it
        // was.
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
        // The offset must have two digits for the hours: "+05:30" passes and "+5:30" does not.
        if (!offset && !platform::EqualsNoCase(value, "SYSTEM"))
            Refuse(DumpRefusal::kSetting, "time_zone " + value);
        session_.time_zone = offset ? value : "SYSTEM";
    }

    std::optional<DumpEvent> Set(Cursor& c) {
        // Becomes true when some assignment touched what the session holds; otherwise the caller
        // hears nothing of the statement.
        bool changed = false;
        if (c.Word("NAMES")) {
            Charset(Literal(c));
            // NAMES sets both sides of the exchange. The old collation belonged to the previous
            // character set, so it is cleared unless COLLATE gives a new one.
            session_.connection = session_.charset;
            session_.connection_collation.clear();
            if (c.Word("COLLATE")) {
                if (backup_) Refuse(DumpRefusal::kSetting, "COLLATE");
                const std::string collation = platform::AsciiLower(Literal(c));
                if (!IsPlainName(collation)) Refuse(DumpRefusal::kSetting, collation);
                session_.connection_collation = collation;
            }
            ExpectEnd(c);
            return DumpEvent::kSession;
        }
        if (c.Peek() && c.Peek()->Is("CHARACTER") && c.Peek(1) && c.Peek(1)->Is("SET")) {
            if (backup_) Refuse(DumpRefusal::kSetting, "CHARACTER SET");
            c.i += 2;
            Charset(Literal(c));
            ExpectEnd(c);
            return DumpEvent::kSession;
        }
        bool restored = false;
        // The parts take effect from left to right. In "@OLD=@@SQL_MODE, SQL_MODE='ANSI'" the save
        // must see the mode as it was before the second part.
        for (;;) {
            const Token* t = c.Peek();
            if (!t) Syntax(c);
            if (t->kind == Tok::kWord && t->text[0] == '@' && t->text.rfind("@@", 0) != 0) {
                // @var = @@variable: a save, kept to restore it later.
                const std::string var = platform::AsciiLower(t->text);
                ++c.i;
                // ":=" reaches the parser as two tokens.
                if (!c.Punct('=') && !(c.Punct(':') && c.Punct('='))) Syntax(c);
                bool global = false;
                const Token* v = c.Peek();
                // Only a copy of a server variable is a save; a user variable set to a literal is
                // refused.
                if (!v || v->kind != Tok::kWord || v->text.rfind("@@", 0) != 0)
                    Refuse(DumpRefusal::kSetting, var);
                const std::string from = Variable(c, global);
                // Reading a global variable is refused with this one exception, which a dump may
                // name in its head.
                if (global && from != "gtid_purged") Refuse(DumpRefusal::kGlobal, from);
                if (backup_ && (global || !IsBackupSetting(from)))
                    Refuse(DumpRefusal::kSetting, from);
                Save(var, from);
            } else {
                bool global = false;
                const std::string var = Variable(c, global);
                if (!c.Punct('=') && !(c.Punct(':') && c.Punct('='))) Syntax(c);
                if (global) {
                    if (var != "gtid_purged" || backup_) Refuse(DumpRefusal::kGlobal, var);
                    // GTID_PURGED=/*!80000 '+'*/ 'uuid:1-224': recognised, not applied.
                    while (c.Peek() && !c.Peek()->IsPunct(',')) {
                        if (c.Peek()->kind != Tok::kString && !c.Peek()->IsPunct('+'))
                            Refuse(DumpRefusal::kGlobal, var);
                        ++c.i;
                    }
                } else {
                    // The non-short-circuit |= matters: each assignment must be carried out even
                    // when an earlier one has already changed something.
                    changed |= Assign(c, var, restored);
                }
            }
            if (!c.Punct(',')) break;
        }
        ExpectEnd(c);
        // A backup's section ends where its last saved setting comes back.
        boundary_ = restored && unrestored_.empty();
        if (changed) return DumpEvent::kSession;
        return std::nullopt;
    }

    void Save(const std::string& var, const std::string& from) {
        // Saving to the same variable again replaces the earlier save. The variable also counts as
        // open until Assign restores it, which decides where a section of a backup ends.
        saved_[var] = Saved{from, session_};
        unrestored_.insert(var);
    }

    // The settings a backup's sections save and restore.
    static bool IsBackupSetting(std::string_view var) {
        return Listed(var, {"character_set_client", "character_set_results", "collation_connection",
                            "foreign_key_checks", "sql_mode"});
    }

    // A backup sets a setting only to what its layout writes, or back to what
    // it saved.
    void CheckBackupAssign(Cursor& c, const std::string& var, bool restore) {
        // Runs before the value is consumed and only peeks at it, so Assign still finds it at the
        // cursor.
        if (!IsBackupSetting(var)) Refuse(DumpRefusal::kSetting, var);
        // Whether the save exists and is of the same variable is checked in Assign.
        if (restore) return;
        const Token* v = c.Peek();
        const std::string value = v ? v->text : "";
        // Just two literal values pass: foreign_key_checks=0 and sql_mode NO_AUTO_VALUE_ON_ZERO.
        // The other settings of a backup can only be put back here, the character set being
        // changed by SET NAMES.
        const bool layouts =
            (var == "foreign_key_checks" && v && v->kind == Tok::kNumber && value == "0") ||
            (var == "sql_mode" && platform::EqualsNoCase(value, "NO_AUTO_VALUE_ON_ZERO"));
        if (!layouts) Refuse(DumpRefusal::kSetting, var + "=" + value);
    }

    // variable = value; true when the reading or the load changes. `restored`:
    // set when the value is a saved one.
    bool Assign(Cursor& c, const std::string& var, bool& restored) {
        // Accepted and dropped: these leave the session as it is and cause no event.
        static const std::initializer_list<std::string_view> kSkipped = {
            "character_set_results", "unique_checks",  "foreign_key_checks",    "sql_notes",
            "sql_log_bin",           "note_verbosity", "sql_quote_show_create", "autocommit"};
        // These change the session, and with it the reading or what the loader is told.
        static const std::initializer_list<std::string_view> kApplied = {
            "character_set_client", "character_set_connection", "collation_connection", "sql_mode",
            "time_zone"};
        const Token* v = c.Peek();
        const bool restore =
            v && v->kind == Tok::kWord && v->text[0] == '@' && v->text.rfind("@@", 0) != 0;
        const bool known_skip = std::find(kSkipped.begin(), kSkipped.end(), var) != kSkipped.end();
        const bool applied = std::find(kApplied.begin(), kApplied.end(), var) != kApplied.end();
        // A variable in neither list refuses the file instead of being passed over silently.
        if (!known_skip && !applied) Refuse(DumpRefusal::kSetting, var);
        if (backup_) CheckBackupAssign(c, var, restore);
        if (restore) {
            ++c.i;
            const auto s = saved_.find(platform::AsciiLower(v->text));
            // The save must be of the same variable: sql_mode cannot be set from a saved
            // time_zone.
            if (s == saved_.end() || s->second.variable != var) {
                // An ordinary dump may restore a dropped variable from a save it never made, as
                // nothing depends on the value.
                if (known_skip && !backup_) return false;
                Refuse(DumpRefusal::kSetting, var + "=" + v->text);
            }
            unrestored_.erase(s->first);
            restored = true;
            const DumpSession& then = s->second.session;
            // Only the fields of the named variable come back; other settings changed since the
            // save stay as they are.
            if (var == "character_set_client") session_.charset = then.charset;
            // Character set and collation of the connection go back as a pair, whichever of the
            // two is named.
            if (var == "character_set_connection" || var == "collation_connection") {
                session_.connection = then.connection;
                session_.connection_collation = then.connection_collation;
            }
            // The three parts were made from one value, so they return together, the lexer's
            // quoting rules among them.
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
            // Naming the character set drops the collation, while naming a collation leaves the
            // stored character set alone.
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
        // Accepted but not kept: the rebuilt statement is a plain CREATE TABLE.
        if (c.Word("IF")) {
            Expect(c, "NOT");
            Expect(c, "EXISTS");
        }
        // Built apart from table_, which is replaced only at the very end. A definition refused
        // halfway does not disturb the one before it.
        auto def = std::make_unique<TableDef>();
        const std::string n = Name(c);
        if (c.Peek() && c.Peek()->IsPunct('.')) Refuse(DumpRefusal::kOtherTable, n + ".");
        if (backup_) {
            def->name = subject_ = BackupTable(n);
            // A second CREATE of the same table without a DROP in between is refused.
            if (!created_.insert(def->name).second) Refuse(DumpRefusal::kStatement, "CREATE " + n);
        } else {
            if (!platform::EqualsNoCase(n, table_name_)) Refuse(DumpRefusal::kOtherTable, n);
            def->name = n;
        }
        // Collects the columns used by expressions and partitioning. They are checked after the
        // last line, because an expression may name a column defined further down.
        expression_names_.clear();
        // CREATE TABLE ... LIKE and ... SELECT have no bracket here and stop at this point.
        if (!c.Punct('(')) Refuse(DumpRefusal::kTableOption, c.Peek() ? c.Peek()->text : "");
        for (;;) {
            const Token* t = c.Peek();
            if (!t) Syntax(c);
            // Bare keywords only, so a back-quoted column `key` goes on to ColumnDefinition. Keys
            // must come after their columns, because Key looks each one up in the part of the
            // definition read so far.
            if (t->Is("PRIMARY") || t->Is("UNIQUE") || t->Is("KEY") || t->Is("INDEX") ||
                t->Is("FULLTEXT"))
                def->keys.push_back(Key(c, *def));
            else if (backup_ && (t->Is("CONSTRAINT") || t->Is("FOREIGN") || t->Is("CHECK")))
                Constraint(c, *def);
            else if (t->Is("CONSTRAINT") || t->Is("FOREIGN") || t->Is("CHECK") ||
                     t->Is("SPATIAL") || t->Is("PERIOD"))
                Refuse(DumpRefusal::kKey, t->text);
            else
                def->columns.push_back(ColumnDefinition(c));
            if (c.Punct(')')) break;
            ExpectPunct(c, ',');
        }
        // A list of nothing but checks, for example, defines no table.
        if (def->columns.empty()) Syntax(c);
        TableOptions(c, *def);
        // An expression names nothing but the table's own columns.
        for (const std::string& name : expression_names_)
            if (!def->Column(name)) Refuse(DumpRefusal::kColumn, name);
        // Compares the attribute texts just written, so it has to run on the finished columns.
        PatchModified(*def);
        table_ = std::move(def);
    }

    // A backup's constraint: [CONSTRAINT [name]] CHECK (expression), or
    // [CONSTRAINT [name]] FOREIGN KEY (columns) REFERENCES parent (columns)
    // [ON DELETE|UPDATE action]..., its parent named without a database.
    void Constraint(Cursor& c, TableDef& def) {
        std::string name;
        // The name is optional, so a following CHECK or FOREIGN is taken as the start of the
        // constraint and not as its name.
        if (c.Word("CONSTRAINT") && c.Peek() && !c.Peek()->Is("CHECK") && !c.Peek()->Is("FOREIGN"))
            name = Name(c);
        if (c.Word("CHECK")) {
            def.checks.push_back((name.empty() ? "" : "CONSTRAINT " + Quoted(name) + " ") +
                                 "CHECK " + Expression(c));
            return;
        }
        Expect(c, "FOREIGN");
        // An index name between KEY and the bracket is not accepted, since the column list must
        // open right here.
        Expect(c, "KEY");
        ForeignKeyDef fk;
        fk.name = name;
        // Reads a bracketed list of names. With `own` each must be a column of this table; the
        // parent's columns are taken as written, because its definition is not at hand.
        auto names = [&](std::vector<std::string>& out, const TableDef* own) {
            ExpectPunct(c, '(');
            for (;;) {
                out.push_back(Name(c));
                if (own && !own->Column(out.back())) Refuse(DumpRefusal::kKey, out.back());
                if (c.Punct(')')) break;
                ExpectPunct(c, ',');
            }
        };
        names(fk.columns, &def);
        Expect(c, "REFERENCES");
        fk.parent = Name(c);
        if (c.Peek() && c.Peek()->IsPunct('.')) Refuse(DumpRefusal::kOtherTable, fk.parent + ".");
        names(fk.parent_columns, nullptr);
        while (c.Word("ON")) {
            // The comma expression first insists on the word UPDATE and then gives the text for
            // it.
            std::string on =
                c.Word("DELETE") ? " ON DELETE " : (Expect(c, "UPDATE"), " ON UPDATE ");
            if (c.Word("RESTRICT")) {
                on += "RESTRICT";
            } else if (c.Word("CASCADE")) {
                on += "CASCADE";
            } else if (c.Word("SET")) {
                on += c.Word("NULL") ? "SET NULL" : (Expect(c, "DEFAULT"), "SET DEFAULT");
            } else {
                Expect(c, "NO");
                Expect(c, "ACTION");
                on += "NO ACTION";
            }
            // Both actions may appear, in either order, and are kept in the file's order with a
            // blank before each.
            fk.actions += on;
        }
        def.foreign_keys.push_back(std::move(fk));
    }

    // A parenthesised expression of a backup's definition (a generated
    // column, an expression default, a CHECK, a partitioning), written anew
    // token by token: the table's columns back-quoted (checked once the
    // definition is read), literals as we write them, the operators, words
    // and functions of the lists above. Nothing else passes: no name of
    // another table or database (no "."), no variable, query or routine.
    std::string Expression(Cursor& c) {
        // On return the cursor stands after the matching ")". The file's (a+1) comes out as (`a` +
        // 1).
        ExpectPunct(c, '(');
        std::string out = "(";
        bool space = false;  // a space before the next token
        auto put = [&](std::string_view text) {
            if (space) out += ' ';
            out += text;
            space = true;
        };
        // Counts the open brackets, the outer one included, so the loop ends exactly at the
        // bracket that closes the first.
        for (int depth = 1; depth > 0;) {
            const Token* t = c.Peek();
            if (!t) Syntax(c);
            // Moves on at once, so `next` is the token after `t`; most decisions on a word depend
            // on it.
            ++c.i;
            const Token* next = c.Peek();
            switch (t->kind) {
                case Tok::kIdent:
                    CheckName(t->text);
                    expression_names_.push_back(t->text);
                    put(Quoted(t->text));
                    break;
                case Tok::kString:
                    put(StringLiteral(t->text));
                    break;
                case Tok::kNumber:
                    put(t->text);
                    break;
                case Tok::kHex:
                    put(HexLiteral(t->text));
                    break;
                case Tok::kBits:
                    put("b'" + t->text + "'");
                    break;
                case Tok::kWord: {
                    const std::string w = platform::AsciiLower(t->text);
                    if (next && next->IsPunct('(') && IsExpressionFunction(w)) {
                        // Takes the bracket together with the name. The server, unless
                        // IGNORE_SPACE is on, wants no blank between a built-in function and its
                        // "(".
                        ++c.i;
                        ++depth;
                        put(w + "(");
                        space = false;
                    } else if (IsExpressionWord(w)) {
                        put(Upper(w));
                        // COLLATE, CHARSET and CONVERT's USING name a collation
                        // or character set.
                        if (w == "collate" || w == "charset" || w == "using") {
                            // Written without quotes after the keyword, hence the stricter
                            // IsPlainName check on top of Name.
                            const std::string co = platform::AsciiLower(Name(c));
                            if (!IsPlainName(co)) Refuse(DumpRefusal::kColumn, co);
                            put(co);
                        }
                    } else if (w.size() > 1 && w[0] == '_' && next &&
                               (next->kind == Tok::kString || next->kind == Tok::kHex)) {
                        // A character set introducer, as in _utf8mb4'x'. Without a literal after
                        // it such a word is treated like any other and may be a column.
                        if (!IsPlainName(w.substr(1))) Refuse(DumpRefusal::kColumn, t->text);
                        put(w);  // the literal it introduces comes next
                    } else if (w[0] == '@' || (next && next->IsPunct('('))) {
                        // A variable, or a bare word called as a function that the list does not
                        // hold.
                        Refuse(DumpRefusal::kColumn, t->text);
                    } else {
                        // Whatever is left is taken for a column and checked against the table
                        // once the definition is complete.
                        expression_names_.push_back(t->text);
                        put(Quoted(t->text));
                    }
                    break;
                }
                case Tok::kPunct:
                    if (t->IsPunct('(')) {
                        ++depth;
                        put("(");
                        space = false;
                    } else if (t->IsPunct(')')) {
                        --depth;
                        // Added without `put`, so no blank comes before the bracket; the next
                        // token gets one.
                        out += ')';
                        space = true;
                    } else if (t->IsPunct(',')) {
                        // No blank on either side, so the arguments of a function come out as a,b.
                        out += ',';
                        space = false;
                    } else if (t->text.find_first_of("+-*/%=<>!|&^~") == 0) {
                        // Takes the longest listed operator: "<", "=" and ">" in a row become
                        // "<=>", while in "=-" the minus stays apart because "=-" is not listed.
                        std::string op = t->text;
                        while (c.Peek() && c.Peek()->kind == Tok::kPunct &&
                               IsJoinedOperator(op + c.Peek()->text))
                            op += c.Peek()->text, ++c.i;
                        put(op);
                    } else {
                        // "." would name another table's column or another
                        // database's routine.
                        Refuse(t->IsPunct('.') ? DumpRefusal::kOtherTable : DumpRefusal::kColumn,
                               t->text);
                    }
                    break;
                default:
                    Syntax(c);
            }
        }
        return out;
    }

    // A backup's partitioning: PARTITION BY [LINEAR] HASH (expression) or
    // [LINEAR] KEY [ALGORITHM=n] (columns), [PARTITIONS n]; no list of
    // partitions (whose options may place them elsewhere).
    void Partitions(Cursor& c, TableDef& def) {
        // The word PARTITION is consumed already. Nothing may follow the clause, so this also ends
        // the table's options.
        Expect(c, "BY");
        std::string out = "PARTITION BY ";
        if (c.Word("LINEAR")) out += "LINEAR ";
        // Reads a plain whole number of at most `digits` digits; a point or an exponent is
        // refused. With 4 the number of partitions cannot pass 9999.
        auto number = [&](size_t digits) {
            const Token* n = c.Peek();
            if (!n || n->kind != Tok::kNumber || n->text.size() > digits ||
                n->text.find_first_not_of("0123456789") != std::string::npos)
                Refuse(DumpRefusal::kTableOption, n ? n->text : "");
            ++c.i;
            return n->text;
        };
        if (c.Word("HASH")) {
            out += "HASH " + Expression(c);
        } else if (c.Word("KEY")) {
            out += "KEY";
            if (c.Word("ALGORITHM")) {
                ExpectPunct(c, '=');
                out += " ALGORITHM=" + number(1);
            }
            ExpectPunct(c, '(');
            out += " (";
            // Accepts an empty list as well, in which case the server partitions by the primary
            // key.
            for (bool first = true; !c.Punct(')'); first = false) {
                if (!first) ExpectPunct(c, ',');
                const std::string col = Name(c);
                // Checked together with the names from expressions at the end of Create.
                expression_names_.push_back(col);
                out += (first ? "" : ",") + Quoted(col);
            }
            out += ")";
        } else {
            Refuse(DumpRefusal::kTableOption, "PARTITION BY " + (c.Peek() ? c.Peek()->text : ""));
        }
        if (c.Word("PARTITIONS")) out += " PARTITIONS " + number(4);
        if (!c.AtEnd()) Refuse(DumpRefusal::kTableOption, c.Peek()->text);
        def.partitions = out;
    }

    // A literal of a definition (DEFAULT, COMMENT), as we write it.
    std::string DefinitionLiteral(Cursor& c) {
        const Token* t = c.Peek();
        if (!t) Syntax(c);
        // The comma moves the cursor before the text is built; `t` still points at the same token.
        if (t->kind == Tok::kString) return ++c.i, StringLiteral(t->text);
        if (t->kind == Tok::kNumber) return ++c.i, t->text;
        if (t->kind == Tok::kHex) return ++c.i, HexLiteral(t->text);
        if (t->kind == Tok::kBits) return ++c.i, "b'" + t->text + "'";
        if (t->IsPunct('-') || t->IsPunct('+')) {
            ++c.i;
            const Token* n = c.Peek();
            if (!n || n->kind != Tok::kNumber) Syntax(c);
            ++c.i;
            // The sign is kept as written, a plus included.
            return t->text + n->text;
        }
        if (t->Is("NULL") || t->Is("TRUE") || t->Is("FALSE")) return ++c.i, Upper(t->text);
        if (t->kind == Tok::kWord && t->text[0] == '_' && c.Peek(1) &&
            (c.Peek(1)->kind == Tok::kString || c.Peek(1)->kind == Tok::kHex)) {
            const std::string cs = platform::AsciiLower(t->text.substr(1));
            if (!IsPlainName(cs)) Refuse(DumpRefusal::kColumn, t->text);
            ++c.i;
            // The next token is known to be a string or a hexadecimal literal, so this goes one
            // level deep: _latin1 'x'.
            return "_" + cs + " " + DefinitionLiteral(c);
        }
        Refuse(DumpRefusal::kColumn, t->text);
    }

    // CURRENT_TIMESTAMP, CURRENT_TIMESTAMP(6), current_timestamp(), NOW().
    std::optional<std::string> Now(Cursor& c) {
        const Token* t = c.Peek();
        // Consumes nothing when it is not the current time, so that DEFAULT can go on to try a
        // literal.
        if (!t || !IsNowWord(*t)) return std::nullopt;
        ++c.i;
        // One spelling for all of them: NOW() and current_timestamp() both come out as
        // CURRENT_TIMESTAMP, which PatchModified relies on when it compares texts.
        std::string out = "CURRENT_TIMESTAMP";
        if (c.Punct('(')) {
            // The precision is one digit or absent; anything longer fails at the bracket expected
            // next.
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
        // A column is its name, its type with arguments, then attributes in the file's order. Each
        // attribute is stored as finished SQL, and ColumnDef::Sql joins them with blanks.
        col.name = Name(c);
        const Token* t = c.Peek();
        if (!t || t->kind != Tok::kWord) Refuse(DumpRefusal::kColumn, t ? t->text : "");
        const TypeInfo* type = FindType(t->text);
        if (!type) Refuse(DumpRefusal::kColumn, t->text);
        ++c.i;
        // Takes the table's lower-case spelling, so later comparisons such as PatchModified's need
        // not fold case.
        col.type = std::string(type->name);
        col.cls = type->cls;
        if ((col.type == "double") && c.Word("PRECISION")) col.type = "double precision";
        if (c.Peek() && c.Peek()->IsPunct('(')) {
            // Stops types such as date or longtext from taking a length.
            if (!type->args && !type->list) Refuse(DumpRefusal::kColumn, col.type + "(");
            ++c.i;
            for (;;) {
                const Token* a = c.Peek();
                if (!a) Syntax(c);
                // ENUM and SET take strings, the other types whole numbers of up to ten digits.
                // How many arguments a type allows is left to the server.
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
            // ENUM and SET mean nothing without their list of values.
            Refuse(DumpRefusal::kColumn, col.type);
        }
        // Ends at the comma or bracket that closes the column, which is left for Create to read.
        for (;;) {
            const Token* a = c.Peek();
            if (!a || a->IsPunct(',') || a->IsPunct(')')) break;
            if (c.Word("UNSIGNED") || c.Word("SIGNED") || c.Word("ZEROFILL")) {
                // Word has moved the cursor past the keyword, hence the step back to fetch it.
                col.attributes.push_back(Upper(c.t[c.i - 1].text));
            } else if (a->Is("CHARACTER") || a->Is("CHARSET")) {
                // Both CHARACTER SET x and CHARSET x are read here and written in the longer form.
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
                // The current time is tried first, because it is neither a literal nor in
                // brackets. A bracketed expression is accepted from a backup only.
                if (auto now = Now(c))
                    col.attributes.push_back("DEFAULT " + *now);
                else if (backup_ && c.Peek() && c.Peek()->IsPunct('('))
                    col.attributes.push_back("DEFAULT " + Expression(c));
                else
                    col.attributes.push_back("DEFAULT " + DefinitionLiteral(c));
            } else if (backup_ && (a->Is("GENERATED") || a->Is("AS"))) {
                // The words GENERATED ALWAYS are optional before AS and are written either way.
                if (c.Word("GENERATED")) {
                    Expect(c, "ALWAYS");
                }
                Expect(c, "AS");
                // PERSISTENT, MariaDB's older word, is written as STORED. With neither word the
                // server's default applies.
                std::string g = "GENERATED ALWAYS AS " + Expression(c);
                if (c.Word("VIRTUAL"))
                    g += " VIRTUAL";
                else if (c.Word("STORED") || c.Word("PERSISTENT"))
                    g += " STORED";
                col.attributes.push_back(g);
            } else if (backup_ && c.Word("CHECK")) {
                col.attributes.push_back("CHECK " + Expression(c));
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
                // The word KEY is optional after UNIQUE, so the result of the test is not needed.
                c.Word("KEY");
                col.attributes.push_back("UNIQUE KEY");
            } else if (c.Word("KEY")) {
                // A bare KEY among a column's attributes means the primary key in MySQL.
                col.attributes.push_back("PRIMARY KEY");
            } else {
                Refuse(DumpRefusal::kColumn, a->text);
            }
        }
        return col;
    }

    // Returns the key as finished SQL. INDEX is written as KEY, and a word unknown here refuses
    // the file.
    std::string Key(Cursor& c, const TableDef& def) {
        std::string out;
        bool primary = false;
        if (c.Word("PRIMARY")) {
            Expect(c, "KEY");
            out = "PRIMARY KEY";
            primary = true;
        } else if (c.Word("UNIQUE")) {
            // KEY, INDEX or neither may follow; the same goes for FULLTEXT below.
            if (!c.Word("KEY")) c.Word("INDEX");
            out = "UNIQUE KEY";
        } else if (c.Word("FULLTEXT")) {
            if (!c.Word("KEY")) c.Word("INDEX");
            out = "FULLTEXT KEY";
        } else {
            if (!c.Word("KEY")) Expect(c, "INDEX");
            out = "KEY";
        }
        // USING may stand before or after the columns. It is held back here and written once, at
        // the very end.
        std::string using_;
        auto index_type = [&] {
            if (c.Word("USING")) {
                if (c.Word("BTREE")) return;  // every engine's own: left out
                Expect(c, "HASH");
                using_ = " USING HASH";
            }
        };
        // The name is optional. A primary key takes none, and a bracket or USING in this place
        // means there is none.
        if (!primary && c.Peek() && !c.Peek()->IsPunct('(') && !c.Peek()->Is("USING"))
            out += " " + Quoted(Name(c));
        index_type();
        ExpectPunct(c, '(');
        out += " (";
        for (bool first = true;; first = false) {
            const std::string col = Name(c);
            // Also settles the order of the definition: a key on a column not read yet is refused.
            if (!def.Column(col)) Refuse(DumpRefusal::kKey, col);
            out += (first ? "" : ",") + Quoted(col);
            if (c.Punct('(')) {
                // The length of a prefix key, as in `title`(100): up to six plain digits.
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
                // Checked, then left out of the rebuilt key; VISIBLE, which is the default, is
                // dropped as well.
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
        // Everything after the closing bracket of the definition, up to the end of the statement.
        // Unknown options refuse the file, so one such as DATA DIRECTORY does not reach the
        // server.
        while (!c.AtEnd()) {
            // Commas between table options are optional in MySQL.
            if (c.Punct(',')) continue;
            const Token* t = c.Peek();
            if (t->kind != Tok::kWord) Refuse(DumpRefusal::kTableOption, t->text);
            const std::string w = Upper(t->text);
            ++c.i;
            if (w == "PARTITION" && backup_) {
                Partitions(c, def);
            } else if (w == "ENGINE" || w == "TYPE") {
                c.Punct('=');
                const std::string e = Name(c);
                // Any letter case is accepted and replaced by this spelling. A table of any other
                // engine is refused.
                static const std::initializer_list<std::string_view> kEngines = {"MyISAM", "Aria",
                                                                                 "InnoDB"};
                bool ok = false;
                for (auto k : kEngines)
                    if (platform::EqualsNoCase(k, e)) def.engine = std::string(k), ok = true;
                if (!ok) Refuse(DumpRefusal::kTableOption, "ENGINE=" + e);
            } else if (w == "DEFAULT" || w == "CHARSET" || w == "CHARACTER" || w == "COLLATE") {
                std::string what = w;
                // DEFAULT is only a prefix here, so the option proper is the next word.
                if (w == "DEFAULT") {
                    const Token* n = c.Peek();
                    if (!n) Syntax(c);
                    what = Upper(n->text);
                    ++c.i;
                }
                // Brings CHARACTER SET and CHARSET to one form, so the line below has two cases to
                // tell apart.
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
                // Some of these options accept the word DEFAULT in place of a number.
                if (n->Is("DEFAULT")) {
                    ++c.i;
                    def.options.push_back(w + "=DEFAULT");
                    continue;
                }
                // Twenty digits is the length of the largest 64-bit number, 18446744073709551615.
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
            // An exact match on name, type and the list of attributes, including their order, so
            // other timestamp columns keep their definition.
            if (col.name != "Modified" || col.type != "timestamp" || !col.args.empty()) continue;
            const std::vector<std::string> expected = {"NULL", "DEFAULT NULL",
                                                       "ON UPDATE CURRENT_TIMESTAMP"};
            if (col.attributes != expected) continue;
            // Replaces the whole list, which also removes the ON UPDATE, so a loaded row keeps the
            // value it came with.
            col.attributes = {"NOT NULL", "DEFAULT '2009-11-29 05:00:00'"};
        }
    }

    // --- INSERT --------------------------------------------------------------

    // INSERT|REPLACE [LOW_PRIORITY|DELAYED|HIGH_PRIORITY] [IGNORE] [INTO] t [(cols)] VALUES
    void ReadInsertHead(const Token& first, DumpRows& rows) {
        // Reads only as far as VALUES and leaves the rows in the file. Gather would collect the
        // whole statement, which may be far larger than it allows.
        std::vector<Token> head;
        head.push_back(first);
        for (;;) {
            Token t = Take();
            if (t.kind == Tok::kEnd) CutShort("");
            // Bare words only, so a column named `values` in back-quotes does not end the head
            // early.
            const bool values = t.Is("VALUES") || t.Is("VALUE");
            // A head without VALUES, such as INSERT ... SET or INSERT ... SELECT, runs into the
            // ";" or into the bound on tokens.
            if (t.IsPunct(';') || head.size() > 4096) Refuse(DumpRefusal::kSyntax, t.text);
            head.push_back(std::move(t));
            if (values) break;
        }
        Cursor c{head};
        const bool replace = c.t[0].Is("REPLACE");
        ++c.i;
        // A backup's rows come by INSERT [IGNORE] INTO, after its head.
        if (backup_ && (replace || head_statements_ < 3 || !c.Peek() ||
                        !(c.Peek()->Is("IGNORE") || c.Peek()->Is("INTO"))))
            Refuse(DumpRefusal::kStatement, c.t[0].text);
        // At most one of the three is taken, and it is dropped. A backup cannot get here with one,
        // as the check above wants IGNORE or INTO next.
        if (!c.Word("LOW_PRIORITY") && !c.Word("DELAYED")) c.Word("HIGH_PRIORITY");
        const bool ignore = c.Word("IGNORE");
        if (backup_)
            Expect(c, "INTO");
        else
            c.Word("INTO");
        OwnTable(c);
        // REPLACE wins when both could apply.
        rows.duplicates = replace  ? DuplicateRule::kReplace
                          : ignore ? DuplicateRule::kIgnore
                                   : DuplicateRule::kFail;
        // Holds indexes into the table's columns in the order of the INSERT: for a table (a,b),
        // the list (b,a) gives 1, 0.
        rows.columns.clear();
        if (c.Punct('(')) {
            // Names can only be turned into indexes once the table is known.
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
            // Without a list the values are for all columns in the order of the definition. If
            // there is no definition either, the list stays empty and Next refuses.
            for (size_t i = 0; i < table_->columns.size(); ++i) rows.columns.push_back(i);
        }
        if (!c.Word("VALUES")) Expect(c, "VALUE");
        ExpectEnd(c);
    }

    // One literal of a row.
    void Value(SqlValue& v) {
        // Uses the token kept for values, so that the one NextRow uses for separators is not
        // overwritten.
        Token& t = value_token_;
        TakeInto(t);
        switch (t.kind) {
            case Tok::kNumber:
                v.kind = SqlValue::Kind::kNumber;
                // Swapping hands the bytes over without a copy and gives the value's old buffer to
                // the token for the next round.
                v.bytes.swap(t.text);
                return;
            case Tok::kString:
                v.kind = SqlValue::Kind::kString;
                v.bytes.swap(t.text);
                // Each string records the character set in force as it is read, because a later
                // SET may change it.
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
                    // The sign and the digits are separate tokens, so blanks may stand between
                    // them: "- 5" is stored as "-5".
                    Token n = Take();
                    if (n.kind != Tok::kNumber) Refuse(DumpRefusal::kValue, n.text);
                    v.kind = SqlValue::Kind::kNumber;
                    v.bytes = t.text;
                    // A plus is dropped, as in FastRow, so both paths store the same text.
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
                // An introducer, as in _binary 'x', names the character set of the one literal
                // after it and replaces the session's.
                if (t.text.size() > 1 && t.text[0] == '_') {
                    const std::string cs = platform::AsciiLower(t.text.substr(1));
                    Token s = Take();
                    if (!IsPlainName(cs) || (s.kind != Tok::kString && s.kind != Tok::kHex))
                        Refuse(DumpRefusal::kValue, t.text);
                    // A hexadecimal literal after an introducer also becomes a string; its bytes
                    // were decoded by the lexer.
                    v.kind = SqlValue::Kind::kString;
                    v.bytes.swap(s.text);
                    v.charset = cs;
                    return;
                }
                break;
            case Tok::kEnd:
                // Does not return, so there is no falling into the default branch.
                CutShort("");
            default:
                break;
        }
        // A word the file ends in may be a NULL cut short.
        SkipBlanks();
        // "NUL" at the very end of the file is reported as cut short, while "NUL," is reported as
        // a bad value.
        if (At(0) < 0) CutShort("");
        Refuse(DumpRefusal::kValue, t.text);
    }

    // Borrowed, so the source must outlive the reader.
    ByteSource& src_;
    std::string table_name_;
    DumpReaderOptions options_;
    // The reader's own copy, which backup_ points into; it must not be replaced after
    // construction.
    std::optional<BackupLayout> layout_;
    uint64_t total_;
    std::string buf_;
    // The unread bytes are those from pos_ up to end_; what lies before pos_ may be dropped at the
    // next refill.
    size_t pos_ = 0, end_ = 0;
    uint64_t base_ = 0;  // the file offset of buf_[0]
    bool eof_ = false, started_ = false;
    // Lines count from 1, so a statement_line_ of 0 can mean that no statement has begun.
    uint64_t line_ = 1, statement_line_ = 0;
    bool in_cond_ = false;
    // head_: the dump opened with its tool's title. completed_: its closing line was the last
    // thing seen. statements_seen_: a statement other than SET has come.
    bool head_ = false, completed_ = false, statements_seen_ = false;
    std::vector<Token> pushed_;
    DumpSession session_;
    // Keyed by the user variable's name in lower case, its "@" included.
    std::map<std::string, Saved> saved_;
    // The latest definition read; null before the first one and after a DROP in a backup.
    std::unique_ptr<TableDef> table_;
    // The current INSERT's columns and rule, and those of one read ahead that differs and waits
    // for Next.
    DumpRows rows_, next_rows_;
    bool in_rows_ = false, pending_rows_ = false;
    Token row_token_, value_token_;              // the tokens of the rows, reused
    std::vector<std::string> expression_names_;  // the names the definition's expressions use
    // A backup's layout, and where the file stands in it.
    const BackupLayout* backup_ = nullptr;
    // Goes from 0 to 3, and the value is also the number of the head statement expected next.
    int head_statements_ = 0;
    bool marker_ = false;               // the end marker was read
    bool boundary_ = false;             // the last statement ended the head or a section
    bool locked_ = false;               // a LOCK TABLES without its UNLOCK yet
    std::string subject_;               // the table the last statement was on
    std::set<std::string> created_;     // the tables defined (and not dropped since)
    std::set<std::string> unrestored_;  // the saves whose settings are not restored yet
};

// Reads a dump of one table: without a layout, statements on other tables are refused by comparing
// with this name.
DumpReader::DumpReader(ByteSource& source, std::string table, DumpReaderOptions options)
    : impl_(std::make_unique<Impl>(source, std::move(table), std::nullopt, options)) {}
// Reads a backup: the table name stays empty, since the layout lists the tables allowed.
DumpReader::DumpReader(ByteSource& source, BackupLayout backup, DumpReaderOptions options)
    : impl_(std::make_unique<Impl>(source, std::string(), std::move(backup), options)) {}
// Defined here, where Impl is complete, because the unique_ptr must be able to delete it.
DumpReader::~DumpReader() = default;
DumpEvent DumpReader::Next() { return impl_->Next(); }
bool DumpReader::NextRow(SqlRow& row) { return impl_->NextRow(row); }
const TableDef& DumpReader::table() const { return impl_->table(); }
const std::string& DumpReader::subject() const { return impl_->subject(); }
const DumpRows& DumpReader::rows() const { return impl_->rows(); }
const DumpSession& DumpReader::session() const { return impl_->session(); }

// Describes the current run of rows for the loader. Call it after a kRows event, since the
// columns, the duplicate rule and the character set are those in force at that moment.
RowTable DumpReader::LoadTable(std::string database) const {
    const TableDef& def = table();
    RowTable t;
    t.database = std::move(database);
    t.table = def.name;
    // Follows the order of the INSERT and not of the definition, so the names and classes line up
    // with the values of each SqlRow.
    for (size_t c : rows().columns) {
        t.columns.push_back(def.columns[c].name);
        t.classes.push_back(def.columns[c].cls);
    }
    t.duplicates = rows().duplicates;
    t.charset = session().charset;
    return t;
}
uint64_t DumpReader::line() const { return impl_->line(); }
int DumpReader::Percent() const { return impl_->Percent(); }

}  // namespace plug::catalogue
