#include "plug/import/loader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/fs.h"
#include "platform/text.h"
#include "plug/catalogue/connection.h"
#include "plug/catalogue/dump_reader.h"
#include "plug/catalogue/row_load.h"
#include "plug/catalogue/script.h"
#include "plug/catalogue/sql_escape.h"
#include "plug/run/errors.h"

namespace plug::import {

namespace {

// A match that crosses `end` is left alone. Equal lengths keep `end` valid while the text changes.
void ReplaceSameLength(std::string& text, size_t end, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos && at + from.size() <= end;
         at = text.find(from, at + from.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

// A failing statement's line: the server's message, the statement's number and line.
std::string StatementFailureText(const std::string& message, uint64_t number, uint64_t line) {
    return message + " (" + std::to_string(number) + ", " + std::to_string(line) + ")";
}

void PatchDumpHeader(std::string& region) {
    // Without a zero byte find gives npos, and min falls back to the whole region.
    const size_t end = std::min(region.find('\0'), region.size());
    ReplaceSameLength(region, end, kBtree, std::string(kBtree.size(), ' '));
    ReplaceSameLength(region, end, kModified, kModifiedFixed);
}

PatchedFileSource::PatchedFileSource(std::string_view path, bool patch, uint64_t max_statement)
    : file_(path), max_statement_(max_statement) {
    if (!patch) return;
    head_.resize(kPatchRegion);
    size_t got = 0;
    // A read may return fewer bytes than asked, so it repeats until the region is full or the file
    // ends.
    while (got < head_.size()) {
        const size_t n = file_.Read(head_.data() + got, head_.size() - got);
        if (n == 0) break;
        got += n;
    }
    // A file shorter than the region must not gain zero bytes at its end.
    head_.resize(got);
    PatchDumpHeader(head_);
}

size_t PatchedFileSource::Read(char* out, size_t n) {
    // Tested before reading, so the limit can be passed by what one read returned. With a limit of
    // 1000 and the last statement ending at 5000, the first call after read_ exceeds 6000 throws.
    if (max_statement_ && read_ > done_ + max_statement_)
        throw FileIoError("a statement at byte " + std::to_string(done_) +
                          " is longer than the server accepts (max_allowed_packet = " +
                          std::to_string(max_statement_) + " bytes)");
    size_t got;
    // One call never joins the head and the file: it may return less than n at the seam, and the
    // next call goes on from the file.
    if (head_pos_ < head_.size()) {
        got = std::min(n, head_.size() - head_pos_);
        std::copy_n(head_.data() + head_pos_, got, out);
        head_pos_ += got;
    } else {
        got = file_.Read(out, n);
    }
    read_ += got;
    return got;
}

std::string MoreErrorsLine(const ImportTexts& texts, uint64_t more) {
    return texts[ImportText::kMoreErrors] + " " + std::to_string(more);
}

namespace {

using Kind = run::Outcome::Kind;
using catalogue::DumpEvent;
using catalogue::DumpRefusal;

// The reason a dump is refused, in the log's language.
std::string RefusalText(const ImportTexts& texts, const catalogue::DumpRefused& e) {
    using T = ImportText;
    T why = T::kWhySyntax;
    switch (e.why()) {
        case DumpRefusal::kCutShort:
            why = T::kWhyCutShort;
            break;
        case DumpRefusal::kCharset:
            why = T::kWhyCharset;
            break;
        case DumpRefusal::kSetting:
            why = T::kWhySetting;
            break;
        case DumpRefusal::kGlobal:
            why = T::kWhyGlobal;
            break;
        case DumpRefusal::kStatement:
            why = T::kWhyStatement;
            break;
        case DumpRefusal::kOtherTable:
            why = T::kWhyOtherTable;
            break;
        case DumpRefusal::kTableOption:
            why = T::kWhyTableOption;
            break;
        case DumpRefusal::kColumn:
            why = T::kWhyColumn;
            break;
        case DumpRefusal::kKey:
            why = T::kWhyKey;
            break;
        case DumpRefusal::kValue:
            why = T::kWhyValue;
            break;
        case DumpRefusal::kColumnCount:
            why = T::kWhyColumnCount;
            break;
        case DumpRefusal::kNoDefinition:
            why = T::kWhyNoDefinition;
            break;
        case DumpRefusal::kSyntax:
            why = T::kWhySyntax;
            break;
        case DumpRefusal::kTooLong:
            why = T::kWhyTooLong;
            break;
    }
    std::string text = texts[why];
    if (!e.detail().empty()) text += " " + e.detail();
    return text;
}

// The load was stopped by the token.
struct Stopped {};
// The load was ended by the caller's rows_in, with this outcome.
struct EndedByCaller {
    run::Outcome outcome;
};

// The rows of a dump as the reader gives them, with the progress and the
// stop looked at now and then.
class DumpSupply : public catalogue::RowSupply {
  public:
    DumpSupply(catalogue::DumpReader& reader, run::Report& report, const run::CancelToken& cancel,
               int& last_percent)
        : reader_(reader), report_(report), cancel_(cancel), last_percent_(last_percent) {}
    bool Next(catalogue::SqlRow& row) override {
        if (!reader_.NextRow(row)) return false;
        if ((++rows_ & 1023) == 0) {
            if (cancel_.Cancelled()) throw Stopped{};
            const int percent = reader_.Percent();
            if (percent != last_percent_) report_.Progress(last_percent_ = percent);
        }
        return true;
    }

  private:
    catalogue::DumpReader& reader_;
    run::Report& report_;
    const run::CancelToken& cancel_;
    int& last_percent_;
    uint64_t rows_ = 0;
};

// What the session of the loading connection was before the file, and what
// the file's settings made of it so far.
class LoadSession {
  public:
    explicit LoadSession(catalogue::Connection& db) : db_(db) {
        {
            auto q = db.Open("SELECT @@SESSION.sql_mode AS m, @@SESSION.time_zone AS z");
            if (q.Next()) {
                mode_ = applied_mode_ = q.Str("m");
                zone_ = applied_zone_ = q.Str("z");
            }
        }
        // Our statements are written for backslash escapes and back-quoted
        // names, whatever the server's own mode: the words that change how
        // statement text reads are left out while the file loads.
        std::string own;
        for (size_t at = 0; at <= mode_.size();) {
            size_t comma = mode_.find(',', at);
            if (comma == std::string::npos) comma = mode_.size();
            const std::string word = mode_.substr(at, comma - at);
            at = comma + 1;
            if (word.empty() || word == "NO_BACKSLASH_ESCAPES" || word == "ANSI_QUOTES" ||
                word == "ANSI")
                continue;
            own += (own.empty() ? "" : ",") + word;
        }
        own_mode_ = own;
        Set(own_mode_, zone_);
    }
    ~LoadSession() {
        try {
            Set(mode_, zone_);
        } catch (const std::exception&) {
            // The connection is gone: its session with it.
        }
    }
    // The file's sql_mode words that change how rows are stored, and its time
    // zone, on the connection: what a replay of the file would have.
    void Apply(const catalogue::DumpSession& s) {
        std::string mode = own_mode_;
        if (s.store_modes) {
            mode.clear();
            for (const std::string& w : *s.store_modes) mode += (mode.empty() ? "" : ",") + w;
        }
        Set(mode, s.time_zone ? *s.time_zone : zone_);
    }

  private:
    void Set(const std::string& mode, const std::string& zone) {
        // Both texts are the reader's checked words, or what the server said.
        if (mode != applied_mode_)
            db_.Exec("SET SESSION sql_mode = " + catalogue::SqlDumpString(mode));
        applied_mode_ = mode;
        if (zone != applied_zone_)
            db_.Exec("SET SESSION time_zone = " + catalogue::SqlDumpString(zone));
        applied_zone_ = zone;
    }

    catalogue::Connection& db_;
    std::string mode_, zone_, own_mode_, applied_mode_, applied_zone_;
};

// A dump table's keys built after its rows: the table is created bare, its
// rows go into no key at all, then its unique keys (with the AUTO_INCREMENT
// they carry) come by one ALTER TABLE and its plain keys by another, each key
// sorted once instead of grown row by row. (A MyISAM or Aria table is made
// with its plain keys, disabled at once: the unique keys' ALTER leaves them
// so, and ENABLE KEYS sorts them in place, where adding them would copy the
// table's rows once more.) The table ends as a replay's would
// as long as no row depends on a unique key while it goes in: rows of plain
// INSERTs (a duplicate fails the ALTER, as it would have failed its INSERT)
// with their zeros kept in an AUTO_INCREMENT column (NO_AUTO_VALUE_ON_ZERO).
// Rows of any other kind get the unique keys first.
class LateKeys {
  public:
    // The definition to create: `def` bare, when its keys may come later.
    catalogue::TableDef Split(const catalogue::TableDef& def) {
        unique_.clear();
        plain_.clear();
        in_place_ = has_plain_ = false;
        auto_column_.reset();
        auto_option_.clear();
        active_ = Splittable(def);
        if (!active_) return def;
        // MyISAM and Aria build disabled keys in place (ENABLE KEYS: each key
        // sorted, the rows left where they are); another engine's are added.
        in_place_ = platform::EqualsNoCase(def.engine, "MyISAM") ||
                    platform::EqualsNoCase(def.engine, "Aria");
        catalogue::TableDef bare = def;
        bare.keys.clear();
        for (const std::string& k : def.keys) {
            if (IsUnique(k))
                unique_.push_back(k);
            else if (in_place_)
                bare.keys.push_back(k);
            else
                plain_.push_back(k);
        }
        has_plain_ = in_place_ && !bare.keys.empty();
        for (catalogue::ColumnDef& c : bare.columns) {
            auto& a = c.attributes;
            const auto at = std::find(a.begin(), a.end(), "AUTO_INCREMENT");
            if (at == a.end()) continue;
            auto_column_ = c;
            a.erase(at);
        }
        for (const std::string& opt : def.options)
            if (opt.rfind("AUTO_INCREMENT=", 0) == 0) auto_option_ = opt;
        return bare;
    }
    bool active() const { return active_; }
    // Whether the unique keys' ALTER TABLE leaves the rows in the order the
    // table had (it copies a MyISAM or Aria table's rows as they lie).
    bool KeepsOrder() const { return !active_ || in_place_; }
    // The statement that disables the plain keys of the table just made ("" for none).
    std::string Disable(const std::string& table) const {
        return has_plain_ ? "ALTER TABLE " + table + " DISABLE KEYS" : std::string();
    }
    // Whether rows of `duplicates` under `session` need the unique keys in place.
    bool NeedsUnique(catalogue::DuplicateRule duplicates,
                     const catalogue::DumpSession& session) const {
        if (unique_.empty() && !auto_column_) return false;
        if (duplicates != catalogue::DuplicateRule::kFail) return true;
        if (!auto_column_) return false;
        const auto& modes = session.store_modes;
        return !modes ||
               std::find(modes->begin(), modes->end(), "NO_AUTO_VALUE_ON_ZERO") == modes->end();
    }
    // The unique keys' ALTER TABLE, once ("" when they are in place).
    std::string TakeUnique(const std::string& table) {
        if (unique_.empty() && !auto_column_) return {};
        std::string s = "ALTER TABLE " + table;
        const char* sep = " ";
        for (const std::string& k : unique_) s += sep + ("ADD " + k), sep = ", ";
        if (auto_column_) s += sep + ("MODIFY " + auto_column_->Sql());
        if (!auto_option_.empty()) s += ", " + auto_option_;
        unique_.clear();
        auto_column_.reset();
        return s;
    }
    // The plain keys' ALTER TABLE, once ("" for none).
    std::string TakePlain(const std::string& table) {
        if (has_plain_) {
            has_plain_ = false;
            return "ALTER TABLE " + table + " ENABLE KEYS";
        }
        if (plain_.empty()) return {};
        std::string s = "ALTER TABLE " + table;
        const char* sep = " ";
        for (const std::string& k : plain_) s += sep + ("ADD " + k), sep = ", ";
        plain_.clear();
        return s;
    }

  private:
    static bool IsUnique(const std::string& key) {
        return key.rfind("PRIMARY KEY", 0) == 0 || key.rfind("UNIQUE KEY", 0) == 0;
    }
    // Keys written apart from their columns, none with a text of the file's
    // character set (a plain key's ALTER may run on another connection), and
    // an AUTO_INCREMENT column that a unique key starts with.
    static bool Splittable(const catalogue::TableDef& def) {
        if (def.keys.empty()) return false;
        for (const std::string& k : def.keys)
            if (k.find(" COMMENT ") != std::string::npos) return false;
        for (const catalogue::ColumnDef& c : def.columns)
            for (const std::string& a : c.attributes) {
                if (a == "PRIMARY KEY" || a == "UNIQUE KEY") return false;
                if (a != "AUTO_INCREMENT") continue;
                bool led = false;
                for (const std::string& k : def.keys)
                    if (IsUnique(k) &&
                        k.find("(" + catalogue::SqlIdent(c.name)) != std::string::npos)
                        led = true;
                if (!led) return false;
            }
        return true;
    }

    bool active_ = false;
    bool in_place_ = false;   // the plain keys are made with the table, disabled
    bool has_plain_ = false;  // ... and wait for their ENABLE KEYS
    std::vector<std::string> unique_, plain_;
    std::optional<catalogue::ColumnDef> auto_column_;
    std::string auto_option_;
};

// The turn of one dump's unique keys, given back however the ALTER ends.
class HeldTurn {
  public:
    HeldTurn(UniqueKeysTurn* turn, std::string_view table, const run::CancelToken& stop)
        : turn_(turn), table_(table) {
        if (turn_ && !turn_->Take(table_, stop)) throw Stopped{};
    }
    ~HeldTurn() {
        if (turn_) turn_->Give(table_);
    }
    HeldTurn(const HeldTurn&) = delete;
    HeldTurn& operator=(const HeldTurn&) = delete;

  private:
    UniqueKeysTurn* turn_;
    std::string table_;
};

bool IsMariaDb(catalogue::Connection& db) {
    auto q = db.Open("SELECT VERSION() AS v");
    return q.Next() && q.Str("v").find("MariaDB") != std::string::npos;
}

// A downloaded dump: read as data; every statement the server runs is ours.
run::Outcome LoadDump(const LoadArgs& a, LoadCounts& r, run::Report& out,
                      const run::CancelToken& cancel) {
    catalogue::Connection& db = a.db;
    const LoadOptions& o = a.options;
    run::Outcome outcome;
    const std::string shown = o.name.empty() ? platform::ExtractFileName(a.path) : o.name;
    auto report = [&](const std::string& message) {
        ++r.failed;
        r.stopped = true;
        if (outcome.message.empty()) outcome.message = message;
        out.Line(message, true);
    };
    int last_percent = -1;
    uint64_t line = 0;
    try {
        std::string database = db.settings().database;
        if (database.empty()) database = db.CurrentDatabase();
        const std::string table = catalogue::SqlTable(database, o.dump_table);
        catalogue::FileSource src(a.path);
        catalogue::DumpReaderOptions read_as;  // as the server the rows go to reads
        read_as.server_version = db.ServerVersion();
        read_as.mariadb = IsMariaDb(db);
        catalogue::DumpReader reader(src, o.dump_table, read_as);
        LoadSession session(db);
        DumpSupply supply(reader, out, cancel, last_percent);
        const std::string own_charset = db.CharacterSet();
        LateKeys late;
        // Our statements with texts of the file's character set (`charset`:
        // its statement, where the file had it).
        auto exec_in_file_charset = [&](const std::string& charset, const std::string& sql) {
            db.Exec(charset);
            db.Exec(sql);
            db.Exec("SET NAMES " + own_charset);
        };
        // `charset`: the file's character set where the keys were due.
        auto add_unique = [&](const std::string& charset) {
            const std::string sql = late.TakeUnique(table);
            if (sql.empty()) return;
            const HeldTurn turn(o.unique_keys_turn, o.dump_table, cancel);
            exec_in_file_charset(charset, sql);
        };
        auto add_plain = [&](bool enable_keys) {
            std::string sql = late.TakePlain(table);
            if (sql.empty() && enable_keys && !late.active())
                sql = "ALTER TABLE " + table + " ENABLE KEYS";
            if (sql.empty()) return;
            if (o.deferred_keys)
                o.deferred_keys->push_back(sql);
            else
                db.Exec(sql);
        };
        // The file's ENABLE KEYS, held until what follows it is more than
        // session settings: at the file's end the rows are all in before the
        // keys come (rows_in), and rows that follow get the keys first.
        bool keys_due = false;
        std::string keys_charset;
        auto add_keys_due = [&] {
            if (!keys_due) return;
            keys_due = false;
            add_unique(keys_charset);
            add_plain(true);
        };
        auto rows_in = [&] {
            if (!o.rows_in) return;
            run::Outcome given = o.rows_in();
            if (!given.done()) throw EndedByCaller{std::move(given)};
        };
        for (;;) {
            if (cancel.Cancelled()) throw Stopped{};
            const DumpEvent e = reader.Next();
            line = reader.line();
            if (e == DumpEvent::kEnd) {
                const bool keeps_order = late.KeepsOrder();
                if (keeps_order) rows_in();
                if (keys_due) {
                    add_keys_due();
                } else {
                    add_unique(reader.session().CharsetSql());
                    add_plain(false);
                }
                if (!keeps_order) rows_in();
                break;
            }
            if (e != DumpEvent::kSession) add_keys_due();
            ++r.executed;
            switch (e) {
                case DumpEvent::kDropTable:
                    db.Exec("DROP TABLE IF EXISTS " + table);
                    break;
                case DumpEvent::kCreateTable: {
                    session.Apply(reader.session());
                    catalogue::TableDef def = reader.table();
                    for (const catalogue::ColumnDef& c : o.added_columns)
                        if (!def.Column(c.name)) def.columns.push_back(c);
                    FitToServer(def, read_as.mariadb);
                    exec_in_file_charset(reader.session().CharsetSql(),
                                         late.Split(def).Sql(database));
                    if (const std::string off = late.Disable(table); !off.empty()) db.Exec(off);
                    break;
                }
                case DumpEvent::kDisableKeys:
                    if (!late.active()) db.Exec("ALTER TABLE " + table + " DISABLE KEYS");
                    break;
                case DumpEvent::kEnableKeys:
                    keys_due = true;
                    keys_charset = reader.session().CharsetSql();
                    break;
                case DumpEvent::kRows: {
                    session.Apply(reader.session());
                    if (late.NeedsUnique(reader.rows().duplicates, reader.session()))
                        add_unique(reader.session().CharsetSql());
                    catalogue::LoadRows(db, reader.LoadTable(database), supply);
                    break;
                }
                case DumpEvent::kSession:
                case DumpEvent::kEnd:
                    break;
            }
            const int percent = reader.Percent();
            if (percent != last_percent) out.Progress(last_percent = percent);
        }
    } catch (const Stopped&) {
        outcome.kind = Kind::kCancelled;
        r.stopped = true;
    } catch (const EndedByCaller& e) {
        outcome = e.outcome;
    } catch (const catalogue::DumpRefused& e) {
        const bool cut = e.why() == DumpRefusal::kCutShort;
        report(o.texts[cut ? ImportText::kCutShort : ImportText::kRefusedStatement] + " " + shown +
               (cut ? "" : ", " + std::to_string(e.line())) + ": " + RefusalText(o.texts, e));
    } catch (const catalogue::DbError& e) {
        report(StatementFailureText(e.what(), r.executed, line));
    } catch (const std::exception& e) {
        report(e.what());
    }
    if (!r.stopped && last_percent != 100) out.Progress(100);
    if (outcome.kind != Kind::kCancelled && (r.failed || r.stopped)) outcome.kind = Kind::kFailed;
    return outcome;
}

// Our own script: its statements replayed one by one (catalogue/script.h).
run::Outcome LoadScript(const LoadArgs& a, LoadCounts& r, run::Report& out,
                        const run::CancelToken& cancel) {
    catalogue::Connection& db = a.db;
    const LoadOptions& o = a.options;
    run::Outcome outcome;
    auto report = [&](const std::string& message) {
        if (outcome.message.empty()) outcome.message = message;
        out.Line(message, true);
    };
    auto fail = [&](const std::string& message) {
        ++r.failed;
        if (r.failed <= static_cast<uint64_t>(o.max_reported)) report(message);
    };
    int last_percent = -1;
    try {
        uint64_t max_packet = 0;
        {
            auto q = db.Open("select @@max_allowed_packet as p");
            if (q.Next()) max_packet = static_cast<uint64_t>(q.Int("p"));
        }
        PatchedFileSource src(a.path, o.patch_header, max_packet);
        catalogue::ScriptOptions so;
        so.on_error =
            o.stop_on_error ? catalogue::OnScriptError::kStop : catalogue::OnScriptError::kContinue;
        so.cancel = &cancel;
        so.gate = o.gate;
        so.passed = [&src](uint64_t end) { src.StatementDone(end); };
        so.before = o.before;
        so.progress = [&](int percent) {
            last_percent = percent;
            out.Progress(percent);
        };
        so.error = [&](const catalogue::ScriptError& e) {
            if (e.code == 0) {
                // The script itself ends inside a quote or a comment.
                ++r.failed;
                report(e.message);
                return;
            }
            fail(StatementFailureText(e.message, e.statement, e.line));
        };
        catalogue::ScriptCounts counts;
        const run::Outcome replay = catalogue::RunScript(db, src, so, &counts);
        r.executed = counts.executed;
        // (An unfinished last statement ends the script: the replay was not stopped.)
        r.stopped = counts.stopped && !counts.unfinished;
        if (counts.gated) {
            if (replay.failed()) fail(replay.message);
            outcome.kind = replay.kind;
        } else if (replay.cancelled()) {
            outcome.kind = Kind::kCancelled;
        }
    } catch (const std::exception& e) {
        ++r.failed;
        r.stopped = true;
        report(e.what());
    }
    if (r.failed > static_cast<uint64_t>(o.max_reported))
        report(MoreErrorsLine(o.texts, r.failed - static_cast<uint64_t>(o.max_reported)));
    if (!r.stopped && last_percent != 100) out.Progress(100);
    if (outcome.kind != Kind::kCancelled && (r.failed || r.stopped)) outcome.kind = Kind::kFailed;
    return outcome;
}

}  // namespace

void FitToServer(catalogue::TableDef& def, bool mariadb) {
    if (mariadb || !platform::EqualsNoCase(def.engine, "Aria")) return;
    def.engine = "MyISAM";
    std::vector<std::string> kept;
    for (const std::string& option : def.options) {
        const std::string lower = platform::AsciiLower(option);
        if (lower.rfind("page_checksum=", 0) == 0 || lower.rfind("transactional=", 0) == 0 ||
            lower == "row_format=page")
            continue;
        kept.push_back(option);
    }
    def.options = std::move(kept);
}

UniqueKeysTurn::UniqueKeysTurn(std::string leader) : leader_(std::move(leader)) {
    if (leader_.empty()) leader_over_ = true;
}

bool UniqueKeysTurn::IsLeader(std::string_view table) const {
    return !leader_.empty() && platform::EqualsNoCase(table, leader_);
}

void UniqueKeysTurn::Progress(std::string_view table, int percent) {
    if (!IsLeader(table)) return;
    std::lock_guard<std::mutex> lock(m_);
    leader_percent_ = percent;
}

bool UniqueKeysTurn::Take(std::string_view table, const run::CancelToken& stop) {
    const bool leader = IsLeader(table);
    std::unique_lock<std::mutex> lock(m_);
    // (The token tells nobody: it is looked at now and then.)
    while (!stop.Cancelled()) {
        if (!held_ && (leader || leader_over_ || leader_percent_ < kLeaderSoon)) {
            held_ = true;
            return true;
        }
        cv_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return false;
}

void UniqueKeysTurn::Give(std::string_view table) {
    {
        std::lock_guard<std::mutex> lock(m_);
        held_ = false;
        if (IsLeader(table)) leader_over_ = true;
    }
    cv_.notify_all();
}

void UniqueKeysTurn::Over(std::string_view table) {
    if (!IsLeader(table)) return;
    {
        std::lock_guard<std::mutex> lock(m_);
        leader_over_ = true;
    }
    cv_.notify_all();
}

run::Outcome RunLoad(const LoadArgs& args, run::Report& report, const run::CancelToken& cancel) {
    LoadCounts counts;
    LoadCounts& c = args.counts ? *args.counts : counts;
    c = {};
    return args.options.dump_table.empty() ? LoadScript(args, c, report, cancel)
                                           : LoadDump(args, c, report, cancel);
}

}  // namespace plug::import
