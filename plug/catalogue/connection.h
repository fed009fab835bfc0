#pragma once
// The MySQL layer every dialog works through: one Connection per dialog,
// queries read row by row by column name, statements executed for their
// affected rows. Built on MariaDB Connector/C (text protocol).
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plug/catalogue/connection_settings.h"

typedef struct st_mysql MYSQL;
typedef struct st_mysql_res MYSQL_RES;

namespace plug::catalogue {

// An error reported by the server or the client library; what() is the
// server's (or library's) message.
class DbError : public std::runtime_error {
  public:
    DbError(unsigned code, std::string sqlstate, const std::string& message)
        : std::runtime_error(message), code_(code), sqlstate_(std::move(sqlstate)) {}
    explicit DbError(const std::string& message) : DbError(0, "HY000", message) {}
    // The server's error number (1xxx) or the client library's (2xxx); 0 for
    // errors of this layer itself (unknown column, connection not open).
    unsigned code() const { return code_; }
    const std::string& sqlstate() const { return sqlstate_; }
    // The link to the server is gone (server away, lost, killed, timed out).
    bool ConnectionLost() const;

  private:
    unsigned code_;
    std::string sqlstate_;
};

// MySQL's client error CR_LOAD_DATA_LOCAL_INFILE_REJECTED, which MariaDB
// Connector/C lacks: a request of the server for a local file, refused by the
// client. Ours refuses with it too.
inline constexpr unsigned kLocalInfileRejected = 2068;

class Query;
struct LocalInfileState;  // connection.cpp's

// The bytes of the file a LOAD DATA LOCAL INFILE reads, made while the server
// reads them (see Connection::ExecLocalInfile).
class LocalInfileSource {
  public:
    virtual ~LocalInfileSource() = default;
    // Fills up to `size` bytes at `buf` and returns how many it wrote; 0 ends
    // the file. What it throws ends the load and comes out of ExecLocalInfile.
    virtual size_t Read(char* buf, size_t size) = 0;
};

class Connection {
  public:
    explicit Connection(ConnectionSettings settings);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects (no prompt ever); throws DbError with the server's message. A
    // connection already open is left as it is.
    void Open();
    void Close();
    void Reopen();
    bool IsOpen() const { return mysql_ != nullptr; }
    const ConnectionSettings& settings() const { return settings_; }
    // Changes settings for the next Open/Reopen.
    ConnectionSettings& mutable_settings() { return settings_; }

    // Executes a statement text, which may hold several statements separated by
    // ";"; result sets are discarded. Returns the affected rows of the last
    // statement. The first failing statement throws DbError; the ones after it
    // do not run.
    uint64_t Exec(std::string_view sql);
    // Exec in two steps, so that the caller may do other work (not on this
    // connection) while the server runs the text: Send writes it to the
    // server, Finish waits for its end and answers and throws as Exec does.
    // Nothing else may run on the connection in between.
    void Send(std::string_view sql);
    uint64_t Finish();
    bool Sent() const { return sent_; }
    // Runs a text and returns the first result set, read row by row.
    Query Open(std::string_view sql);
    // Opens the connection if needed and runs a text whose result sets are
    // streamed from the server instead of held in memory: nothing else can run
    // on the connection until the query is closed, and RowCount() is unknown.
    Query OpenStreaming(std::string_view sql);

    // Names of the tables of `database` (the default database when empty), in
    // the server's order.
    std::vector<std::string> Tables(std::string_view database = {});
    // The default database the server currently uses (after "USE"); empty for none.
    std::string CurrentDatabase();
    uint64_t LastInsertId() const;
    // The server's version as a number (10.11.5 -> 101105).
    unsigned long ServerVersion() const;
    // The character set actually in use on the connection.
    std::string CharacterSet() const;
    // Whether the session's sql_mode holds NO_BACKSLASH_ESCAPES (as the server
    // last reported it).
    bool NoBackslashEscapes() const;
    // The server's id of this connection (for KILL).
    unsigned long ThreadId() const;

    // Whether the open connection offers LOAD DATA LOCAL INFILE (it was opened
    // with settings().local_infile on).
    bool LocalInfile() const { return mysql_ && local_infile_open_; }
    // Runs `sql`, one LOAD DATA LOCAL INFILE statement whose file name is
    // `name`, with `source` making that file's bytes: the server's request for
    // `name` is answered from `source` and from nothing else (a request for
    // another name is refused with kLocalInfileRejected). Returns
    // the affected rows; Info() holds the server's summary. Throws DbError as
    // the server or the client library does (code 0 when the connection does
    // not offer LOCAL INFILE); what `source` throws comes out as it was thrown,
    // and the rows the server had read by then stay in the table.
    uint64_t ExecLocalInfile(std::string_view sql, std::string_view name,
                             LocalInfileSource& source);
    // The server's summary of the last statement, as "Records: 3  Deleted: 0
    // Skipped: 1  Warnings: 1" after a LOAD DATA; empty when it sent none.
    std::string Info() const;
    // The warnings of the last statement.
    unsigned WarningCount() const;

    // The underlying handle, opened on demand; for the escaping and script modules.
    MYSQL* handle();
    [[noreturn]] void ThrowError();

  private:
    friend class Query;
    // Reads and discards the results still pending after the current one.
    void DrainResults();

    ConnectionSettings settings_;
    MYSQL* mysql_ = nullptr;
    Query* streaming_ = nullptr;      // the open streaming query, if any
    bool sent_ = false;               // a text was sent and is not finished
    bool local_infile_open_ = false;  // mysql_ was opened offering LOCAL INFILE
    // What the local-infile handler (installed on every handle) serves: the
    // stream of the ExecLocalInfile in progress, if any.
    std::unique_ptr<LocalInfileState> infile_;
};

// One statement's result set, positioned before its first row.
//
//     auto q = conn.Open("select bookid, title from ...");
//     while (q.Next()) use(q.Int("BookId"), q.Str("title"));
class Query {
  public:
    Query(Query&& other) noexcept;
    Query& operator=(Query&& other) noexcept;
    ~Query();

    // Moves to the next row; false after the last one.
    bool Next();
    // Rows the statement returned (0 for a statement without a result set).
    // Unknown for a streaming query: it counts the rows read so far.
    uint64_t RowCount() const;
    bool HasResult() const { return res_ != nullptr; }

    const std::vector<std::string>& Columns() const { return names_; }
    // The index of a column, matched without regard to case; throws DbError
    // for a column the result lacks.
    size_t Index(std::string_view column) const;
    bool HasColumn(std::string_view column) const;
    // Values of the current row: NULL reads as nullopt / "" / 0.
    std::optional<std::string_view> Get(std::string_view column) const {
        return Get(Index(column));
    }
    std::optional<std::string_view> Get(size_t index) const;
    std::string Str(std::string_view column) const { return Str(Index(column)); }
    std::string Str(size_t index) const;
    bool IsNull(std::string_view column) const { return !Get(column); }
    // An integer value; NULL or empty gives `fallback`, text that is not an
    // integer throws DbError.
    int64_t Int(std::string_view column, int64_t fallback = 0) const {
        return Int(Index(column), fallback);
    }
    int64_t Int(size_t index, int64_t fallback = 0) const;

    // Releases the result; pending results of a multi-statement text are read
    // and discarded so that the connection is free again.
    void Close();

  private:
    friend class Connection;
    Query(Connection* conn, MYSQL_RES* res, bool streaming);

    Connection* conn_ = nullptr;
    MYSQL_RES* res_ = nullptr;
    bool streaming_ = false;
    char** row_ = nullptr;
    unsigned long* lengths_ = nullptr;
    uint64_t read_ = 0;
    std::vector<std::string> names_;
    std::vector<std::string> lower_names_;
};

}  // namespace plug::catalogue
