#include "plug/catalogue/statement_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/fs.h"
#include "plug/catalogue/sql_lexer.h"
#include "plug/run/errors.h"

namespace plug::catalogue {

FileSource::FileSource(std::string_view path) : in_(platform::ToPath(path), std::ios::binary) {
    if (!in_) throw FileIoError("Cannot open file \"" + std::string(path) + "\"");
    in_.seekg(0, std::ios::end);
    size_ = static_cast<uint64_t>(in_.tellg());
    in_.seekg(0);
    path_ = path;
}

size_t FileSource::Read(char* out, size_t n) {
    in_.read(out, static_cast<std::streamsize>(n));
    if (in_.bad()) throw FileIoError("Cannot read file \"" + path_ + "\"");
    return static_cast<size_t>(in_.gcount());
}

size_t TextSource::Read(char* out, size_t n) {
    n = std::min(n, text_.size() - pos_);
    std::memcpy(out, text_.data() + pos_, n);
    pos_ += n;
    return n;
}

namespace {

constexpr size_t kChunk = 1 << 20;      // bytes read at a time
constexpr size_t kMaxLookahead = 4096;  // longest DELIMITER line we accept
constexpr size_t kErrorTextBytes = StatementReader::kErrorTextBytes;

}  // namespace

class StatementReader::Impl {
  public:
    explicit Impl(ByteSource& src) : src_(src), total_(src.Size()) {
        // A small script needs no buffer of a full chunk.
        const uint64_t chunk =
            total_ ? std::min<uint64_t>(kChunk, std::max<uint64_t>(total_, 4096)) : kChunk;
        buf_.resize(static_cast<size_t>(chunk) + kMaxLookahead + 16);
        SetDelimiter(";");
    }

    std::optional<Statement> Next() {
        if (!started_) {
            started_ = true;
            Refill();
            if (end_ >= 3 && std::memcmp(buf_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = counted_ = 3;
        }
        ready_.reset();
        while (!done_ && !ready_) {
            if (pos_ == end_ && !Refill()) {
                done_ = true;
                Finish();
                break;
            }
            Step();
        }
        return ready_;
    }

    const std::optional<ScriptFault>& fault() const { return fault_; }
    void SetBackslashEscapes(bool on) { backslash_escapes_ = on; }
    void SetDelimiterCommands(bool on) { delimiter_commands_ = on; }
    void SetCommentSink(CommentSink sink) { sink_ = std::move(sink); }
    uint64_t offset() const { return base_ + pos_; }
    int Percent() const {
        if (total_ == 0) return 100;
        return static_cast<int>(std::min<uint64_t>(100, (base_ + pos_) * 100 / total_));
    }

  private:
    enum class State { kNormal, kQuote, kBlockComment, kLineComment };

    // ---- buffer

    // Reads more bytes, keeping the unread ones (and the statement begun in the
    // buffer, copied out first). False at the end of the script.
    bool Refill() {
        if (eof_) return false;
        CountLines(pos_);
        if (capturing_) {
            Capture(pos_);
            comment_span_ = 0;
        }
        if (in_statement_) {
            stmt_.append(buf_.data() + span_, pos_ - span_);
            span_ = 0;
        }
        size_t keep = end_ - pos_;
        if (pos_ > 0) std::memmove(buf_.data(), buf_.data() + pos_, keep);
        base_ += pos_;
        pos_ = 0;
        counted_ = 0;
        end_ = keep;
        size_t room = buf_.size() - end_;
        size_t n = src_.Read(buf_.data() + end_, std::min(room, kChunk));
        if (n == 0) eof_ = true;
        end_ += n;
        return n > 0 || keep > 0;
    }

    // Makes at least n bytes from pos_ available unless the script ends first;
    // returns how many are.
    size_t Need(size_t n) {
        while (end_ - pos_ < n && !eof_) {
            size_t before = end_ - pos_;
            Refill();
            if (end_ - pos_ == before && eof_) break;
        }
        return end_ - pos_;
    }

    // Line accounting up to buffer position p (positions only grow).
    void CountLines(size_t p) {
        for (const char* q = buf_.data() + counted_; q < buf_.data() + p;) {
            const void* nl = std::memchr(q, '\n', buf_.data() + p - q);
            if (!nl) break;
            q = static_cast<const char*>(nl) + 1;
            ++line_;
            line_start_ = base_ + (q - buf_.data());
        }
        if (p > counted_) counted_ = p;
    }

    struct Position {
        uint64_t offset, line, column;
    };
    Position Here() {
        CountLines(pos_);
        uint64_t off = base_ + pos_;
        return {off, line_, off - line_start_ + 1};
    }

    void SetDelimiter(std::string d) {
        delim_ = std::move(d);
        special_.fill(false);
        for (unsigned char c : sql::kOpenerStarts) special_[c] = true;
        special_['*'] = true;  // the end of a conditional comment
        special_[static_cast<unsigned char>(delim_[0])] = true;
    }

    // ---- scanning

    void Step() {
        switch (state_) {
            case State::kNormal:
                return in_statement_ ? ScanStatement() : ScanBetween();
            case State::kQuote:
                return ScanQuote();
            case State::kBlockComment:
                return ScanBlockComment();
            case State::kLineComment:
                return ScanLineComment();
        }
    }

    // Between statements: blanks and comments are skipped, a DELIMITER line
    // changes the delimiter, anything else begins a statement.
    void ScanBetween() {
        while (pos_ < end_) {
            unsigned char c = buf_[pos_];
            if (sql::IsBlank(c)) {
                ++pos_;
                continue;
            }
            if (c == 'd' || c == 'D') {
                if (delimiter_commands_ && TryDelimiterCommand()) return;
            } else if (c == '/' && Need(12) >= 12 &&
                       std::memcmp(buf_.data() + pos_, "/*M!999999\\-", 12) == 0) {
                OpenConstruct(State::kBlockComment, 0);  // the sandbox directive
                StartCapture(pos_);
                pos_ += 2;
                return;
            } else if (Need(delim_.size()) >= delim_.size() &&
                       std::memcmp(buf_.data() + pos_, delim_.data(), delim_.size()) == 0) {
                pos_ += delim_.size();  // an empty statement
                continue;
            }
            if (TryComment()) {
                StartCapture(comment_at_);
                return;
            }
            BeginStatement();
            return;
        }
    }

    // A line "DELIMITER xyz" between statements.
    bool TryDelimiterCommand() {
        if (!sql::StartsDelimiterCommand(buf_.data() + pos_, Need(sql::kDelimiterWordBytes)))
            return false;
        Need(kMaxLookahead);
        const auto cmd = sql::ReadDelimiterCommand(buf_.data() + pos_, buf_.data() + end_);
        if (cmd.delimiter.empty()) return false;  // let the server judge the line
        SetDelimiter(std::string(cmd.delimiter));
        pos_ = cmd.next - buf_.data();
        return true;
    }

    // What opens at pos_.
    sql::Opening OpenerHere() { return sql::OpenerAt(buf_.data() + pos_, Need(sql::kOpenerBytes)); }

    // A comment starting at pos_: enters its state. Conditional comments are not
    // comments here.
    bool TryComment() { return EnterComment(OpenerHere()); }

    bool EnterComment(sql::Opening o) {
        if (o.what == sql::Opener::kLineComment) {
            state_ = State::kLineComment;
        } else if (o.what == sql::Opener::kBlockComment) {
            OpenConstruct(State::kBlockComment, 0);
        } else {
            return false;
        }
        comment_at_ = pos_;
        pos_ += o.length;
        return true;
    }

    void BeginStatement() {
        Position at = Here();
        in_statement_ = true;
        stmt_.clear();
        span_ = pos_;
        stmt_.clear();
        stmt_pos_ = at;
        in_conditional_ = false;
    }

    // Inside a statement: runs over ordinary bytes, acts on the special ones.
    void ScanStatement() {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(buf_.data());
        while (pos_ < end_) {
            while (pos_ < end_ && !special_[b[pos_]]) ++pos_;
            if (pos_ == end_) return;
            char c = buf_[pos_];
            if (c == delim_[0]) {
                if (Need(delim_.size()) >= delim_.size() &&
                    std::memcmp(buf_.data() + pos_, delim_.data(), delim_.size()) == 0) {
                    if (in_conditional_ && delim_ == ";") {
                        ++pos_;  // a ";" inside /*! ... */ belongs to it
                        continue;
                    }
                    EndStatement(delim_.size());
                    return;
                }
                b = reinterpret_cast<const unsigned char*>(buf_.data());
            }
            if (c == '*') {
                if (in_conditional_ && sql::ClosesConditional(buf_.data() + pos_, Need(2))) {
                    in_conditional_ = false;
                    pos_ += 2;
                } else {
                    ++pos_;
                }
            } else {
                // Also the first byte of a longer delimiter, not followed by the rest.
                const sql::Opening o = OpenerHere();
                switch (o.what) {
                    case sql::Opener::kQuote:
                        OpenConstruct(State::kQuote, c);
                        ++pos_;
                        ScanQuote();  // most close in the buffer: the statement goes on
                        if (state_ != State::kNormal) return;
                        break;
                    case sql::Opener::kConditional:
                        OpenConditional();
                        pos_ += 3;  // "/*!", or "/*M" with its "!" as an ordinary byte
                        break;
                    case sql::Opener::kLineComment:
                    case sql::Opener::kBlockComment:
                        EnterComment(o);
                        return;
                    case sql::Opener::kNone:
                        ++pos_;
                        break;
                }
            }
            b = reinterpret_cast<const unsigned char*>(buf_.data());
        }
    }

    void OpenConditional() {
        open_pos_ = Here();
        open_what_ = "conditional comment";
        in_conditional_ = true;
    }

    void OpenConstruct(State s, char quote) {
        open_pos_ = Here();
        state_ = s;
        quote_ = quote;
        open_what_ = s == State::kBlockComment ? "comment"
                     : quote == '`'            ? "quoted name"
                                               : "string";
    }

    // The scans below stop short of their closing bytes where the buffer ends
    // before the byte that decides: they read on and scan again.

    void ScanQuote() {
        for (;;) {
            const sql::Scan s =
                sql::ScanQuoted(buf_.data() + pos_, buf_.data() + end_, quote_, backslash_escapes_);
            pos_ = s.p - buf_.data();
            if (s.closed) {
                state_ = State::kNormal;
                return;
            }
            if (pos_ == end_) return;
            if (Need(2) < 2) {  // a backslash, the script's last byte
                pos_ = end_;
                return;
            }
            pos_ += 2;
        }
    }

    void ScanBlockComment() {
        for (;;) {
            const sql::Scan s = sql::ScanBlockComment(buf_.data() + pos_, buf_.data() + end_);
            pos_ = s.p - buf_.data();
            if (s.closed) {
                state_ = State::kNormal;
                EndCapture(pos_);
                return;
            }
            if (pos_ == end_) return;
            if (Need(2) < 2) {  // a "*", the script's last byte
                pos_ = end_;
                return;
            }
        }
    }

    void ScanLineComment() {
        const sql::Scan s = sql::ScanLineComment(buf_.data() + pos_, buf_.data() + end_);
        pos_ = s.p - buf_.data();
        if (!s.closed) return;
        ++pos_;
        state_ = State::kNormal;
        EndCapture(pos_ - 1);
    }

    // ---- comments between statements, for the sink

    void StartCapture(size_t at) {
        if (!sink_ || in_statement_) return;
        capturing_ = true;
        comment_.clear();
        comment_span_ = at;
        comment_line_ = Here().line;
    }

    // Keeps the comment's bytes up to buffer position `upto` (within the limit).
    void Capture(size_t upto) {
        if (comment_.size() < kErrorTextBytes)
            comment_.append(buf_.data() + comment_span_,
                            std::min(upto - comment_span_, kErrorTextBytes - comment_.size()));
        comment_span_ = upto;
    }

    // The comment ends at buffer position `upto`.
    void EndCapture(size_t upto) {
        if (!capturing_) return;
        Capture(upto);
        capturing_ = false;
        sink_(comment_, comment_line_);
    }

    // ---- statements

    // The statement ends at pos_; `skip` delimiter bytes follow it.
    void EndStatement(size_t skip) {
        std::string_view text;
        if (stmt_.empty()) {
            text = std::string_view(buf_.data() + span_, pos_ - span_);
        } else {
            stmt_.append(buf_.data() + span_, pos_ - span_);
            text = stmt_;
        }
        // The text stays where it is (buffer or stmt_) until the next call.
        ready_ =
            Statement{text, ++statement_no_, stmt_pos_.line, stmt_pos_.column, stmt_pos_.offset};
        pos_ += skip;
        in_statement_ = false;
        in_conditional_ = false;
    }

    // The end of the script: a last statement without delimiter is yielded; an
    // open quote or comment is a fault of the script.
    void Finish() {
        bool open_quote = state_ == State::kQuote || state_ == State::kBlockComment;
        if (open_quote || (in_statement_ && in_conditional_)) {
            ScriptFault f;
            f.statement = statement_no_ + 1;
            f.line = open_pos_.line;
            f.column = open_pos_.column;
            f.offset = open_pos_.offset;
            if (in_statement_) {
                stmt_.append(buf_.data() + span_, pos_ - span_);
                f.text = stmt_.substr(0, kErrorTextBytes);
            }
            std::string what = state_ == State::kNormal ? "conditional comment" : open_what_;
            f.message = "Unterminated " + what + " starting at line " + std::to_string(f.line) +
                        ", column " + std::to_string(f.column) + " (byte " +
                        std::to_string(f.offset) + ")";
            if (in_statement_)
                f.message += " in the statement starting at line " + std::to_string(stmt_pos_.line);
            f.message += ": the script ends inside it";
            fault_ = std::move(f);
            return;
        }
        if (state_ == State::kLineComment) EndCapture(pos_);  // the script's last line
        if (in_statement_) {
            EndStatement(0);
            ready_->delimited = false;
        }
    }

    ByteSource& src_;
    uint64_t total_;
    bool started_ = false;
    std::optional<Statement> ready_;
    std::optional<ScriptFault> fault_;

    std::vector<char> buf_;
    size_t pos_ = 0, end_ = 0;
    uint64_t base_ = 0;  // script offset of buf_[0]
    bool eof_ = false;
    bool done_ = false;

    size_t counted_ = 0;  // buffer position up to which lines are counted
    uint64_t line_ = 1;
    uint64_t line_start_ = 0;

    std::string delim_;
    std::array<bool, 256> special_{};
    bool backslash_escapes_ = true;
    bool delimiter_commands_ = true;

    CommentSink sink_;
    bool capturing_ = false;
    size_t comment_at_ = 0;    // buffer position where the last comment found opens
    size_t comment_span_ = 0;  // buffer position from which the comment is not yet kept
    std::string comment_;
    uint64_t comment_line_ = 0;

    State state_ = State::kNormal;
    char quote_ = 0;
    Position open_pos_{};
    const char* open_what_ = "";
    bool in_conditional_ = false;

    bool in_statement_ = false;
    size_t span_ = 0;   // buffer position where the statement's unsaved part starts
    std::string stmt_;  // its part that left the buffer
    Position stmt_pos_{};
    uint64_t statement_no_ = 0;
};

StatementReader::StatementReader(ByteSource& source) : impl_(std::make_unique<Impl>(source)) {}
StatementReader::~StatementReader() = default;
std::optional<Statement> StatementReader::Next() { return impl_->Next(); }
const std::optional<ScriptFault>& StatementReader::fault() const { return impl_->fault(); }
void StatementReader::SetBackslashEscapes(bool on) { impl_->SetBackslashEscapes(on); }
void StatementReader::SetDelimiterCommands(bool on) { impl_->SetDelimiterCommands(on); }
void StatementReader::SetCommentSink(CommentSink sink) { impl_->SetCommentSink(std::move(sink)); }
uint64_t StatementReader::offset() const { return impl_->offset(); }
int StatementReader::Percent() const { return impl_->Percent(); }

}  // namespace plug::catalogue
