/*
 * Runs statements over one client-library handle, which is opened on first use, and turns the
 * library's failures into DbError. A statement goes out through Exec (Send, then Finish) or
 * through Open and OpenStreaming, which hand the rows to a Query. The link carries one exchange at
 * a time, so a new statement is refused while streaming_ names an open streaming Query or sent_
 * marks a statement still waiting for Finish. Pending results are read to their end before the
 * link is used again. ExecLocalInfile lends its row source to the infile callbacks for the length
 * of one Exec.
 */
#include "plug/catalogue/connection.h"

#include <errmsg.h>
#include <mysql.h>

#include <charconv>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>

#include "platform/text.h"
#include "plug/catalogue/sql_escape.h"

namespace plug::catalogue {

namespace {

void LibraryInit() {
    // mysql_init() would do this lazily, but not safely from two threads at once.
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// MYSQL_RES with its owner.
struct ResultDeleter {
    void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultDeleter>;

}  // namespace

// The local-infile handler's state: the one stream it may serve. The handler is
// installed on every handle, so that a request of the server never reaches the
// library's default handler, which opens the file named.
struct LocalInfileState {
    LocalInfileSource* source = nullptr;  // null: no ExecLocalInfile in progress
    std::string name;                     // the file name that call issued
    bool served = false;                  // its one request has come
    std::exception_ptr thrown;            // what `source` threw
    unsigned code = 0;                    // the error the handler reports
    const char* message = "";             // (fixed texts: the library formats them)
};

namespace {

// The library calls this when the server answers a statement with a file request. The state goes
// into *ptr before the check because InfileError receives that pointer after a refusal too.
int InfileInit(void** ptr, const char* filename, void* userdata) {
    auto* st = static_cast<LocalInfileState*>(userdata);
    *ptr = st;
    // Refused are a request with no load in progress, a second one within the same load, and one
    // for another name: a load issued as "rows" does not answer a request for "rows2".
    if (!st->source || st->served || !filename || st->name != filename) {
        // Never a file: whatever a server asks for outside our own load.
        st->code = kLocalInfileRejected;
        st->message =
            "LOAD DATA LOCAL INFILE request refused: this connection serves no file but the "
            "rows of its own load";
        return 1;
    }
    st->served = true;
    return 0;
}

// Returns the number of bytes put into `buf`, 0 at the end of the rows and a negative number on
// failure. An exception must not pass through the C library's frames, so it is parked in `thrown`
// for ExecLocalInfile to throw again.
int InfileRead(void* ptr, char* buf, unsigned int size) {
    auto* st = static_cast<LocalInfileState*>(ptr);
    try {
        size_t n = st->source->Read(buf, size);
        // A count above the buffer is cut to it: 5000 reported for a buffer of 4096 sends 4096, so
        // the library never reads past the end.
        return static_cast<int>(n < size ? n : size);
    } catch (...) {
        st->thrown = std::current_exception();
        st->code = CR_UNKNOWN_ERROR;
        st->message = "LOAD DATA LOCAL INFILE ended: the rows' source failed";
        return -1;
    }
}

// Nothing to release: the state belongs to the Connection, and ExecLocalInfile detaches the source
// itself.
void InfileEnd(void*) {}

int InfileError(void* ptr, char* buf, unsigned int size) {
    auto* st = static_cast<LocalInfileState*>(ptr);
    if (size > 0) {
        // strncpy writes no terminator when the text fills the space, hence the explicit one in
        // the last byte.
        std::strncpy(buf, st->message, size - 1);
        buf[size - 1] = '\0';
    }
    return static_cast<int>(st->code ? st->code : CR_UNKNOWN_ERROR);
}

}  // namespace

// Separates a dead link from a statement that merely failed: a syntax error or a lock wait timeout
// gives false, since the connection can still be used after it.
bool DbError::ConnectionLost() const {
    switch (code_) {
        case CR_SERVER_GONE_ERROR:
        case CR_SERVER_LOST:
        case CR_CONN_HOST_ERROR:
        case CR_CONNECTION_ERROR:
        case 1927:  // ER_CONNECTION_KILLED
        case 2055:  // CR_SERVER_LOST_EXTENDED
            return true;
        default:
            return false;
    }
}

// The infile state is made once and outlives every handle, because Open registers its raw address
// with the library.
Connection::Connection(ConnectionSettings settings)
    : settings_(std::move(settings)), infile_(std::make_unique<LocalInfileState>()) {}

Connection::~Connection() { Close(); }

// Does nothing on an open connection, so handle() can call it before each statement. mysql_ is set
// only after every step has succeeded; a failed attempt frees its own handle and leaves the
// connection closed, ready for another try.
void Connection::Open() {
    if (mysql_) return;
    LibraryInit();
    MYSQL* m = mysql_init(nullptr);
    if (!m) throw DbError(CR_OUT_OF_MEMORY, "HY000", "out of memory");
    // The library reads these through a pointer to unsigned int, in seconds, and they count only
    // when set before mysql_real_connect.
    unsigned connect_timeout = settings_.connect_timeout;
    unsigned read_timeout = settings_.read_timeout;
    unsigned write_timeout = settings_.write_timeout;
    mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
    mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &read_timeout);
    mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &write_timeout);
    // A server (or a script run on it) must not be able to read our files:
    // LOCAL INFILE is offered only when the settings ask for it, and even then
    // our handler serves nothing but the stream of ExecLocalInfile.
    unsigned local_infile = settings_.local_infile ? 1 : 0;
    mysql_optionsv(m, MYSQL_OPT_LOCAL_INFILE, &local_infile);
    mysql_set_local_infile_handler(m, InfileInit, InfileRead, InfileEnd, InfileError,
                                   infile_.get());
    // A silent reconnect would lose the open transaction, temporary tables and session variables
    // without a word; with it off, the loss shows up as an error.
    my_bool reconnect = 0;
    mysql_optionsv(m, MYSQL_OPT_RECONNECT, &reconnect);
    if (!settings_.charset.empty())
        mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, settings_.charset.c_str());
    const char* db = settings_.database.empty() ? nullptr : settings_.database.c_str();
    // Multiple results are always accepted, as a CALL needs them; several statements in one text
    // only when the settings ask for it.
    if (!mysql_real_connect(
            m, settings_.server.c_str(), settings_.user.c_str(), settings_.password.c_str(), db,
            static_cast<unsigned>(settings_.port), nullptr,
            settings_.multi_statements ? CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS
                                       : CLIENT_MULTI_RESULTS)) {
        // The error is copied out first, since mysql_close frees the handle that holds its text.
        DbError err(mysql_errno(m), mysql_sqlstate(m), mysql_error(m));
        mysql_close(m);
        throw err;
    }
    // utf8mb4 arrived with MySQL 5.5.3; older servers get its predecessor.
    if (settings_.charset == "utf8mb4" && mysql_get_server_version(m) < 50503 &&
        mysql_set_character_set(m, "utf8") != 0) {
        DbError err(mysql_errno(m), mysql_sqlstate(m), mysql_error(m));
        mysql_close(m);
        throw err;
    }
    mysql_ = m;
    // ExecLocalInfile checks this record of how the handle was opened, not the settings.
    local_infile_open_ = settings_.local_infile;
}

void Connection::Close() {
    if (streaming_) {
        try {
            // A streaming result must be freed while its handle still exists. Query::Close clears
            // streaming_ before it drains, so the pointer is gone even when draining throws.
            streaming_->Close();
        } catch (const DbError&) {
            // The link is going anyway; what was still pending does not matter.
        }
    }
    if (mysql_) mysql_close(mysql_);
    mysql_ = nullptr;
    local_infile_open_ = false;
    sent_ = false;
}

// The new session starts bare: temporary tables, session variables and an open transaction do not
// carry over.
void Connection::Reopen() {
    Close();
    Open();
}

MYSQL* Connection::handle() {
    Open();
    return mysql_;
}

// Call it straight after the failing call: the next library call on the handle may overwrite the
// error.
void Connection::ThrowError() {
    if (!mysql_) throw DbError("the connection is not open");
    throw DbError(mysql_errno(mysql_), mysql_sqlstate(mysql_), mysql_error(mysql_));
}

// mysql_next_result gives 0 for another result, -1 for none left and a positive number for an
// error. A result left unread would make the next statement fail as out of sync.
void Connection::DrainResults() {
    for (;;) {
        int status = mysql_next_result(mysql_);
        if (status < 0) return;
        if (status > 0) ThrowError();
        ResultPtr discard(mysql_store_result(mysql_));
    }
}

uint64_t Connection::Exec(std::string_view sql) {
    Send(sql);
    return Finish();
}

// Only writes the statement, so the caller can do other work while the server runs it; Finish must
// follow before anything else is sent. A failed write leaves sent_ unset and no Finish due.
void Connection::Send(std::string_view sql) {
    if (streaming_) throw DbError("a streaming query is still open on this connection");
    if (sent_) throw DbError("a statement sent is still running on this connection");
    MYSQL* m = handle();
    if (mysql_send_query(m, sql.data(), sql.size()) != 0) ThrowError();
    sent_ = true;
}

uint64_t Connection::Finish() {
    if (!sent_) throw DbError("no statement was sent on this connection");
    // Cleared before the reply is read, so a statement that fails does not block the next one.
    sent_ = false;
    MYSQL* m = mysql_;
    if (!m || mysql_read_query_result(m) != 0) ThrowError();
    uint64_t affected = 0;
    for (;;) {
        ResultPtr res(mysql_store_result(m));
        // No result set but a nonzero field count means the rows could not be fetched; with zero
        // fields the statement simply returns none.
        if (!res && mysql_field_count(m) != 0) ThrowError();
        // The last statement's count wins: an UPDATE of 3 rows followed by a DELETE of 2 gives 2,
        // and a closing SELECT gives 0.
        affected = res ? 0 : mysql_affected_rows(m);
        int status = mysql_next_result(m);
        if (status < 0) break;
        if (status > 0) ThrowError();
    }
    return affected;
}

// `name` must be the file name written in `sql`, or InfileInit refuses the request. `source` is
// used only until this returns.
uint64_t Connection::ExecLocalInfile(std::string_view sql, std::string_view name,
                                     LocalInfileSource& source) {
    if (streaming_) throw DbError("a streaming query is still open on this connection");
    if (sent_) throw DbError("a statement sent is still running on this connection");
    // Opens the connection first, because local_infile_open_ is false on a closed one.
    handle();
    if (!local_infile_open_) throw DbError("LOAD DATA LOCAL INFILE is off on this connection");
    // The library passes the requested name as a C string, so a name with a NUL inside could never
    // match.
    if (name.empty() || name.find('\0') != std::string_view::npos)
        throw DbError("a LOAD DATA LOCAL INFILE stream needs a name");
    if (infile_->source) throw DbError("a LOAD DATA LOCAL INFILE is already in progress");
    LocalInfileState& st = *infile_;
    st.source = &source;
    st.name = std::string(name);
    st.served = false;
    st.thrown = nullptr;
    // Detaches the source on every way out, exceptions included, so that a later request finds
    // none and is refused.
    struct Done {
        LocalInfileState& st;
        ~Done() {
            st.source = nullptr;
            st.name.clear();
        }
    } done{st};
    uint64_t affected = 0;
    try {
        affected = Exec(sql);
    } catch (const DbError&) {
        // The source's own exception takes precedence over the DbError that the library made of
        // it.
        if (st.thrown) std::rethrow_exception(std::exchange(st.thrown, nullptr));
        throw;
    }
    // A failed read counts as a failed load even when the statement itself reports success.
    if (st.thrown) std::rethrow_exception(std::exchange(st.thrown, nullptr));
    return affected;
}

std::string Connection::Info() const {
    const char* info = mysql_ ? mysql_info(mysql_) : nullptr;
    return info ? info : std::string();
}

unsigned Connection::WarningCount() const { return mysql_ ? mysql_warning_count(mysql_) : 0; }

// Reads everything into memory, so the connection is free again on return and the Query no longer
// needs the link.
Query Connection::Open(std::string_view sql) {
    if (streaming_) throw DbError("a streaming query is still open on this connection");
    if (sent_) throw DbError("a statement sent is still running on this connection");
    MYSQL* m = handle();
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) ThrowError();
    // Only the first result set is kept: a CALL whose procedure selects twice yields the rows of
    // the first SELECT. With no result set at all, the Query is empty and Next returns false.
    ResultPtr first;
    for (;;) {
        ResultPtr res(mysql_store_result(m));
        if (!res && mysql_field_count(m) != 0) ThrowError();
        if (res && !first) first = std::move(res);
        int status = mysql_next_result(m);
        if (status < 0) break;
        if (status > 0) ThrowError();
    }
    return Query(this, first.release(), false);
}

// Rows come off the link as Next asks for them, which keeps memory small but holds the connection
// until the Query is closed or destroyed.
Query Connection::OpenStreaming(std::string_view sql) {
    if (streaming_) throw DbError("a streaming query is still open on this connection");
    if (sent_) throw DbError("a statement sent is still running on this connection");
    MYSQL* m = handle();
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) ThrowError();
    MYSQL_RES* res = mysql_use_result(m);
    if (!res) {
        // A statement without rows leaves nothing to stream: its other results are drained and the
        // connection stays free.
        if (mysql_field_count(m) != 0) ThrowError();
        DrainResults();
        return Query(this, nullptr, false);
    }
    return Query(this, res, true);
}

std::vector<std::string> Connection::Tables(std::string_view database) {
    std::string sql = "SHOW TABLES";
    if (!database.empty()) sql += " FROM " + SqlIdent(database);
    Query q = Open(sql);
    std::vector<std::string> names;
    while (q.Next()) names.push_back(q.Str(size_t{0}));
    return names;
}

std::string Connection::CurrentDatabase() {
    Query q = Open("SELECT DATABASE()");
    return q.Next() ? q.Str(size_t{0}) : std::string();
}

// Does not open a closed connection but gives 0 for it. Read it before the next statement, which
// replaces the value.
uint64_t Connection::LastInsertId() const { return mysql_ ? mysql_insert_id(mysql_) : 0; }

unsigned long Connection::ServerVersion() const {
    return mysql_ ? mysql_get_server_version(mysql_) : 0;
}

std::string Connection::CharacterSet() const {
    return mysql_ ? mysql_character_set_name(mysql_) : std::string();
}

// Taken from the status flags that come with the server's replies, so it follows a change of
// sql_mode without a query. When true, a backslash in a string literal is an ordinary character.
bool Connection::NoBackslashEscapes() const {
    return mysql_ && (mysql_->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0;
}

unsigned long Connection::ThreadId() const { return mysql_ ? mysql_thread_id(mysql_) : 0; }

// ---- Query

Query::Query(Connection* conn, MYSQL_RES* res, bool streaming)
    : conn_(conn), res_(res), streaming_(streaming) {
    if (streaming_) conn_->streaming_ = this;
    if (!res_) return;
    unsigned n = mysql_num_fields(res_);
    MYSQL_FIELD* fields = mysql_fetch_fields(res_);
    names_.reserve(n);
    lower_names_.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        names_.emplace_back(fields[i].name, fields[i].name_length);
        lower_names_.push_back(platform::ToLower(names_.back()));
    }
}

Query::Query(Query&& other) noexcept { *this = std::move(other); }

Query& Query::operator=(Query&& other) noexcept {
    if (this == &other) return *this;
    Close();
    conn_ = std::exchange(other.conn_, nullptr);
    res_ = std::exchange(other.res_, nullptr);
    streaming_ = std::exchange(other.streaming_, false);
    // The row and its lengths live in the result, not in the Query, so these pointers stay good
    // after the move.
    row_ = std::exchange(other.row_, nullptr);
    lengths_ = std::exchange(other.lengths_, nullptr);
    read_ = std::exchange(other.read_, 0);
    names_ = std::move(other.names_);
    lower_names_ = std::move(other.lower_names_);
    // The connection must point at the Query's new address, or its Close would reach the
    // moved-from object.
    if (streaming_ && conn_) conn_->streaming_ = this;
    return *this;
}

Query::~Query() {
    try {
        Close();
    } catch (...) {
        // The connection reports the failure with its next statement.
    }
}

// Frees the current result, then drains those after it. Repeated calls do nothing, and the column
// names and read_ survive. streaming_ is cleared on both sides before draining, so an error there
// does not leave the connection marked as busy.
void Query::Close() {
    if (res_) mysql_free_result(res_);  // a streaming result reads its rest first
    res_ = nullptr;
    row_ = nullptr;
    lengths_ = nullptr;
    if (streaming_ && conn_) {
        streaming_ = false;
        conn_->streaming_ = nullptr;
        if (conn_->mysql_) conn_->DrainResults();
    }
}

bool Query::Next() {
    if (!res_) return false;
    row_ = mysql_fetch_row(res_);
    if (!row_) {
        lengths_ = nullptr;
        // For a streaming result a missing row can be the end or a lost link, and only the error
        // number tells them apart. A buffered one had all its rows before the Query existed.
        if (streaming_ && mysql_errno(conn_->mysql_) != 0) conn_->ThrowError();
        return false;
    }
    lengths_ = mysql_fetch_lengths(res_);
    ++read_;
    return true;
}

// A streaming query knows only what it has read: after 3 of 10 rows it gives 3, where a buffered
// one gives 10.
uint64_t Query::RowCount() const {
    if (!res_) return read_;
    return streaming_ ? read_ : mysql_num_rows(res_);
}

// An exact spelling wins over a case-insensitive one: with columns "id" and "ID", "ID" gives 1,
// while "Id" falls through to the first match, 0.
size_t Query::Index(std::string_view column) const {
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == column) return i;
    std::string lower = platform::ToLower(column);
    for (size_t i = 0; i < lower_names_.size(); ++i)
        if (lower_names_[i] == lower) return i;
    throw DbError("Field '" + std::string(column) + "' not found");
}

bool Query::HasColumn(std::string_view column) const {
    std::string lower = platform::ToLower(column);
    for (const auto& n : lower_names_)
        if (n == lower) return true;
    return false;
}

// SQL NULL gives nullopt, an empty string an empty view. The view points into the result's memory,
// so copy it before the next Next or Close.
std::optional<std::string_view> Query::Get(size_t index) const {
    if (!row_) throw DbError("the query has no current row");
    if (index >= names_.size()) throw DbError("column number out of range");
    if (!row_[index]) return std::nullopt;
    return std::string_view(row_[index], lengths_[index]);
}

// NULL and the empty string both come out as ""; use Get where the difference matters.
std::string Query::Str(size_t index) const {
    auto v = Get(index);
    return v ? std::string(*v) : std::string();
}

// `fallback` stands in for NULL and for an empty value only; other text that ParseInteger rejects
// throws, naming the field.
int64_t Query::Int(size_t index, int64_t fallback) const {
    auto v = Get(index);
    if (!v || v->empty()) return fallback;
    auto out = platform::ParseInteger(*v);
    if (!out)
        throw DbError("'" + std::string(*v) + "' is not an integer value of field '" +
                      names_[index] + "'");
    return *out;
}

}  // namespace plug::catalogue
