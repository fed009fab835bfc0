#include "plug/userdata/restore.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/text.h"
#include "plug/catalogue/all_or_nothing.h"
#include "plug/catalogue/connection.h"
#include "plug/catalogue/row_load.h"
#include "plug/catalogue/sql_escape.h"
#include "plug/run/errors.h"
#include "plug/userdata/backup_reader.h"
#include "plug/userdata/group_merge.h"

namespace plug::userdata {

namespace {

using Text = BackupText;

using catalogue::Connection;
using catalogue::DbError;
using catalogue::SqlIdent;
using catalogue::SqlInt;
using catalogue::SqlString;
using catalogue::SqlTable;
using catalogue::TableNames;

// The name under which the log mentions each data set.
constexpr std::array<BackupText, kDataSetCount> kLogName = {
    BackupText::kRating,     BackupText::kKeywords, BackupText::kNotes,
    BackupText::kDownloaded, BackupText::kNewBooks, BackupText::kDownloadManager,
    BackupText::kGroups};

// The link to the server is gone: the run cannot go on.
struct RunEnded {};

// Bytes a row of an in-memory working table may take, its index included.
constexpr int64_t kMemoryRowBytes = 256;

// A table of the file with its foreign keys' parents in the database the
// table will live in: a parent of the same data set is in the staging
// database and moves with the table; any other is the library's table (or
// the shared database's, for the shared tables).
void PlaceParents(catalogue::TableDef& def, const Databases& dbs) {
    const size_t set = DataSetOf(def.name);
    for (catalogue::ForeignKeyDef& fk : def.foreign_keys)
        fk.parent_database = DataSetOf(fk.parent) == set ? dbs.staging
                             : set <= kNews              ? dbs.library
                                                         : dbs.main;
}

// The token was found cancelled while the file was loaded.
struct Stopped {};

// Gives the window its turn; a cancelled token stops the run here.
void Turn(run::Report& log, const run::CancelToken& cancel) {
    log.Pump();
    if (cancel.Cancelled()) throw Stopped{};
}

// The rows of a table of the file as the reader gives them, with the token
// and the progress looked at every 1024 rows.
class FileRows : public catalogue::RowSupply {
  public:
    FileRows(BackupReader& reader, run::Report& log, const run::CancelToken& cancel, int& percent)
        : reader_(reader), log_(log), cancel_(cancel), percent_(percent) {}
    bool Next(catalogue::SqlRow& row) override {
        if (!reader_.NextRow(row)) return false;
        if ((++rows_ & 1023) == 0) {
            Turn(log_, cancel_);
            if (reader_.Percent() != percent_) log_.Progress(percent_ = reader_.Percent());
        }
        return true;
    }

  private:
    BackupReader& reader_;
    run::Report& log_;
    const run::CancelToken& cancel_;
    int& percent_;
    uint64_t rows_ = 0;
};

class Restorer {
  public:
    Restorer(const RestoreArgs& args, run::Report& log, const run::CancelToken& cancel)
        : conn_(args.conn),
          dbs_(args.databases),
          t_(args.texts),
          log_(log),
          cancel_(cancel),
          hooks_(args.hooks) {}

    run::Outcome Run(DataSets sets, const std::string& path) {
        log_.Line(t_[Text::kRestoringFrom] + " \"" + path + "\".", true);
        if (!CheckFile(path)) return run::Outcome::Failed(error_);
        try {
            log_.Line(t_[Text::kLoadingStaging], true);
            if (!LoadStaging(path)) {
                if (!stopped_) return run::Outcome::Failed(error_);
                // Stopped before anything outside the staging database changed.
                Guarded([&] { Exec("DROP DATABASE IF EXISTS " + SqlIdent(dbs_.staging)); });
                log_.Line(t_[Text::kNothingChanged], true);
                return run::Outcome::Cancelled();
            }
            log_.Progress(100);
            log_.Line(t_[Text::kProcessing], true);

            // Which of the chosen data sets the file holds.
            std::vector<std::string> staged;
            for (const auto& name : conn_.Tables(dbs_.staging))
                staged.push_back(platform::AsciiLower(name));
            DataSets ready;
            for (size_t s = 0; s < kDataSetCount; ++s) {
                if (!sets[s]) continue;
                bool present = true;
                for (auto table : DataSetTables(s))
                    present =
                        present && std::find(staged.begin(), staged.end(), table) != staged.end();
                if (present)
                    ready.set(s);
                else
                    log_.Line(t_[Text::kTable] + " \"" + t_[kLogName[s]] + "\" " +
                                  t_[Text::kMissingInBackup],
                              true);
            }

            if (ready[kQueue] && !Guarded([&] { PrepareQueue(); })) Skip(ready, kQueue);
            if (ready[kGroups] && !Guarded([&] { PrepareGroups(); })) Skip(ready, kGroups);

            log_.Line(t_[Text::kMovingData], true);
            for (size_t s = 0; s < kDataSetCount; ++s) {
                if (!ready[s]) continue;
                log_.Line("   " + t_[kLogName[s]], false);
                if (s <= kNews) {
                    std::string referenced;
                    if (!Guarded([&] { referenced = ReferencedBy(s); })) {
                        Skip(ready, s);
                        continue;
                    }
                    if (!referenced.empty()) {
                        Error(t_[Text::kReferencedBy] + " " + referenced);
                        failed_ = true;
                        Skip(ready, s);
                        continue;
                    }
                }
                if (!Guarded([&] { Transfer(s); })) Skip(ready, s);
            }

            log_.Line(t_[Text::kDroppingStaging], true);
            if (!Guarded([&] {
                    Exec("DROP DATABASE IF EXISTS " + SqlIdent(dbs_.staging));
                    Exec("DROP DATABASE IF EXISTS " + SqlIdent(dbs_.aside()));
                }))
                failed_ = true;
        } catch (const RunEnded&) {
            failed_ = true;
        }
        if (failed_) {
            log_.Line(t_[Text::kRestoreFailed], true);
            return run::Outcome::Failed(error_.empty() ? t_[Text::kRestoreFailed] : error_);
        }
        log_.Line(t_[Text::kRestoreDone], true);
        return run::Outcome::Done();
    }

  private:
    // Logs "Ошибка. message"; the first one is the run's outcome.
    void Error(const std::string& message) {
        if (error_.empty()) error_ = message;
        LogError(log_, t_, message);
    }

    void Before(std::string_view step) {
        if (hooks_.before) hooks_.before(step);
    }

    uint64_t Exec(const std::string& sql) {
        last_sql_ = sql;
        return conn_.Exec(sql);
    }

    // Runs a step; a server error is logged with its statement and gives false.
    // A lost connection ends the run.
    template <typename F>
    bool Guarded(F&& step) {
        try {
            step();
            return true;
        } catch (const DbError& e) {
            Error(std::string(e.what()) + "\r" + last_sql_);
            failed_ = true;
            if (e.ConnectionLost() || !conn_.IsOpen()) throw RunEnded{};
            // Whatever the step left open is not committed.
            try {
                conn_.Exec("ROLLBACK");
            } catch (const DbError&) {
                throw RunEnded{};
            }
            return false;
        } catch (const catalogue::SqlValueError& e) {
            Error(e.what());
            failed_ = true;
            return false;
        }
    }

    void Skip(DataSets& ready, size_t s) {
        ready.reset(s);
        log_.Line(t_[Text::kDataSetSkipped] + " \"" + t_[kLogName[s]] + "\"", true);
    }

    bool CheckFile(const std::string& path) {
        try {
            CheckBackupFile(path);
            return true;
        } catch (const BadBackupFile& e) {
            Error(t_[e.cut_short() ? Text::kCutShort : Text::kNotABackup] + " " + e.what());
        } catch (const FileIoError& e) {
            Error(e.what());
        }
        log_.Line(t_[Text::kNothingChanged], true);
        return false;
    }

    // One statement of the load into the staging database.
    void LoadExec(const std::string& sql) {
        Before("replay");
        Exec(sql);
    }

    // Reads the file as data and writes what it holds into the staging
    // database of this run with statements of our own: the database, each
    // table's definition as the reader parsed it, its rows by the row loader.
    bool LoadStaging(const std::string& path) {
        if (Load(path)) return true;
        // The session as it was, where the connection is still there.
        try {
            if (conn_.IsOpen())
                conn_.Exec("SET SESSION foreign_key_checks=@restore_foreign_key_checks");
        } catch (const DbError&) {
        }
        return false;
    }

    bool Load(const std::string& path) {
        try {
            // The rows go in as the file's sections have them (their zeros
            // kept in AUTO_INCREMENT columns, foreign keys unchecked: a
            // child's table may come before its parent's).
            LoadExec(
                "SET @restore_foreign_key_checks=@@SESSION.foreign_key_checks, "
                "SESSION foreign_key_checks=0, SESSION sql_mode='NO_AUTO_VALUE_ON_ZERO'");
            BackupReader reader(path);
            const std::string own_charset = conn_.CharacterSet();
            LoadExec("DROP DATABASE IF EXISTS " + SqlIdent(dbs_.staging));
            LoadExec("CREATE DATABASE " + SqlIdent(dbs_.staging));
            int percent = -1;
            FileRows rows(reader, log_, cancel_, percent);
            for (;;) {
                // The staging database alone has changed so far: the run may stop here.
                Turn(log_, cancel_);
                const catalogue::DumpEvent e = reader.Next();
                if (e == catalogue::DumpEvent::kEnd) break;
                switch (e) {
                    case catalogue::DumpEvent::kDropTable:
                        LoadExec("DROP TABLE IF EXISTS " + Staged(reader.subject()));
                        break;
                    case catalogue::DumpEvent::kCreateTable: {
                        catalogue::TableDef def = reader.table();
                        PlaceParents(def, dbs_);
                        // The definition's literals read in the file's character set.
                        const catalogue::DumpSession& f = reader.session();
                        const bool own = f.charset == own_charset && f.connection == own_charset &&
                                         f.connection_collation.empty();
                        if (!own) LoadExec(f.CharsetSql());
                        LoadExec(def.Sql(dbs_.staging));
                        if (!own) LoadExec("SET NAMES " + own_charset);
                        break;
                    }
                    case catalogue::DumpEvent::kDisableKeys:
                    case catalogue::DumpEvent::kEnableKeys:
                        LoadExec("ALTER TABLE " + Staged(reader.table().name) +
                                 (e == catalogue::DumpEvent::kDisableKeys ? " DISABLE KEYS"
                                                                          : " ENABLE KEYS"));
                        break;
                    case catalogue::DumpEvent::kRows:
                        Before("replay");
                        last_sql_ = "(the rows of " + Staged(reader.table().name) + ")";
                        catalogue::LoadRows(conn_, reader.LoadTable(dbs_.staging), rows);
                        break;
                    case catalogue::DumpEvent::kSession:
                    case catalogue::DumpEvent::kEnd:
                        break;
                }
                if (reader.Percent() != percent) log_.Progress(percent = reader.Percent());
            }
            LoadExec("SET SESSION foreign_key_checks=@restore_foreign_key_checks");
            return true;
        } catch (const Stopped&) {
            stopped_ = true;
            return false;
        } catch (const BadBackupFile& e) {
            Error(t_[e.cut_short() ? Text::kCutShort : Text::kNotABackup] + " " + e.what());
        } catch (const FileIoError& e) {
            Error(e.what());
        } catch (const DbError& e) {
            Error(std::string(e.what()) + "\r" + last_sql_.substr(0, 300));
        } catch (const catalogue::SqlValueError& e) {
            Error(e.what());
        }
        log_.Line(t_[Text::kNothingChanged], true);
        log_.Line(t_[Text::kRestoreFailed], true);
        return false;
    }

    std::string Staged(std::string_view table) const { return SqlTable(dbs_.staging, table); }
    std::string Shared(std::string_view table) const { return SqlTable(dbs_.main, table); }

    void PrepareQueue() {
        log_.Line(t_[Text::kProcessingDownloads], true);
        Exec("UPDATE IGNORE " + Staged("svdownload") +
             " SET library=" + SqlString(conn_, dbs_.library));
        std::string top = "0";
        {
            last_sql_ = "SELECT MAX(dl_position) AS maxpos FROM " + Shared("svdownload") +
                        " WHERE dl_done=1";
            auto q = conn_.Open(last_sql_);
            if (q.Next() && q.Get(0)) top = SqlInt(q.Str(0));
        }
        // The finished entries follow the shared queue's, ten apart, in their order.
        Exec("SET @a:=" + top);
        Exec("UPDATE " + Staged("svdownload") +
             " SET dl_position=@a:=(@a+10) WHERE dl_done=1 ORDER BY dl_position");
    }

    void PrepareGroups() {
        log_.Line(t_[Text::kProcessingGroups], true);
        std::vector<GroupRow> rows;
        {
            last_sql_ = "SELECT groupid, groupidparrent, groupname FROM " + Staged("svgroupname");
            auto q = conn_.Open(last_sql_);
            while (q.Next()) rows.push_back({q.Int(0), q.Int(1), q.Str(2)});
        }
        last_sql_ = "(the group merge)";
        GroupMerge merge;
        const run::Outcome merged =
            RunGroupMerge({conn_, dbs_.main, std::move(rows), merge, [this] { Before("merge"); }},
                          log_, to_the_end_);
        // (Guarded tells a lost connection by the ROLLBACK that follows.)
        if (!merged.done()) throw DbError(merged.message);
        for (int64_t id : merge.loops)
            log_.Line(t_[Text::kGroupLoop] + " " + std::to_string(id), true);

        // The mapping goes to a staging table, so that the links follow it in
        // one statement. The working tables are in memory (nothing to log or
        // undo), sized for what the file holds.
        int64_t links = 0;
        {
            last_sql_ = "SELECT COUNT(*) FROM " + Staged("svgroup");
            auto q = conn_.Open(last_sql_);
            if (q.Next()) links = q.Int(0);
        }
        const int64_t heap = std::max<int64_t>(
            64 << 20, (links + static_cast<int64_t>(merge.mapped.size())) * kMemoryRowBytes);
        Exec("SET SESSION max_heap_table_size=GREATEST(@@max_heap_table_size, " +
             std::to_string(heap) + ")");
        Exec("DROP TABLE IF EXISTS " + Staged("groupmap") + ", " + Staged("links"));
        Exec("CREATE TABLE " + Staged("groupmap") +
             " (groupid BIGINT NOT NULL PRIMARY KEY, groupidnew BIGINT NOT NULL) ENGINE=MEMORY");
        std::string insert;
        size_t in_batch = 0;
        for (auto [from, to] : merge.mapped) {
            insert += (in_batch ? ",(" : "(") + SqlInt(from) + "," + SqlInt(to) + ")";
            if (++in_batch == 1000) {
                Exec("INSERT INTO " + Staged("groupmap") + " VALUES " + insert);
                insert.clear();
                in_batch = 0;
            }
        }
        if (in_batch) Exec("INSERT INTO " + Staged("groupmap") + " VALUES " + insert);

        // The links as they will stand in the shared table: their merged
        // groups, one link per group and book (the first in the file's order,
        // as the shared table's unique key keeps it).
        std::string select;
        for (const auto& c : SharedColumns("svgroup")) {
            const std::string lower = platform::AsciiLower(c.name);
            if (lower == "groupid")
                select += ", m.groupidnew AS groupid";
            else if (c.staged && lower != "library")
                select += ", s." + SqlIdent(c.name);
        }
        const auto staged = StagedColumns("svgroup");
        const bool numbered = std::find(staged.begin(), staged.end(), "uc_id") != staged.end();
        Exec("CREATE TABLE " + Staged("links") +
             " (PRIMARY KEY (groupid, bookid)) ENGINE=MEMORY IGNORE SELECT " + select.substr(2) +
             " FROM " + Staged("svgroup") + " s JOIN " + Staged("groupmap") +
             " m ON m.groupid=s.groupid" + (numbered ? " ORDER BY s.uc_id" : ""));

        // Links to a group the file does not hold keep no group: reported, not moved.
        last_sql_ = "SELECT s.groupid, COUNT(*) FROM " + Staged("svgroup") + " s LEFT JOIN " +
                    Staged("groupmap") +
                    " m ON m.groupid=s.groupid WHERE m.groupid IS NULL GROUP BY s.groupid";
        auto q = conn_.Open(last_sql_);
        while (q.Next())
            log_.Line(t_[Text::kUnmappedLinks] + " " + q.Str(0) + ": " + q.Str(1), true);
    }

    // The columns of a shared table but its own row number (the first column),
    // each with whether the staged copy has it.
    struct Column {
        std::string name;
        bool staged;
    };
    std::vector<std::string> ColumnNames(const std::string& table) {
        last_sql_ = "SELECT * FROM " + table + " LIMIT 0";
        return conn_.Open(last_sql_).Columns();
    }
    // The staged table's column names, lower case.
    std::vector<std::string> StagedColumns(std::string_view table) {
        std::vector<std::string> staged = ColumnNames(Staged(table));
        for (auto& c : staged) c = platform::AsciiLower(c);
        return staged;
    }
    std::vector<Column> SharedColumns(std::string_view table) {
        const std::vector<std::string> staged = StagedColumns(table);
        std::vector<Column> out;
        const std::vector<std::string> shared = ColumnNames(Shared(table));
        for (size_t i = 1; i < shared.size(); ++i) {
            const std::string lower = platform::AsciiLower(shared[i]);
            out.push_back({shared[i], lower == "library" || std::find(staged.begin(), staged.end(),
                                                                      lower) != staged.end()});
        }
        return out;
    }

    // The library's links are made what the staged ones are, in one
    // transaction (a failure keeps the old ones): the links the file lacks
    // deleted, those it holds otherwise updated, the new ones inserted. The
    // shared table holds a book once per group and library, so a link is known
    // by its group and book; links that stay as they are cost no write. Each
    // of the three statements walks all of the library's links, so one read
    // counts first what each would find, and a statement with nothing to do
    // is not run (a file restored over the same data changes nothing).
    void TransferLinks() {
        const std::string lib = SqlString(conn_, dbs_.library);
        const std::string same =
            "g.library=" + lib + " AND g.groupid=n.groupid AND g.bookid=n.bookid";
        const std::string id = SqlIdent(ColumnNames(Shared("svgroup")).at(0));
        std::string into, values, set, differs;
        for (const auto& c : SharedColumns("svgroup")) {
            const std::string lower = platform::AsciiLower(c.name);
            const std::string name = SqlIdent(c.name);
            if (!c.staged) continue;
            into += ", " + name;
            values += lower == "library" ? ", " + lib : ", n." + name;
            if (lower != "library" && lower != "groupid" && lower != "bookid") {
                set += ", g." + name + "=n." + name;
                differs += " AND g." + name + "<=>n." + name;
            }
        }
        catalogue::AllOrNothing(
            conn_, dbs_.main, {"svgroup"},
            [&](const TableNames& T) {
                const std::string shared = T("svgroup");
                Before("transfer");
                int64_t held = 0, staged = 0, matched = 0, changed = 0;
                {
                    last_sql_ = "SELECT (SELECT COUNT(*) FROM " + shared + " WHERE library=" + lib +
                                "), (SELECT COUNT(*) FROM " + Staged("links") +
                                "), COUNT(*), SUM(" +
                                (set.empty() ? "0" : "NOT (" + differs.substr(5) + ")") +
                                ") FROM " + shared + " g JOIN " + Staged("links") + " n ON " + same;
                    auto q = conn_.Open(last_sql_);
                    if (q.Next()) {
                        held = q.Int(0);
                        staged = q.Int(1);
                        matched = q.Int(2);
                        changed = q.Int(3);
                    }
                }
                if (held > matched)
                    Exec("DELETE g FROM " + shared + " g LEFT JOIN " + Staged("links") + " n ON " +
                         same + " WHERE g.library=" + lib + " AND n.groupid IS NULL");
                if (changed > 0)
                    Exec("UPDATE " + shared + " g JOIN " + Staged("links") + " n ON " + same +
                         " SET " + set.substr(2) + " WHERE NOT (" + differs.substr(5) + ")");
                Before("transfer");
                if (staged > matched)
                    Exec("INSERT INTO " + shared + " (" + into.substr(2) + ") SELECT " +
                         values.substr(2) + " FROM " + Staged("links") + " n LEFT JOIN " + shared +
                         " g ON " + same + " WHERE g." + id + " IS NULL");
            },
            [&] { Before("commit"); });
    }

    // A library table of the data set that a table outside the set refers to
    // by a foreign key keeps its place: a RENAME would take the reference
    // along to the old table. Returns "table (database.referring table)" for the first
    // such reference, or "".
    std::string ReferencedBy(size_t s) {
        std::string tables;
        for (auto t : DataSetTables(s)) tables += (tables.empty() ? "" : ",") + SqlString(conn_, t);
        last_sql_ =
            "SELECT REFERENCED_TABLE_NAME, CONCAT(CONSTRAINT_SCHEMA, '.', TABLE_NAME) FROM "
            "information_schema.REFERENTIAL_CONSTRAINTS WHERE UNIQUE_CONSTRAINT_SCHEMA=" +
            SqlString(conn_, dbs_.library) + " AND LOWER(REFERENCED_TABLE_NAME) IN (" + tables +
            ") AND NOT (CONSTRAINT_SCHEMA=" + SqlString(conn_, dbs_.library) +
            " AND LOWER(TABLE_NAME) IN (" + tables + ")) LIMIT 1";
        auto q = conn_.Open(last_sql_);
        return q.Next() ? q.Str(0) + " (" + q.Str(1) + ")" : std::string();
    }

    void Transfer(size_t s) {
        if (s <= kNews) {
            // One RENAME: the library's tables go aside and the staged ones take
            // their place, both tables of a data set together. The old ones go
            // with the aside database.
            const auto existing = conn_.Tables(dbs_.library);
            auto exists = [&existing](std::string_view t) {
                return std::any_of(existing.begin(), existing.end(), [t](const std::string& e) {
                    return platform::EqualsNoCase(e, t);
                });
            };
            if (!aside_ready_) {
                Exec("DROP DATABASE IF EXISTS " + SqlIdent(dbs_.aside()));
                Exec("CREATE DATABASE " + SqlIdent(dbs_.aside()));
                aside_ready_ = true;
            }
            std::string renames;
            for (auto table : DataSetTables(s)) {
                auto add = [&renames](const std::string& from, const std::string& to) {
                    renames += (renames.empty() ? "" : ", ") + from + " TO " + to;
                };
                if (exists(table))
                    add(SqlTable(dbs_.library, table), SqlTable(dbs_.aside(), table));
                add(Staged(table), SqlTable(dbs_.library, table));
            }
            Before("swap");
            Exec("RENAME TABLE " + renames);
            return;
        }
        if (s == kGroups) return TransferLinks();
        std::string into, from;
        for (const auto& c : SharedColumns("svdownload")) {
            if (!c.staged) continue;
            into += ", " + SqlIdent(c.name);
            from += platform::AsciiLower(c.name) == "library"
                        ? ", " + SqlString(conn_, dbs_.library)
                        : ", s." + SqlIdent(c.name);
        }
        // The library's rows are replaced as one change: a failure keeps the old ones.
        catalogue::AllOrNothing(
            conn_, dbs_.main, {"svdownload"},
            [&](const TableNames& T) {
                Before("transfer");
                Exec("DELETE FROM " + T("svdownload") +
                     " WHERE library=" + SqlString(conn_, dbs_.library));
                Before("transfer");
                Exec("INSERT IGNORE INTO " + T("svdownload") + " (" + into.substr(2) + ") SELECT " +
                     from.substr(2) + " FROM " + Staged("svdownload") + " s");
            },
            [&] { Before("commit"); });
    }

    Connection& conn_;
    const Databases& dbs_;
    const BackupTexts& t_;
    run::Report& log_;
    const run::CancelToken& cancel_;
    // Past the load nothing stops the run: the group merge's token.
    const run::CancelToken to_the_end_;
    const RestoreHooks& hooks_;
    std::string last_sql_;
    std::string error_;
    bool failed_ = false;
    bool stopped_ = false;
    bool aside_ready_ = false;  // the aside database is made for this run
};

}  // namespace

run::Outcome RunRestore(const RestoreArgs& args, run::Report& log, const run::CancelToken& cancel) {
    return Restorer(args, log, cancel).Run(args.sets, args.path);
}

}  // namespace plug::userdata
