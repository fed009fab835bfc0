#include "plug/userdata/backup_writer.h"

#include <cstdint>
#include <fstream>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/fs.h"
#include "platform/text.h"
#include "plug/catalogue/connection.h"
#include "plug/catalogue/sql_escape.h"
#include "plug/userdata/backup_reader.h"

namespace plug::userdata {

namespace {

using Text = BackupText;

using catalogue::Connection;
using catalogue::SqlString;
using catalogue::SqlTable;

// A statement of several rows ends once its text has grown this long.
constexpr size_t kStatementBytes = 16000;

// For failures on the file's side. WriteBackup() catches it as std::exception together with server
// errors, so only its message matters.
class WriteFailed : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The run's token was found cancelled.
struct Stopped {};

// Rows written between two looks at the token.
constexpr uint64_t kRowsPerTurn = 1024;

// The file being written, with the format's line ends.
class Out {
  public:
    explicit Out(const std::string& path) : path_(path) {
        // One mebibyte. buf_ is declared before out_, so the stream is destroyed first and can
        // still flush into it.
        buf_.resize(1 << 20);
        // Set before the file is opened, since common standard libraries ignore or limit a buffer
        // given later.
        out_.rdbuf()->pubsetbuf(buf_.data(), static_cast<std::streamsize>(buf_.size()));
        // Binary mode keeps the line ends exactly as kEol has them; text mode on Windows would
        // translate them.
        out_.open(platform::ToPath(path), std::ios::binary | std::ios::trunc);
        Check();
    }
    void Line(std::string_view s) {
        out_.write(s.data(), static_cast<std::streamsize>(s.size()));
        out_.write(kEol.data(), static_cast<std::streamsize>(kEol.size()));
    }
    void Raw(std::string_view s) { out_.write(s.data(), static_cast<std::streamsize>(s.size())); }
    // A failed write leaves the stream in an error state that persists, so one call after many
    // writes is enough to notice it.
    void Check() {
        if (!out_) throw WriteFailed("Cannot write file \"" + path_ + "\"");
    }
    void Close() {
        // Closing flushes what is still buffered, so a full disk may show up only now; hence the
        // check after it.
        out_.close();
        Check();
    }

  private:
    std::string path_;
    std::vector<char> buf_;
    std::ofstream out_;
};

// One table (or one query on a table) to dump.
struct Dump {
    std::string database;              // where the source table lives
    std::string table;                 // its name, also the name in the file
    std::vector<std::string> columns;  // exported columns; empty: all of them
    // Pasted into the query as it is, so whoever fills it must have escaped the values.
    std::string where;                 // condition on the rows, or empty
};

// Expects the bare DATA_TYPE of information_schema, "int" and not "int(11)".
bool IsNumericType(std::string_view type) {
    static const std::set<std::string, std::less<>> numeric = {
        "tinyint", "smallint", "mediumint", "int",    "integer", "bigint",
        "decimal", "numeric",  "float",     "double", "real",    "year"};
    return numeric.count(platform::AsciiLower(type)) != 0;
}

// Columns of bytes rather than text: written as hexadecimal, so that no byte
// passes through the exchange's character set.
bool IsBinaryType(std::string_view type) {
    static const std::set<std::string, std::less<>> binary = {
        "binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob", "bit"};
    return binary.count(platform::AsciiLower(type)) != 0;
}

// The bytes 4F 6B become X'4F6B' and no bytes become X'', both of which the reader's Literal()
// accepts. The loop variable is unsigned because a negative char would give a negative index into
// kDigits.
std::string HexLiteral(std::string_view bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out = "X'";
    out.reserve(bytes.size() * 2 + 3);
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    out += '\'';
    return out;
}

// How a column's values are written.
enum class Form { kQuoted, kBare, kHex };

class Writer {
  public:
    Writer(Connection& conn, Out& out, run::Report& log, const run::CancelToken& cancel)
        : conn_(conn), out_(out), log_(log), cancel_(cancel) {}

    // The preamble names the connection's own character set, so that the SET NAMES of the file
    // fits the text the connection delivers.
    void Section(const std::vector<Dump>& dumps) {
        for (const auto& l : PreambleLines(conn_.CharacterSet())) out_.Line(l);
        for (const auto& d : dumps) Table(d);
        for (auto l : FooterLines()) out_.Line(l);
        out_.Check();
    }

    // Counted across all sections. total divides in Table(), so it must be set, and not to 0,
    // before the first Section().
    int done = 0, total = 1;

  private:
    // Gives the window its turn; a cancelled token ends the run here.
    void Turn() {
        log_.Pump();
        if (cancel_.Cancelled()) throw Stopped{};
    }

    void Table(const Dump& d) {
        Turn();
        const std::string source = SqlTable(d.database, d.table);
        const std::string name = DumpName(d.table);

        std::string create;
        {
            auto q = conn_.Open("SHOW CREATE TABLE " + source);
            if (!q.Next()) throw catalogue::DbError("SHOW CREATE TABLE returned no row");
            create = q.Str(1);
        }
        // Which exported columns are numbers (written bare) or bytes (written
        // in hexadecimal); the rest are quoted. A FLOAT is read as a DOUBLE:
        // the server's text of a FLOAT has six digits, too few to give back the
        // same value.
        std::vector<std::string> columns = d.columns;
        std::set<std::string> numeric, binary, single;
        {
            auto q = conn_.Open(
                "SELECT COLUMN_NAME, DATA_TYPE FROM information_schema.COLUMNS WHERE "
                "TABLE_SCHEMA=" +
                SqlString(conn_, d.database) + " AND TABLE_NAME=" + SqlString(conn_, d.table) +
                " ORDER BY ORDINAL_POSITION");
            const bool all = columns.empty();
            while (q.Next()) {
                std::string col = q.Str(0);
                if (IsNumericType(q.Str(1))) numeric.insert(platform::AsciiLower(col));
                if (IsBinaryType(q.Str(1))) binary.insert(platform::AsciiLower(col));
                if (platform::EqualsNoCase(q.Str(1), "float"))
                    single.insert(platform::AsciiLower(col));
                if (all) columns.push_back(col);
            }
        }
        bool has_rows = false;
        {
            auto q = conn_.Open("SELECT 1 FROM " + source + " LIMIT 1");
            has_rows = q.Next();
        }

        out_.Line("DROP TABLE IF EXISTS " + name + ";");
        std::string def;
        for (char c : create) {
            if (c == '\n')
                def += kEol;
            else
                def += c;
        }
        out_.Line(def + ";");
        out_.Line("");
        if (has_rows) {
            out_.Line("LOCK TABLES " + name + " WRITE;");
            out_.Line("/*!40000 ALTER TABLE " + name + " DISABLE KEYS */;");
            Rows(d, source, name, columns, numeric, binary, single);
            out_.Line("/*!40000 ALTER TABLE " + name + " ENABLE KEYS */;");
            out_.Line("UNLOCK TABLES;");
        }
        out_.Line("");
        out_.Check();
        ++done;
        log_.Progress(done * 100 / total);
    }

    void Rows(const Dump& d, const std::string& source, const std::string& name,
              const std::vector<std::string>& columns, const std::set<std::string>& numeric,
              const std::set<std::string>& binary, const std::set<std::string>& single) {
        std::string select, head = "INSERT IGNORE INTO " + name + "(";
        std::vector<Form> form;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i) {
                select += ", ";
                head += ", ";
            }
            if (single.count(platform::AsciiLower(columns[i])))
                select += "CAST(" + catalogue::SqlIdent(columns[i]) + " AS DOUBLE)";
            else
                select += catalogue::SqlIdent(columns[i]);
            head += DumpName(columns[i]);
            const std::string lower = platform::AsciiLower(columns[i]);
            form.push_back(numeric.count(lower)  ? Form::kBare
                           : binary.count(lower) ? Form::kHex
                                                 : Form::kQuoted);
        }
        head += ") VALUES";
        std::string sql = "SELECT " + select + " FROM " + source;
        if (!d.where.empty()) sql += " WHERE " + d.where;

        auto q = conn_.OpenStreaming(sql);
        std::string stmt;  // the statement being written, its last row not yet ended
        size_t stmt_bytes = 0;
        std::string row;
        uint64_t rows = 0;
        while (q.Next()) {
            if (++rows % kRowsPerTurn == 0) Turn();
            row.assign("  (");
            for (size_t i = 0; i < columns.size(); ++i) {
                if (i) row += ", ";
                auto v = q.Get(i);
                if (!v)
                    row += "NULL";
                else if (form[i] == Form::kBare && !v->empty())
                    row += *v;
                else if (form[i] == Form::kHex)
                    row += HexLiteral(*v);
                else
                    row += catalogue::SqlDumpString(*v);
            }
            row += ")";
            if (stmt_bytes == 0) {
                out_.Raw(head);
                out_.Raw(kEol);
                stmt_bytes = head.size();
            } else {
                out_.Raw(",");
                out_.Raw(kEol);
            }
            out_.Raw(row);
            stmt_bytes += row.size() + 3;
            if (stmt_bytes >= kStatementBytes) {
                out_.Line(";");
                stmt_bytes = 0;
            }
        }
        if (stmt_bytes) out_.Line(";");
        out_.Check();
    }

    Connection& conn_;
    Out& out_;
    run::Report& log_;
    const run::CancelToken& cancel_;
};

// Limits the INSERT only. The CREATE TABLE is still the server's full definition, so a column not
// listed here takes its default on restore.
std::vector<std::string> QueueColumns() {
    return {"bookid", "library", "title",       "FullName", "seqname", "genrenamerus", "filesize",
            "lang",   "ext",     "dl_position", "dl_done",  "dl_date", "dl_msg"};
}

}  // namespace

run::Outcome RunBackup(const BackupArgs& args, run::Report& log, const run::CancelToken& cancel) {
    Connection& conn = args.conn;
    const Databases& dbs = args.databases;
    const DataSets& sets = args.sets;
    const std::string& path = args.path;
    const BackupTexts& t = args.texts;
    try {
        platform::TempFileBeside tmp(path);
        Out out(tmp.path());
        for (auto l : HeadLines()) out.Line(l);

        std::vector<Dump> library;
        for (size_t s = kRating; s <= kNews; ++s)
            if (sets[s])
                for (auto table : DataSetTables(s))
                    library.push_back({dbs.library, std::string(table), {}, {}});
        const std::string this_library = "library=" + SqlString(conn, dbs.library);
        std::vector<std::vector<Dump>> shared;
        if (sets[kQueue])
            shared.push_back({{dbs.main, "svdownload", QueueColumns(), this_library}});
        if (sets[kGroups]) {
            shared.push_back({{dbs.main, "svgroupname", {}, {}}});
            shared.push_back(
                {{dbs.main, "svgroup", {"bookid", "groupid", "library", "date_gr"}, this_library}});
        }

        Writer w(conn, out, log, cancel);
        w.total = static_cast<int>(library.size() + shared.size());
        if (w.total == 0) w.total = 1;
        log.Line(t[Text::kBackingUpMain], true);
        if (!library.empty()) w.Section(library);
        log.Line(t[Text::kBackingUpShared], true);
        for (const auto& section : shared) w.Section(section);
        out.Line(kEndMarker);
        out.Close();
        // The finished file is read back as the restore reads it: a file the
        // restore would refuse never stands as the backup.
        try {
            CheckBackupFile(tmp.path());
        } catch (const BadBackupFile& e) {
            throw WriteFailed(t[Text::kRestoreWouldRefuse] + " " + e.what());
        }
        if (!tmp.Commit()) throw WriteFailed("Cannot replace file \"" + path + "\"");
    } catch (const Stopped&) {
        // As after a failure: the chosen file keeps what it had.
        log.Line(t[Text::kBackupNotWritten] + " \"" + path + "\".", true);
        return run::Outcome::Cancelled();
    } catch (const std::exception& e) {
        // A server error, a lost connection or a file that cannot be written:
        // the temporary file goes, the chosen one keeps what it had.
        LogError(log, t, e.what());
        log.Line(t[Text::kBackupNotWritten] + " \"" + path + "\".", true);
        return run::Outcome::Failed(e.what());
    }
    log.Progress(100);
    log.Line(t[Text::kBackupDone], true);
    log.Line(t[Text::kSavedTo] + " \"" + path + "\".", true);
    return run::Outcome::Done();
}

}  // namespace plug::userdata
