#include "plug/catalogue/row_load.h"

#include <mysql.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "plug/catalogue/all_or_nothing.h"
#include "plug/catalogue/connection.h"
#include "plug/catalogue/sql_escape.h"

namespace plug::catalogue {

namespace {

// The one file name our LOAD statements name; the connection serves it (and
// nothing else) from the stream of the load in progress.
constexpr std::string_view kStreamName = "plug-catalogue-rows.tsv";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A character set name as an introducer may splice it: [a-z0-9_], as MySQL's
// names are.
void CheckCharsetName(std::string_view cs) {
    bool ok = !cs.empty() && cs.size() <= 64;
    for (char c : cs) ok = ok && ((c >= 'a' && c <= 'z') || IsDigit(c) || c == '_');
    if (!ok) throw SqlValueError("'" + std::string(cs) + "' is not a character set name");
}

void CheckNumber(std::string_view s) {
    if (!IsNumberLiteral(s)) throw SqlValueError("'" + std::string(s) + "' is not a number");
}

void CheckBits(std::string_view s) {
    for (char c : s)
        if (c != '0' && c != '1')
            throw SqlValueError("'" + std::string(s) + "' is not a bit value");
}

// Whether a number literal is beyond 1e300, where a double overflows: the
// server refuses such a literal in an INSERT, while a LOAD field would store
// the largest double with a warning.
bool IsHuge(std::string_view s) {
    size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    long long magnitude = 0;  // the power of ten of the first non-zero digit
    bool nonzero = false;
    long long int_digits = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        if (nonzero || s[i] != '0') {
            nonzero = true;
            ++int_digits;
        }
    }
    magnitude = int_digits - 1;
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && IsDigit(s[i]); ++i) {
            if (!nonzero) {
                --magnitude;
                if (s[i] != '0') nonzero = true;
            }
        }
    }
    if (!nonzero) return false;
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = i < s.size() && s[i] == '-';
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        for (; i < s.size(); ++i) exponent = std::min(exponent * 10 + (s[i] - '0'), 1000000LL);
        if (negative) exponent = -exponent;
    }
    return magnitude + exponent > 300;
}

// An integer as INSERT would write it back into a byte string column: -?[1-9]
// digits (or 0), within 64 bits.
bool IsPlainInteger(std::string_view s) {
    if (s == "0") return true;
    if (!s.empty() && s[0] == '-') s.remove_prefix(1);
    if (s.empty() || s.size() > 18 || s[0] == '0') return false;
    return std::all_of(s.begin(), s.end(), IsDigit);
}

// The bytes the server makes of a bit literal: the digits right-aligned in
// whole bytes (b'' is empty, b'0' one zero byte).
std::string BitsToBytes(std::string_view digits) {
    std::string out((digits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < digits.size(); ++i) {
        if (digits[digits.size() - 1 - i] == '1')
            out[out.size() - 1 - i / 8] |= static_cast<char>(1u << (i % 8));
    }
    return out;
}

std::string BigEndianToDecimal(std::string_view bytes) {
    uint64_t n = 0;
    for (unsigned char c : bytes) n = (n << 8) | c;
    return std::to_string(n);
}

std::string BitsToDecimal(std::string_view digits) {
    uint64_t n = 0;
    for (char c : digits) n = (n << 1) | static_cast<uint64_t>(c == '1');
    return std::to_string(n);
}

void AppendHex(std::string& out, std::string_view bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
}

// A field of the LOAD file: FIELDS TERMINATED BY tab, ESCAPED BY back-slash,
// LINES TERMINATED BY line feed, nothing enclosing.
void AppendLoadEscaped(std::string& out, std::string_view bytes) {
    // The bytes that take an escape, looked up instead of tested one by one.
    static const auto kEscaped = [] {
        std::array<bool, 256> t{};
        for (unsigned char c : {'\\', '\t', '\n', '\r', '\0'}) t[c] = true;
        return t;
    }();
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (!kEscaped[static_cast<unsigned char>(bytes[i])]) continue;
        const char* escape = nullptr;
        switch (bytes[i]) {
            case '\\':
                escape = "\\\\";
                break;
            case '\t':
                escape = "\\t";
                break;
            case '\n':
                escape = "\\n";
                break;
            case '\r':
                escape = "\\r";
                break;
            case '\0':
                escape = "\\0";
                break;
            default:
                continue;
        }
        out.append(bytes.data() + start, i - start);
        out += escape;
        start = i + 1;
    }
    out.append(bytes.data() + start, bytes.size() - start);
}

// The times a table's rows may go from LOAD to INSERTs and back before the
// rest of them all go by INSERTs: each time costs a statement.
constexpr int kMaxSwitches = 64;

// LOAD DATA LOCAL is an IGNORE load (the server cannot stop the client's
// stream at a bad row), and MyISAM writes each row of such a load to its file
// with a call of its own, where an INSERT's rows go through its row cache:
// for rows of a few numbers that call is most of what a row costs the server.
// So a MyISAM table whose first kProbeRows rows take fewer than kNarrowRow
// bytes a row gets all its rows by INSERTs (measured at 875,000 books: the
// tables of 13 to 45 bytes a row cost the server half as much so, libbook's
// 185 bytes a row half again as much; Aria and InnoDB load cheaper at any
// width). A table of fewer rows than that goes by LOAD, one statement.
constexpr size_t kProbeRows = 4096;
constexpr size_t kNarrowRow = 48;

// How a LOAD field carries a value, so that the server stores what the INSERT
// of LoadRows stores (see the table in row_load.h).
enum class Carry { kNull, kBytes, kConverted, kNone };

class Loader : public LocalInfileSource {
  public:
    Loader(Connection& conn, const RowTable& table, RowSupply& rows)
        : conn_(conn), table_(table), rows_(rows) {}

    RowLoadResult Run();
    // Waits for the INSERT batch sent last, if any, and throws as it failed:
    // before anything else runs on the connection.
    void Settle();

    // LocalInfileSource: the LOAD file of one segment, made line by line.
    size_t Read(char* buf, size_t size) override;

  private:
    // The next row into row_: the held one, else a probed one, else the
    // supply's; false at the end.
    bool Take();
    // The supply's next row into `row`, counted and checked; false at the end.
    bool Pull(SqlRow& row);
    // Whether the table is on MyISAM and its first kProbeRows rows (taken
    // into probed_) are narrow.
    bool NarrowMyIsamRows();
    // The name of character set `cs` as the server gives it (its introducer).
    const std::string& IntroducerName(const std::string& cs);
    // What a LOAD field makes of value `i` of row_ (into converted_[i] for kConverted).
    Carry LoadCarry(size_t i);
    // Whether every value of row_ can go by LOAD (carry_ says how).
    bool CanLoad();
    // Appends row_ as a LOAD line, or answers false (and appends nothing) when
    // one of its values cannot go by LOAD.
    bool AppendLoadLine(std::string& out);
    // The rows from the held one on by LOAD, until the supply ends or a row
    // that cannot go by LOAD (held). False when the server or account refused
    // LOCAL before the LOAD took a row (the held row is still held).
    bool LoadSegment();
    // Throws as an INSERT of the segment's rows would have failed (kFail).
    void CheckSegment(uint64_t rows);
    // The rows from the held one on by INSERTs: up to the next row a LOAD can
    // carry (held), or (all) every row to the supply's end.
    void InsertRows(bool all);
    // An INSERT batch to the server, once the one before it has ended: the
    // next batch is made while the server runs this one.
    void SendBatch(const std::string& sql);
    void AppendInsertValue(std::string& out, const SqlValue& v, ColumnClass c);
    std::string InsertHead() const;

    Connection& conn_;
    const RowTable& table_;
    RowSupply& rows_;
    RowLoadResult result_;

    SqlRow row_;
    bool held_ = false;          // row_ is a row taken but not yet sent
    std::deque<SqlRow> probed_;  // rows taken to probe, not yet sent
    std::map<std::string, std::string> introducers_;
    bool ended_ = false;                  // the supply answered false
    std::vector<std::string> converted_;  // per column, LoadCarry's kConverted text
    std::vector<Carry> carry_;            // per column, how the row's values go
    bool strict_ = false;
    uint64_t batch_limit_ = 1 << 20;

    // The segment being read by the server.
    std::string line_;
    size_t line_pos_ = 0;
    bool segment_done_ = false;
    bool segment_read_ = false;  // the server asked for the file's bytes
    uint64_t segment_rows_ = 0;
};

bool Loader::Take() {
    if (held_) {
        held_ = false;
        return true;
    }
    if (!probed_.empty()) {
        row_ = std::move(probed_.front());
        probed_.pop_front();
        return true;
    }
    return Pull(row_);
}

bool Loader::Pull(SqlRow& row) {
    if (ended_) return false;
    if (!rows_.Next(row)) {
        ended_ = true;
        return false;
    }
    ++result_.rows;
    if (row.size() != table_.columns.size())
        throw DbError(1136, "21S01",
                      "Column count doesn't match value count at row " +
                          std::to_string(result_.rows) + " of " + table_.table);
    return true;
}

bool Loader::NarrowMyIsamRows() {
    if (!platform::EqualsNoCase(TableEngine(conn_, table_.database, table_.table), "MyISAM"))
        return false;
    uint64_t bytes = 0;
    while (probed_.size() < kProbeRows) {
        SqlRow row;
        if (!Pull(row)) return false;
        // About the LOAD line's length: each value and its separator.
        for (const SqlValue& v : row) bytes += v.bytes.size() + 1;
        probed_.push_back(std::move(row));
    }
    return bytes < kNarrowRow * kProbeRows;
}

const std::string& Loader::IntroducerName(const std::string& cs) {
    if (const auto at = introducers_.find(cs); at != introducers_.end()) return at->second;
    // MariaDB looks an alias such as utf8 up anew at each literal it
    // introduces: a statement of file names cost three times as much.
    std::string name = cs;
    Settle();
    Query q = conn_.Open("SELECT CHARSET(CONVERT('' USING " + cs + "))");
    if (q.Next()) name = q.Str(size_t{0});
    CheckCharsetName(name);
    return introducers_.emplace(cs, std::move(name)).first->second;
}

Carry Loader::LoadCarry(size_t i) {
    const SqlValue& v = row_[i];
    const ColumnClass c = table_.classes[i];
    const bool binary_file = table_.charset == "binary";
    switch (v.kind) {
        case SqlValue::Kind::kNull:
            return Carry::kNull;
        case SqlValue::Kind::kNumber:
            CheckNumber(v.bytes);
            if (c == ColumnClass::kNumber) return IsHuge(v.bytes) ? Carry::kNone : Carry::kBytes;
            // Not into kText, which holds ENUM and SET too: INSERT's 2 picks
            // the second member, a LOAD field "2" the member named "2".
            if (c == ColumnClass::kBinary)
                return IsPlainInteger(v.bytes) ? Carry::kBytes : Carry::kNone;
            return Carry::kNone;
        case SqlValue::Kind::kString: {
            if (c == ColumnClass::kBinary) return Carry::kBytes;
            const std::string& cs = v.charset.empty() ? table_.charset : v.charset;
            return cs == table_.charset ? Carry::kBytes : Carry::kNone;
        }
        case SqlValue::Kind::kHex:
            if (c == ColumnClass::kNumber) {
                if (v.bytes.empty() || v.bytes.size() > 8) return Carry::kNone;
                converted_[i] = BigEndianToDecimal(v.bytes);
                return Carry::kConverted;
            }
            return c == ColumnClass::kBinary || binary_file ? Carry::kBytes : Carry::kNone;
        case SqlValue::Kind::kBits:
            CheckBits(v.bytes);
            if (c == ColumnClass::kNumber) {
                if (v.bytes.size() > 64) return Carry::kNone;
                converted_[i] = BitsToDecimal(v.bytes);
                return Carry::kConverted;
            }
            if (c != ColumnClass::kBinary && !binary_file) return Carry::kNone;
            converted_[i] = BitsToBytes(v.bytes);
            return Carry::kConverted;
    }
    return Carry::kNone;
}

bool Loader::CanLoad() {
    for (size_t i = 0; i < row_.size(); ++i) {
        carry_[i] = LoadCarry(i);
        if (carry_[i] == Carry::kNone) return false;
    }
    return true;
}

bool Loader::AppendLoadLine(std::string& out) {
    // Every value first: a row goes whole or not at all.
    if (!CanLoad()) return false;
    const std::vector<Carry>& how = carry_;
    for (size_t i = 0; i < row_.size(); ++i) {
        if (i) out += '\t';
        switch (how[i]) {
            case Carry::kNull:
                out += "\\N";
                break;
            case Carry::kBytes:
                AppendLoadEscaped(out, row_[i].bytes);
                break;
            case Carry::kConverted:
                AppendLoadEscaped(out, converted_[i]);
                break;
            case Carry::kNone:
                break;
        }
    }
    out += '\n';
    return true;
}

size_t Loader::Read(char* buf, size_t size) {
    segment_read_ = true;
    size_t n = 0;
    while (n < size) {
        if (line_pos_ == line_.size()) {
            line_.clear();
            line_pos_ = 0;
            if (segment_done_ || !Take()) {
                segment_done_ = true;
                break;
            }
            if (!AppendLoadLine(line_)) {
                held_ = true;  // for the INSERTs
                segment_done_ = true;
                break;
            }
            ++segment_rows_;
        }
        const size_t k = std::min(size - n, line_.size() - line_pos_);
        std::memcpy(buf + n, line_.data() + line_pos_, k);
        n += k;
        line_pos_ += k;
    }
    return n;
}

bool IsLocalRefused(unsigned code) {
    switch (code) {
        case 1148:                  // ER_NOT_ALLOWED_COMMAND (MariaDB before 10.5, MySQL 5)
        case 4166:                  // ER_LOAD_INFILE_CAPABILITY_DISABLED (MariaDB)
        case 3948:                  // ER_CLIENT_LOCAL_FILES_DISABLED (MySQL 8)
        case kLocalInfileRejected:  // a client that refused the request
            return true;
        default:
            return false;
    }
}

bool Loader::LoadSegment() {
    std::string sql = "LOAD DATA LOCAL INFILE '";
    sql += kStreamName;
    sql += "'";
    if (table_.duplicates == DuplicateRule::kIgnore) sql += " IGNORE";
    if (table_.duplicates == DuplicateRule::kReplace) sql += " REPLACE";
    sql += " INTO TABLE " + SqlTable(table_.database, table_.table);
    sql += " CHARACTER SET " + table_.charset;
    // Hexadecimal, so that the text means the same whatever the sql_mode
    // (NO_BACKSLASH_ESCAPES would keep '\t' two characters).
    sql += " FIELDS TERMINATED BY 0x09 ENCLOSED BY '' ESCAPED BY 0x5C";
    sql += " LINES STARTING BY '' TERMINATED BY 0x0A (";
    for (size_t i = 0; i < table_.columns.size(); ++i)
        sql += (i ? ", " : "") + SqlIdent(table_.columns[i]);
    sql += ")";

    line_.clear();
    line_pos_ = 0;
    segment_done_ = false;
    segment_read_ = false;
    segment_rows_ = 0;
    Settle();
    try {
        conn_.ExecLocalInfile(sql, kStreamName, *this);
    } catch (const DbError& e) {
        if (!segment_read_ && held_ && IsLocalRefused(e.code())) return false;
        throw;
    }
    result_.local_infile = true;
    CheckSegment(segment_rows_);
    return true;
}

// The counts of mysql_info() after a LOAD DATA: "Records: 3  Deleted: 0
// Skipped: 1  Warnings: 1".
uint64_t InfoCount(const std::string& info, std::string_view label) {
    const size_t at = info.find(label);
    if (at == std::string::npos) return 0;
    uint64_t n = 0;
    for (size_t i = at + label.size(); i < info.size() && IsDigit(info[i]); ++i)
        n = n * 10 + static_cast<uint64_t>(info[i] - '0');
    return n;
}

void Loader::CheckSegment(uint64_t rows) {
    const std::string info = conn_.Info();
    const uint64_t records = InfoCount(info, "Records: ");
    if (records != rows)
        throw DbError("LOAD DATA read " + std::to_string(records) + " rows of the " +
                      std::to_string(rows) + " sent for " + table_.table + " (" + info + ")");
    if (table_.duplicates != DuplicateRule::kFail) return;
    const uint64_t skipped = InfoCount(info, "Skipped: ");
    if (skipped == 0 && !(strict_ && conn_.WarningCount() > 0)) return;
    // LOCAL made the server skip (IGNORE) what INSERT fails on: fail as it would
    // have, on the first row it would have failed on.
    Query q = conn_.Open("SHOW WARNINGS");
    while (q.Next()) {
        const int64_t code = q.Int("Code");
        const std::string level = q.Str("Level");
        const bool skips = code == 1062 /* ER_DUP_ENTRY */ ||
                           code == 1452 /* ER_NO_REFERENCED_ROW_2 */ ||
                           code == 1526 /* ER_NO_PARTITION_FOR_GIVEN_VALUE */ ||
                           code == 1748 /* ER_ROW_DOES_NOT_MATCH_GIVEN_PARTITION_SET */;
        if (skips || (strict_ && level != "Note"))
            throw DbError(static_cast<unsigned>(code), code == 1062 ? "23000" : "HY000",
                          q.Str("Message"));
    }
    if (skipped > 0)
        throw DbError(1062, "23000",
                      "Duplicate entry: " + std::to_string(skipped) + " rows of " + table_.table +
                          " were not loaded (the server kept no warning for them)");
}

std::string Loader::InsertHead() const {
    std::string head;
    switch (table_.duplicates) {
        case DuplicateRule::kFail:
            head = "INSERT INTO ";
            break;
        case DuplicateRule::kIgnore:
            head = "INSERT IGNORE INTO ";
            break;
        case DuplicateRule::kReplace:
            head = "REPLACE INTO ";
            break;
    }
    head += SqlTable(table_.database, table_.table) + " (";
    for (size_t i = 0; i < table_.columns.size(); ++i)
        head += (i ? ", " : "") + SqlIdent(table_.columns[i]);
    head += ") VALUES ";
    return head;
}

void Loader::AppendInsertValue(std::string& out, const SqlValue& v, ColumnClass c) {
    switch (v.kind) {
        case SqlValue::Kind::kNull:
            out += "NULL";
            return;
        case SqlValue::Kind::kNumber:
            CheckNumber(v.bytes);
            out += v.bytes;
            return;
        case SqlValue::Kind::kString: {
            const std::string& cs = v.charset.empty() ? table_.charset : v.charset;
            CheckCharsetName(cs);
            out += '_';
            out += IntroducerName(cs);
            // Escaped for the connection's character set and sql_mode (the
            // server's lexer reads the literal in both), which keeps every byte.
            MYSQL* m = conn_.handle();
            const size_t at = out.size();
            out.resize(at + 2 * v.bytes.size() + 3);
            out[at] = '\'';
            const unsigned long n =
                mysql_real_escape_string(m, out.data() + at + 1, v.bytes.data(), v.bytes.size());
            if (n == static_cast<unsigned long>(-1))
                throw SqlValueError("a value cannot be escaped in the connection's character set");
            out[at + 1 + n] = '\'';
            out.resize(at + 2 + n);
            return;
        }
        case SqlValue::Kind::kHex:
            // As a number in a number's place (MariaDB would take X'0A' as the
            // string "\n" there), the same number the LOAD field carries.
            if (c == ColumnClass::kNumber && !v.bytes.empty() && v.bytes.size() <= 8) {
                out += BigEndianToDecimal(v.bytes);
                return;
            }
            out += "X'";
            AppendHex(out, v.bytes);
            out += '\'';
            return;
        case SqlValue::Kind::kBits:
            CheckBits(v.bytes);
            out += "b'";
            out += v.bytes;
            out += '\'';
            return;
    }
}

void Loader::InsertRows(bool all) {
    const std::string head = InsertHead();
    std::string sql = head;
    std::string tuple;
    uint64_t in_batch = 0;
    while (Take()) {
        if (!all && in_batch > 0 && CanLoad()) {
            held_ = true;  // back to LOAD from this row on
            break;
        }
        tuple.clear();
        tuple += '(';
        for (size_t i = 0; i < row_.size(); ++i) {
            if (i) tuple += ',';
            AppendInsertValue(tuple, row_[i], table_.classes[i]);
        }
        tuple += ')';
        if (in_batch > 0 && sql.size() + 1 + tuple.size() > batch_limit_) {
            SendBatch(sql);
            sql.resize(head.size());
            in_batch = 0;
        }
        if (in_batch > 0) sql += ',';
        sql += tuple;
        ++in_batch;
        ++result_.rows_by_insert;
    }
    if (in_batch > 0) SendBatch(sql);
}

void Loader::SendBatch(const std::string& sql) {
    Settle();
    conn_.Send(sql);
}

void Loader::Settle() {
    if (conn_.Sent()) conn_.Finish();
}

RowLoadResult Loader::Run() {
    if (table_.columns.empty()) throw DbError("no columns to load into " + table_.table);
    if (table_.classes.size() != table_.columns.size())
        throw DbError("the columns of " + table_.table + " and their classes differ in number");
    CheckCharsetName(table_.charset);
    converted_.resize(table_.columns.size());
    carry_.resize(table_.columns.size());

    std::string sql_mode;
    {
        Query q = conn_.Open("SELECT @@max_allowed_packet, @@sql_mode");
        if (q.Next()) {
            const int64_t packet = q.Int(size_t{0}, 1 << 20);
            // Well under the packet: a quarter, 1 MiB at most (one row alone
            // may pass it). Larger statements parse no faster, and the
            // loaders side by side each hold one.
            batch_limit_ = std::min<uint64_t>(
                static_cast<uint64_t>(std::max<int64_t>(packet, 4096)) / 4, 1u << 20);
            sql_mode = q.Str(size_t{1});
        }
    }
    bool local = conn_.LocalInfile() && IsSafeCharset(table_.charset) &&
                 std::find(table_.classes.begin(), table_.classes.end(), ColumnClass::kBit) ==
                     table_.classes.end();
    if (local && NarrowMyIsamRows()) local = false;
    // Where an INSERT fails on a bad value (and a LOCAL load, IGNORE-like, only
    // warns): STRICT_ALL_TABLES, or STRICT_TRANS_TABLES on a transactional
    // engine (on others, the rows after an INSERT's first take warnings too).
    if (local && table_.duplicates == DuplicateRule::kFail) {
        strict_ = sql_mode.find("STRICT_ALL_TABLES") != std::string::npos ||
                  (sql_mode.find("STRICT_TRANS_TABLES") != std::string::npos &&
                   IsTransactional(conn_, table_.database, table_.table));
    }
    // A row the LOAD can carry starts a LOAD, one it cannot INSERTs, until the
    // next row it can carry. Rows that keep changing sides end up all by INSERT.
    int switches = 0;
    while (Take()) {
        held_ = true;
        if (!local) {
            InsertRows(true);
            break;
        }
        if (CanLoad()) {
            if (!LoadSegment()) local = false;  // refused: the held row goes first by INSERT
        } else {
            InsertRows(false);
            if (++switches == kMaxSwitches) local = false;
        }
    }
    Settle();
    return result_;
}

}  // namespace

RowLoadResult LoadRows(Connection& conn, const RowTable& table, RowSupply& rows) {
    Loader loader(conn, table, rows);
    try {
        return loader.Run();
    } catch (...) {
        // A batch still running failed first, if it failed: it came earlier
        // in the rows. Else what was thrown stands, the connection free again.
        loader.Settle();
        throw;
    }
}

}  // namespace plug::catalogue
