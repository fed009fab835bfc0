#include "plug/import/import_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "plug/alias/dump.h"
#include "plug/alias/prepare.h"
#include "plug/catalogue/sql_escape.h"
#include "plug/catalogue/statement_reader.h"
#include "plug/config/settings.h"
#include "plug/import/catalogue_facts.h"
#include "plug/import/conversion.h"
#include "plug/import/dump_check.h"
#include "plug/import/load_plan.h"
#include "plug/import/loader.h"
#include "plug/import/log_sequence.h"
#include "plug/import/new_books.h"
#include "plug/run/errors.h"

namespace plug::import {

using Text = ImportText;

// Work a worker thread hands to the calling thread, run there in order: posted
// to the dialogs' thread (Ui::Post, this mailbox its owner) and run
// whenever the run gives the window its turn or waits for its workers (and
// by the dialog's own message loop, which runs posted work as it comes).
class Mailbox {
  public:
    // Made on the calling thread, which owns the dialogs.
    Mailbox() : ui_(platform::ui::CurrentUi()) {}
    ~Mailbox() { ui_.DropPosted(this); }
    void Post(std::function<void()> work) { ui_.Post(std::move(work), this); }
    // Runs what has arrived; waits up to `ms` when nothing has.
    void RunArrived(int ms) {
        if (ms > 0 && !ui_.HasPosted()) ui_.WaitForWork(ms);
        ui_.RunPosted();
    }

  private:
    platform::ui::Ui& ui_;
};

std::string ShowServerDate(const std::string& text) {
    int y, mo, d, h = 0, mi = 0, s = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) < 3) return text;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, mo, y);
    std::string out = buf;
    if (h || mi || s) {
        std::snprintf(buf, sizeof buf, " %d:%02d:%02d", h, mi, s);
        out += buf;
    }
    return out;
}

ImportRun::ImportRun(catalogue::Connection& db, std::string library, std::string ini_name,
                     ImportTexts texts, ImportReport& report, const run::CancelToken& cancel)
    : db_(db),
      library_(std::move(library)),
      ini_name_(std::move(ini_name)),
      texts_(std::move(texts)),
      report_(report),
      cancel_(cancel),
      mail_(std::make_unique<Mailbox>()),
      relay_(report, *mail_),
      stage_(texts_) {}

ImportRun::~ImportRun() = default;

void ImportRun::Relay::Pump() {
    mail_.RunArrived(0);
    out_.Pump();
}

void ImportRun::ReadSettings() {
    try {
        stage_.ReadSettings(platform::IniFile(ini_name_));
    } catch (const std::exception& e) {
        report_.Line(e.what(), true);
    }
}

void ImportRun::ReadServerFileDate() { stage_.ReadServerFileDate(relay_, cancel_); }

void ImportRun::ReadCatalogueFacts() {
    report_.CatalogueDate(texts_[Text::kAskingLastArrival]);
    report_.Pump();
    const CatalogueFacts facts = import::ReadCatalogueFacts(db_, library_, ini_name_);
    if (!facts.newest_date.empty()) {
        summary_.previous_date = ShowServerDate(facts.newest_date);
        report_.CatalogueDate(texts_[Text::kLastArrival] + ": " + summary_.previous_date);
    } else {
        report_.CatalogueDate(texts_[Text::kNoLastArrival]);
        summary_.previous_date = texts_[Text::kDateUnknown];
    }
    summary_.previous_last_id = facts.previous_last_id;
}

namespace {

// The server refused a connection for a limit of its own or of the account's
// (ER_CON_COUNT_ERROR, ER_TOO_MANY_USER_CONNECTIONS, ER_USER_LIMIT_REACHED):
// the run makes do with those it has.
bool ConnectionLimit(const catalogue::DbError& e) {
    return e.code() == 1040 || e.code() == 1203 || e.code() == 1226;
}

// Up to `wanted` connections like `settings`, as many as the server grants.
std::vector<std::unique_ptr<catalogue::Connection>> OpenGranted(
    const catalogue::ConnectionSettings& settings, int wanted) {
    std::vector<std::unique_ptr<catalogue::Connection>> open;
    for (int k = 0; k < wanted; ++k) {
        auto conn = std::make_unique<catalogue::Connection>(settings);
        try {
            conn->Open();
        } catch (const catalogue::DbError& e) {
            if (!ConnectionLimit(e)) throw;
            break;
        }
        open.push_back(std::move(conn));
    }
    return open;
}

// The server's limit for a lock name, in characters; our names are measured
// in bytes, of which there are never fewer.
constexpr size_t kLockNameLimit = 64;
constexpr std::string_view kLockPrefix = "shelvana.import.";

// 64-bit FNV-1a: a hash every machine computes alike.
uint64_t StableHash(std::string_view bytes) {
    uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// The words and quoted names of a statement, lower-cased: the tables it may name.
std::set<std::string> NamedWords(std::string_view sql) {
    const std::vector<std::string> words = StatementWords(sql);
    return {words.begin(), words.end()};
}

}  // namespace

std::string ImportLockName(std::string_view library) {
    const std::string name = platform::ToLower(library);
    if (kLockPrefix.size() + name.size() <= kLockNameLimit) return std::string(kLockPrefix) + name;
    std::string out(kLockPrefix);
    const uint64_t h = StableHash(name);
    for (int shift = 60; shift >= 0; shift -= 4) out += "0123456789abcdef"[(h >> shift) & 0xf];
    return out;
}

run::Outcome ImportRun::Run(bool download) {
    loading_started_ = false;
    bool fetched = !download;  // the downloads and the unpacking are over, and succeeded
    // Held from the first step to the last, whatever ends the run.
    struct Release {
        ImportRun& run;
        ~Release() { run.ReleaseLock(); }
    } release{*this};
    // The connections beside db_ the loading works on (closed before a
    // failed run's clean-up, which may have to open db_ anew).
    std::vector<std::unique_ptr<catalogue::Connection>> granted;
    run::Outcome o;
    try {
        bool held = false;
        try {
            held = TakeLock(0);
        } catch (const std::exception& e) {
            // The server is gone before the run began: it fails as the loading would.
            report_.Line(e.what(), true);
            report_.Line(texts_[Text::kImportFailed], true);
            return run::Outcome::Failed(e.what());
        }
        // Another import of the library is at work: nothing of it is ours to touch.
        if (!held) return Refuse(kNow, texts_[Text::kImportRunning]);
        summary_.books_before = CountBooksOrZero(db_, library_);
        const ImportSettings& s = stage_.settings();
        // The loading's log follows the stage's; a failure that ends the run
        // before the loading tells nothing of it.
        LogSequence log(report_, false);
        log_ = &log;
        struct Unset {
            LogSequence*& log;
            ~Unset() { log = nullptr; }
        } unset{log_};
        std::vector<size_t> blocks;
        for (size_t i = 0; i < s.table_files.size(); ++i) blocks.push_back(log.Add());
        end_block_ = log.Add();
        blocks_ = &blocks;

        const LoadingPlan plan = PlanLoading(download);
        // (A plan refused has no workers: the downloads still run, then it tells.)
        const std::vector<WorkerPlan> workers =
            plan.refused.empty() ? PrepareWorkers(plan, granted) : std::vector<WorkerPlan>{};
        Pipeline pipeline(plan.list.size(), plan.producer, workers.size());
        // Our scripts are in place, and so is every dump of a run without
        // downloads; the downloaded ones come as they are unpacked.
        for (size_t i = 0; i < plan.list.size(); ++i)
            if (!download || s.packed_files[i].empty()) pipeline.Place(i, plan.list[i]);
        std::vector<std::thread> threads;
        for (const WorkerPlan& w : workers) {
            catalogue::Connection& conn = w.connection == 0 ? db_ : *granted[w.connection - 1];
            threads.emplace_back([&, w] { RunWorker(pipeline, w, conn, plan.list); });
        }
        try {
            Fetch(pipeline, download);
        } catch (...) {
            pipeline.Stop();
            AwaitWorkers(pipeline, threads);
            throw;
        }
        const std::optional<Stage> ending = pipeline.Ending();
        if (ending == Stage::kDownload || ending == Stage::kUnpack) {
            // The loading never shows: the run ended in the stage before it.
            log.Drop();
            AwaitWorkers(pipeline, threads);
            granted.clear();
            if (stage_.unpack_failed())
                stage_.PlaceUnpacked(relay_);
            else
                stage_.DropUnpacked();
            if (loading_started_) DropNewCatalogue(false);
            return pipeline.Result();
        }
        fetched = true;
        report_.Cancellable(false);
        report_.ShowFileBar(true);
        log.Open();
        AwaitWorkers(pipeline, threads);
        granted.clear();
        // The files the loader read take their places now.
        if (download) stage_.PlaceUnpacked(relay_);
        if (!plan.refused.empty()) {
            o = Refuse(kNow, plan.refused);
        } else {
            log.CloseAll();
            o = pipeline.Result();
            if (o.done()) {
                report_.Progress(100);
                report_.FileProgress(100);
                report_.Line(texts_[Text::kLoadDone], true);
                summary_.last_id = LastBookId(db_, library_, "svbook" + std::string(kNewSuffix));
            }
        }
        log.CloseAll();
        report_.Status("", ImportReport::Tone::kPlain);
        if (o.done()) return Complete();
        if (o.failed()) report_.Line(texts_[Text::kImportFailed], true);
        if (o.cancelled()) o = run::Outcome::Failed(texts_[Text::kImportFailed]);
    } catch (const std::exception& e) {
        report_.Line(texts_[Text::kUpdateFailed] + " " + e.what(), true);
        o = run::Outcome::Failed(e.what());
    }
    // Nothing of a run that did not succeed replaces the catalogue in place.
    granted.clear();
    if (loading_started_) DropNewCatalogue(fetched);
    return o;
}

std::vector<WorkerPlan> ImportRun::PrepareWorkers(
    const LoadingPlan& plan, std::vector<std::unique_ptr<catalogue::Connection>>& granted) {
    const ImportSettings& s = stage_.settings();
    // The dump tables' rows, before any load replaces them.
    rows_before_.clear();
    for (size_t i = 0; i < plan.list.size(); ++i)
        if (!s.packed_files[i].empty())
            if (const auto rows = CountRows(db_, library_, DumpTableName(s.table_files[i])))
                rows_before_[i] = *rows;
    // The loader's rows stream by LOAD DATA LOCAL where the server allows it
    // (the connection serves nothing but our own stream).
    catalogue::ConnectionSettings loading_settings = db_.settings();
    loading_settings.local_infile = true;
    loading_settings.multi_statements = false;
    granted = OpenGranted(loading_settings, 1 + kKeyBuilders + kSideLoaders + kConversionStrands);
    loading_started_ = true;
    side_loaders_.clear();
    strands_.clear();
    for (size_t k = 1 + kKeyBuilders; k < granted.size(); ++k)
        (side_loaders_.size() < kSideLoaders ? side_loaders_ : strands_)
            .push_back(granted[k].get());
    return PlanWorkers(granted.size());
}

void ImportRun::Fetch(Pipeline& p, bool download) {
    run::Outcome fetched;
    if (download) {
        DownloadArgs args;
        args.ready = [&](size_t entry, const std::string& unpacked) { p.Place(entry, unpacked); };
        fetched = stage_.Run(args, relay_, cancel_);
        if (fetched.done()) report_.Status("", ImportReport::Tone::kPlain);
    } else {
        stage_.StartLoadOnly();
    }
    p.End(stage_.unpack_failed() ? Stage::kUnpack : Stage::kDownload, fetched);
    p.FetchOver();
}

run::Outcome ImportRun::Complete() {
    const auto last = platform::ParseInteger(summary_.previous_last_id);
    if (!last) throw std::runtime_error("PrevBookId: " + summary_.previous_last_id);
    SelectNewBooks(*last);
    // The whole new catalogue, the new-book list included, replaces the old one at once.
    SwapInNewCatalogue(db_, library_, hooks.before);
    FinishAfterSwap();
    ReportSummary();
    return run::Outcome::Done();
}

ImportRun::LoadingPlan ImportRun::PlanLoading(bool download) {
    const ImportSettings& s = stage_.settings();
    LoadingPlan plan;
    try {
        plan.list = LoadList({s.sql_folder, PluginFolder(platform::IniFile(ini_name_)),
                              s.table_files, s.packed_files},
                             texts_);
    } catch (const std::exception& e) {
        plan.refused = e.what();
        return plan;
    }
    for (size_t i = 0; i < plan.list.size() && plan.refused.empty(); ++i) {
        if (download && !s.packed_files[i].empty()) continue;  // it comes with the downloads
        const std::string& f = plan.list[i];
        if (!platform::FileExists(f))
            plan.refused = texts_[Text::kMissingFile] + " " + f;
        else if (std::filesystem::file_size(platform::ToPath(f)) == 0)
            plan.refused = texts_[Text::kEmptyDump];
    }
    for (size_t i = 0; i < plan.list.size(); ++i) {
        if (s.packed_files[i].empty()) continue;
        plan.producer[platform::AsciiLower(DumpTableName(s.table_files[i]))] = i;
        if (platform::ExtractFileName(plan.list[i]).find(alias::kAliasDumpTable) !=
            std::string::npos)
            plan.producer[std::string(kNewAliasTable)] = i;
    }
    return plan;
}

void ImportRun::RunWorker(Pipeline& p, const WorkerPlan& plan, catalogue::Connection& conn,
                          const std::vector<std::string>& list) {
    for (const Stage stage : plan.stages) {
        const run::Outcome o = RunStage(p, stage, conn, list);
        p.End(stage, o);
        if (!o.done()) break;
    }
    p.WorkerDone();
}

run::Outcome ImportRun::RunStage(Pipeline& p, Stage stage, catalogue::Connection& conn,
                                 const std::vector<std::string>& list) {
    try {
        switch (stage) {
            case Stage::kPrepare:
                return PrepareCatalogue(p, conn);
            case Stage::kLoad:
                return LoadDumps(p, conn, list);
            case Stage::kConvert:
                return Convert(p, conn, list);
            case Stage::kBuildKeys:
                return BuildKeys(p, conn);
            case Stage::kDownload:
            case Stage::kUnpack:
                break;  // the calling thread's
        }
        return run::Outcome::Done();
    } catch (const std::exception& e) {
        Say(kEndBlock, e.what(), true);
        return run::Outcome::Failed(e.what());
    }
}

void ImportRun::AwaitWorkers(Pipeline& p, std::vector<std::thread>& threads) {
    while (!threads.empty() && !p.WorkersDone()) {
        report_.Pump();
        mail_->RunArrived(10);
    }
    for (auto& t : threads) t.join();
    threads.clear();
    mail_->RunArrived(0);
}

run::Outcome ImportRun::Refuse(size_t where, const std::string& message) {
    if (where == kNow)
        report_.Line(message, true);
    else
        Say(where, message, true);
    return run::Outcome::Failed(message);
}

bool ImportRun::TakeLock(int seconds) {
    auto q = db_.Open("SELECT GET_LOCK(" + catalogue::SqlString(db_, ImportLockName(library_)) +
                      ", " + std::to_string(seconds) + ")");
    // 1: ours; 0: another session's; NULL: the server failed to tell.
    const std::optional<std::string_view> got = q.Next() ? q.Get(size_t{0}) : std::nullopt;
    if (!got) throw std::runtime_error("GET_LOCK: no answer");
    lock_held_ = *got == "1";
    return lock_held_;
}

void ImportRun::ReleaseLock() {
    if (!lock_held_) return;
    lock_held_ = false;
    try {
        db_.Exec("DO RELEASE_LOCK(" + catalogue::SqlString(db_, ImportLockName(library_)) + ")");
    } catch (const std::exception&) {
        // The link is gone, and the lock with its session.
    }
}

void ImportRun::FinishAfterSwap() {
    // The new catalogue is in place: what is left to do cannot undo that, and
    // what it leaves undone (old tables, the news ids) the next run makes good.
    try {
        if (summary_.last_id != summary_.previous_last_id && !summary_.last_id.empty()) {
            platform::IniFile ini(ini_name_);
            settings::WriteNewsBookIds(ini, summary_.last_id, summary_.previous_last_id);
        }
        DropOldCatalogue(db_, library_, hooks.before);
        summary_.books_after = CountBooks(db_, library_);
    } catch (const std::exception& e) {
        report_.Line(texts_[Text::kAfterSwapFailed] + " " + e.what(), true);
    }
}

void ImportRun::DropNewCatalogue(bool say) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (attempt > 0 || !db_.IsOpen()) {
                // A lost link is made anew once. Its session took the lock
                // with it: when another import has taken it since, the
                // tables beside the catalogue may be that one's, and ours
                // are left to it (it drops them first). The lost session
                // may take a moment to end on the server.
                lock_held_ = false;
                db_.Reopen();
                if (!TakeLock(5)) break;
            }
            DropLeftovers(db_, library_);
            break;
        } catch (const std::exception&) {
            // The server is gone: the next run drops them first.
        }
    }
    if (say) report_.Line(texts_[Text::kCatalogueKept], true);
}

void ImportRun::Post(std::function<void()> work) { mail_->Post(std::move(work)); }

void ImportRun::Say(size_t entry, const std::string& text, bool stamp) {
    Post([this, entry, text, stamp] {
        if (log_) log_->Line(entry == kEndBlock ? end_block_ : (*blocks_)[entry], text, stamp);
    });
}

void ImportRun::Discard(size_t entry) {
    Post([this, entry] {
        if (log_) log_->Discard((*blocks_)[entry]);
    });
}

void ImportRun::SayOk(size_t entry) {
    Post([this, entry] {
        stage_.Step(relay_);
        if (!log_) return;
        log_->Append((*blocks_)[entry], texts_[Text::kOk]);
        log_->Close((*blocks_)[entry]);
    });
}

LoadOptions ImportRun::Options() const {
    LoadOptions o;
    o.texts = texts_;
    return o;
}

class ImportRun::EntryReport : public run::Report {
  public:
    EntryReport(ImportRun& run, size_t entry, bool progress = false)
        : run_(run), entry_(entry), progress_(progress) {}
    // The load's progress goes to `turn` too, as the progress of `table`'s load.
    void Tell(UniqueKeysTurn* turn, std::string table) {
        turn_ = turn;
        table_ = std::move(table);
    }
    void Line(const std::string& text, bool stamp) override { run_.Say(entry_, text, stamp); }
    void Progress(int percent) override {
        if (turn_) turn_->Progress(table_, percent);
        if (progress_) run_.Post([r = &run_.report_, percent] { r->FileProgress(percent); });
    }

  private:
    ImportRun& run_;
    size_t entry_;
    bool progress_;
    UniqueKeysTurn* turn_ = nullptr;
    std::string table_;
};

run::Outcome ImportRun::LoadDumps(Pipeline& p, catalogue::Connection& conn,
                                  const std::vector<std::string>& list) {
    if (!p.AwaitLeftovers()) return run::Outcome::Cancelled();
    const ImportSettings& s = stage_.settings();
    // The run ends as the first entry, in the list's order, that did not
    // load, as when one loader took them one after the other: an entry that
    // did not load is the stage's outcome unless an earlier one, still
    // loading, does not load either; the entries after it are not taken, and
    // those already taken go unsaid, whatever they did.
    std::mutex m;
    UniqueKeysTurn unique_keys_turn{std::string(kBookDumpTable)};
    size_t next = 0;                 // the next entry to take
    size_t first_failed = SIZE_MAX;  // the first entry that did not load
    run::Outcome failure;
    std::vector<size_t> taken;
    auto take = [&](catalogue::Connection& on, bool progress) {
        for (;;) {
            size_t entry;
            {
                std::lock_guard<std::mutex> lock(m);
                while (next < list.size() && s.packed_files[next].empty())
                    ++next;  // our scripts: the conversion's
                if (next == list.size() || next > first_failed) return;
                entry = next++;
                taken.push_back(entry);
            }
            run::Outcome o;
            try {
                o = LoadEntry(p, on, list, entry, progress,
                              side_loaders_.empty() ? nullptr : &unique_keys_turn);
            } catch (const std::exception& e) {
                Say(kEndBlock, e.what(), true);
                o = run::Outcome::Failed(e.what());
            }
            if (o.done()) continue;
            std::lock_guard<std::mutex> lock(m);
            if (entry < first_failed) {
                first_failed = entry;
                failure = o;
            }
            return;
        }
    };
    std::vector<std::thread> threads;
    for (catalogue::Connection* side : side_loaders_)
        threads.emplace_back([&, side] { take(*side, false); });
    take(conn, true);
    for (auto& t : threads) t.join();
    if (first_failed != SIZE_MAX) {
        for (const size_t entry : taken)
            if (entry > first_failed) Discard(entry);
        return failure;
    }
    p.LoadsOver();
    return run::Outcome::Done();
}

run::Outcome ImportRun::LoadEntry(Pipeline& p, catalogue::Connection& conn,
                                  const std::vector<std::string>& list, size_t i, bool progress,
                                  UniqueKeysTurn* unique_keys_turn) {
    const ImportSettings& s = stage_.settings();
    const std::string dump_table = DumpTableName(s.table_files[i]);
    // However this load ends, the other loads wait for its unique keys' turn no more.
    struct TurnOver {
        UniqueKeysTurn* turn;
        const std::string& table;
        ~TurnOver() {
            if (turn) turn->Over(table);
        }
    } over{unique_keys_turn, dump_table};
    const std::optional<std::string> file = p.AwaitFile(i);
    if (!file) return run::Outcome::Cancelled();  // stopped, or it never came
    if (std::filesystem::file_size(platform::ToPath(*file)) == 0)
        return Refuse(i, texts_[Text::kEmptyDump]);
    Say(i, texts_[Text::kImporting] + " " + platform::ExtractFileName(list[i]) + " ...", true);
    LoadArgs a{conn, *file, Options()};
    LoadOptions& o = a.options;
    o.dump_table = dump_table;
    o.added_columns = ConversionAddedColumns(o.dump_table);
    o.unique_keys_turn = unique_keys_turn;
    o.name = platform::ExtractFileName(list[i]);
    if (hooks.loading) hooks.loading(o.name);
    std::vector<std::string> keys;
    const bool aliases = o.name.find(alias::kAliasDumpTable) != std::string::npos;
    // (The alias stage reads the alias table at once, and drops it.)
    if (!aliases) o.deferred_keys = &keys;
    // The online library marks rows deleted instead of removing them: a
    // table that lost half its rows comes from a broken dump. (libbook's
    // own guard, against the catalogue's books, tells first.)
    auto guard = [&]() -> run::Outcome {
        if (platform::AsciiLower(o.dump_table) == kBookDumpTable)
            if (const std::string why = CheckBookCount(conn, library_, texts_); !why.empty())
                return Refuse(kEndBlock, why);
        const auto before = rows_before_.find(i);
        if (before != rows_before_.end()) {
            const int64_t now =
                std::max<int64_t>(0, CountRows(conn, library_, o.dump_table).value_or(0));
            if (now < before->second - now)
                return Refuse(i, texts_[Text::kDumpTableShrunk] + " " + o.dump_table + ", " +
                                     std::to_string(now) + ", " + std::to_string(before->second));
        }
        return run::Outcome::Done();
    };
    // Once its rows pass the guards, the conversion may read a table while
    // its unique keys are added (the alias table's entry also gives the new
    // alias table, made after the load).
    bool guarded = false;
    if (!aliases)
        o.rows_in = [&]() -> run::Outcome {
            guarded = true;
            run::Outcome g;
            try {
                g = guard();
            } catch (const std::exception& e) {
                Say(kEndBlock, e.what(), true);
                return run::Outcome::Failed(e.what());
            }
            if (g.done()) p.RowsIn(i);
            return g;
        };
    EntryReport report(*this, i, progress);
    report.Tell(unique_keys_turn, dump_table);
    const run::Outcome r = RunLoad(a, report, p.stop());
    if (r.cancelled()) Discard(i);  // stopped by another stage's failure, told there
    if (!r.done()) return r;
    if (!guarded)
        if (const run::Outcome g = guard(); !g.done()) return g;
    if (aliases) {
        const run::Outcome aliased = LoadAliases(conn, i, list[i]);
        if (!aliased.done()) return aliased;
    }
    if (!keys.empty()) p.AddKeys(platform::AsciiLower(o.dump_table), std::move(keys));
    p.Loaded(i);
    SayOk(i);
    return run::Outcome::Done();
}

run::Outcome ImportRun::BuildKeys(Pipeline& p, catalogue::Connection& conn) {
    // A MyISAM key is sorted in memory up to this size, on disk in runs past
    // it: libbook's keys take a tenth less time with room for all of them.
    conn.Exec("SET SESSION myisam_sort_buffer_size = GREATEST(@@SESSION.myisam_sort_buffer_size, " +
              std::to_string(kKeySortBuffer) + ")");
    for (;;) {
        const std::optional<std::vector<std::string>> statements = p.TakeKeys();
        if (!statements) return run::Outcome::Cancelled();
        if (statements->empty()) return run::Outcome::Done();
        for (const auto& statement : *statements) conn.Exec(statement);
    }
}

run::Outcome ImportRun::PrepareCatalogue(Pipeline& p, catalogue::Connection& conn) {
    DropLeftovers(conn, library_, hooks.before);
    p.LeftoversDropped();
    // The new tables' plain keys are built once the conversion has filled
    // the table, while it goes on with the next.
    const NewCatalogue made = PrepareNewCatalogue(
        conn, library_, texts_, p.Produced(std::string(kNewAliasTable)), hooks.before);
    if (!made.refused.empty()) return Refuse(kEndBlock, made.refused);
    for (const auto& [table, statement] : made.add_keys) p.AddKeys(table, {statement});
    return run::Outcome::Done();
}

// A dump table the conversion reads is checked when it is first named,
// after its load: the statement waits for it.
struct ImportRun::ConversionGate {
    std::mutex m;
    std::set<std::string> checked;  // the dump tables the conversion may read now
    std::vector<std::string> reads = ConversionReads();
    bool Read(const std::string& table) const {
        return std::find(reads.begin(), reads.end(), table) != reads.end();
    }
};

run::Outcome ImportRun::Convert(Pipeline& p, catalogue::Connection& conn,
                                const std::vector<std::string>& list) {
    ConversionGate g;
    auto ready = [&](const std::string& table) { return Ready(p, conn, g, table); };
    std::optional<run::Outcome> side_by_side;
    if (!strands_.empty()) side_by_side = ConvertSideBySide(p, conn, list, g);
    if (side_by_side && !side_by_side->done()) return *side_by_side;
    if (!side_by_side) {
        const ImportSettings& s = stage_.settings();
        // The last statement of our scripts that names each dump table: after
        // it, the table's keys may be built while the conversion goes on.
        std::map<std::string, uint64_t> last_use;
        uint64_t statements = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            if (!s.packed_files[i].empty()) continue;
            catalogue::FileSource file(list[i]);
            catalogue::StatementReader reader(file);
            while (auto st = reader.Next()) {
                ++statements;
                for (const std::string& word : NamedWords(st->text))
                    if (p.Tracked(word)) last_use[word] = statements;
            }
        }
        uint64_t at = 0;  // the statement about to run
        p.ReleaseBefore(last_use, at);
        for (size_t i = 0; i < list.size(); ++i) {
            if (!s.packed_files[i].empty()) continue;
            Say(i, texts_[Text::kImporting] + " " + platform::ExtractFileName(list[i]) + " ...",
                true);
            LoadArgs a{conn, list[i], Options()};
            LoadOptions& o = a.options;
            o.stop_on_error = true;
            if (hooks.before) o.before = [this](uint64_t) { hooks.before("convert"); };
            o.gate = [&](std::string_view statement) {
                p.ReleaseBefore(last_use, ++at);
                for (const std::string& word : NamedWords(statement))
                    if (p.Produced(word) || g.Read(word))
                        if (const run::Outcome r = ready(word); !r.done()) return r;
                return run::Outcome::Done();
            };
            EntryReport report(*this, i);
            const run::Outcome r = RunLoad(a, report, p.stop());
            if (r.cancelled()) Discard(i);
            if (!r.done()) return r;
            SayOk(i);
        }
    }
    // Every dump is loaded and checked before the catalogue is used,
    // whether or not a script named it.
    for (const auto& table : g.reads) {
        const run::Outcome r = ready(table);
        if (r.failed()) return Refuse(kEndBlock, r.message);
        if (!r.done()) return r;
    }
    p.ConversionOver();
    return run::Outcome::Done();
}

run::Outcome ImportRun::Ready(Pipeline& p, catalogue::Connection& conn, ConversionGate& g,
                              const std::string& table, bool rows) {
    {
        std::lock_guard<std::mutex> lock(g.m);
        if (g.checked.count(table)) return run::Outcome::Done();
    }
    if (!(rows ? p.AwaitRowsIn(table) : p.AwaitLoaded(table))) return run::Outcome::Cancelled();
    std::string why;
    if (g.Read(table)) {
        why = CheckDumpColumns(conn, library_, texts_, table);
        // While the table's unique keys are added, the server's copy of it
        // takes its place by a rename, and for that moment the catalogue of
        // columns shows no such table: a table that seems to lack a column
        // before it is loaded is asked about again once it is.
        if (!why.empty() && rows) {
            if (!p.AwaitLoaded(table)) return run::Outcome::Cancelled();
            why = CheckDumpColumns(conn, library_, texts_, table);
        }
    }
    if (why.empty() && table == kBookDumpTable) why = CheckBookCount(conn, library_, texts_);
    if (!why.empty()) {
        if (rows && !p.AwaitLoaded(table)) return run::Outcome::Cancelled();
        return run::Outcome::Failed(std::move(why));
    }
    std::lock_guard<std::mutex> lock(g.m);
    g.checked.insert(table);
    return run::Outcome::Done();
}

std::optional<run::Outcome> ImportRun::ConvertSideBySide(Pipeline& p, catalogue::Connection& conn,
                                                         const std::vector<std::string>& list,
                                                         ConversionGate& g) {
    const ImportSettings& s = stage_.settings();
    struct Planned {
        size_t entry;
        std::string text;
        uint64_t number, line;
        StatementTables tables;
        std::vector<size_t> after;  // the earlier statements it waits for
        // The dump tables it waits to be loaded whole: those its tables were
        // made from (it reads a dump table itself once its rows are in).
        std::set<std::string> loaded;
        size_t group = SIZE_MAX;  // its temporary tables' (they live on one connection)
        bool started = false, done = false;
    };
    std::vector<Planned> plan;
    std::vector<size_t> entries;  // our scripts, in order
    for (size_t i = 0; i < list.size(); ++i) {
        if (!s.packed_files[i].empty()) continue;
        entries.push_back(i);
        catalogue::FileSource file(list[i]);
        catalogue::StatementReader reader(file);
        reader.SetBackslashEscapes(!conn.NoBackslashEscapes());
        while (auto st = reader.Next())
            plan.push_back({i, std::string(st->text), st->number, st->line, {}, {}, {}});
        if (reader.fault()) return std::nullopt;  // the serial run tells
    }
    std::set<std::string> created;
    for (const Planned& st : plan)
        if (std::string t = CreatedTable(st.text); !t.empty()) created.insert(std::move(t));
    auto is_table = [&](const std::string& word) {
        if (created.count(word) || p.Tracked(word) || g.Read(word)) return true;
        for (auto t : kCatalogueTables)
            for (auto suffix : {std::string_view(), kNewSuffix, kOldSuffix})
                if (word == std::string(t) + std::string(suffix)) return true;
        return false;
    };
    std::set<std::string> temporary;
    size_t leading = 0;  // the session statements before the first that names a table
    for (Planned& st : plan) {
        st.tables = TablesOf(st.text, is_table);
        if (!st.tables.temporary.empty()) temporary.insert(st.tables.temporary);
        if (st.tables.session) {
            if (leading != static_cast<size_t>(&st - plan.data())) return std::nullopt;
            ++leading;
        }
    }
    // Temporary tables named together live on one connection: one group.
    std::map<std::string, size_t> group_of;
    std::vector<size_t> parent;
    auto root = [&](size_t k) {
        while (parent[k] != k) k = parent[k] = parent[parent[k]];
        return k;
    };
    for (Planned& st : plan) {
        size_t first = SIZE_MAX;
        for (const std::string& t : st.tables.named) {
            if (!temporary.count(t)) continue;
            auto [it, added] = group_of.emplace(t, parent.size());
            if (added) parent.push_back(parent.size());
            if (first == SIZE_MAX)
                first = root(it->second);
            else
                parent[root(it->second)] = first;
        }
    }
    for (Planned& st : plan)
        for (const std::string& t : st.tables.named)
            if (temporary.count(t)) st.group = root(group_of.at(t));
    auto writes = [](const Planned& st, const std::string& t) {
        return std::find(st.tables.written.begin(), st.tables.written.end(), t) !=
               st.tables.written.end();
    };
    std::map<std::string, size_t> pending;  // statements yet to run that name each table
    for (size_t j = leading; j < plan.size(); ++j) {
        for (const std::string& t : plan[j].tables.named) ++pending[t];
        for (size_t i = leading; i < j; ++i)
            for (const std::string& t : plan[j].tables.named)
                if (std::find(plan[i].tables.named.begin(), plan[i].tables.named.end(), t) !=
                        plan[i].tables.named.end() &&
                    (writes(plan[i], t) || writes(plan[j], t))) {
                    plan[j].after.push_back(i);
                    break;
                }
    }
    // A statement may read a dump table while its unique keys are added
    // (their ALTER TABLE leaves the rows as they are), but what it makes of
    // them is final only once that load is over: the statements that read
    // it wait for the load (the rows may yet fail a unique key), and keep
    // off the server's key cache while the copy of the rows grows the table's
    // AUTO_INCREMENT key in it.
    std::map<std::string, std::set<std::string>> made_from;
    for (size_t j = leading; j < plan.size(); ++j) {
        std::set<std::string> from;
        for (const std::string& t : plan[j].tables.named) {
            if (p.Produced(t)) {
                from.insert(t);
                continue;
            }
            const auto made = made_from.find(t);
            if (made == made_from.end()) continue;
            from.insert(made->second.begin(), made->second.end());
            plan[j].loaded.insert(made->second.begin(), made->second.end());
        }
        for (const std::string& t : plan[j].tables.written)
            if (!p.Produced(t)) made_from[t].insert(from.begin(), from.end());
    }
    std::map<size_t, size_t> left;  // each script's statements yet to run
    for (const Planned& st : plan) ++left[st.entry];
    for (size_t k = 0; k < leading; ++k) --left[plan[k].entry];
    // A tracked table is released once no statement left names it.
    auto release = [&] {
        std::map<std::string, uint64_t> in_use;
        for (const auto& [t, n] : pending)
            if (n > 0) in_use[t] = 1;
        p.ReleaseBefore(in_use, 1);
    };
    for (const size_t i : entries)
        Say(i, texts_[Text::kImporting] + " " + platform::ExtractFileName(list[i]) + " ...", true);
    std::mutex m, hook;
    std::condition_variable cv;
    std::map<size_t, size_t> pinned;      // group: the connection its tables live on
    std::map<size_t, size_t> group_left;  // each group's statements yet to run
    for (size_t j = leading; j < plan.size(); ++j)
        if (plan[j].group != SIZE_MAX) ++group_left[plan[j].group];
    // Whether connection `k` (0: conn, then the strands) has a group with statements left.
    auto holds = [&](size_t k) {
        for (const auto& [group, on] : pinned)
            if (on == k && group_left[group] > 0) return true;
        return false;
    };
    size_t unfinished = plan.size() - leading;
    std::optional<run::Outcome> ended;  // the first statement that did not run
    {
        std::lock_guard<std::mutex> lock(m);
        release();
        for (const size_t i : entries)
            if (left[i] == 0) SayOk(i);
    }
    auto end = [&](run::Outcome o) {
        std::lock_guard<std::mutex> lock(m);
        if (!ended) ended = std::move(o);
        cv.notify_all();
    };
    auto run_one = [&](catalogue::Connection& on, const Planned& st) {
        if (hooks.before) {
            std::lock_guard<std::mutex> lock(hook);
            hooks.before("convert");
        }
        try {
            on.Exec(st.text);
            return true;
        } catch (const catalogue::DbError& e) {
            // A table read while its keys were added may yet fail its load
            // (a duplicate key): then that failure is the one that tells.
            std::vector<std::string> read;
            {
                std::lock_guard<std::mutex> lock(g.m);
                read.assign(g.checked.begin(), g.checked.end());
            }
            for (const std::string& t : read)
                if (!p.AwaitLoaded(t)) {
                    end(run::Outcome::Cancelled());
                    return false;
                }
            const std::string message = StatementFailureText(e.what(), st.number, st.line);
            Say(st.entry, message, true);
            end(run::Outcome::Failed(message));
            return false;
        }
    };
    auto work_on = [&](size_t me, catalogue::Connection& on) {
        for (size_t k = 0; k < leading; ++k)
            if (!run_one(on, plan[k])) return;
        for (;;) {
            Planned* st = nullptr;
            {
                std::unique_lock<std::mutex> lock(m);
                for (;;) {
                    if (ended || unfinished == 0) return;
                    if (p.stop().Cancelled()) {
                        if (!ended) ended = run::Outcome::Cancelled();
                        cv.notify_all();
                        return;
                    }
                    for (size_t j = leading; j < plan.size() && !st; ++j) {
                        Planned& c = plan[j];
                        if (c.started) continue;
                        if (c.group != SIZE_MAX) {
                            const auto pin = pinned.find(c.group);
                            if (pin != pinned.end() && pin->second != me) continue;
                            // A new group goes to a connection that has none
                            // left, where there is one: two on one connection
                            // run one after the other.
                            if (pin == pinned.end() && holds(me)) {
                                bool other = false;
                                for (size_t k = 0; k <= strands_.size(); ++k)
                                    other = other || (k != me && !holds(k));
                                if (other) continue;
                            }
                        }
                        // (One whose dump tables still load would hold the
                        // connection from those that could run now.)
                        bool free = true;
                        for (const size_t i : c.after) free = free && plan[i].done;
                        for (const std::string& word : c.tables.named)
                            free = free && p.RowsAreIn(word);
                        for (const std::string& word : c.loaded) free = free && p.IsLoaded(word);
                        if (free) st = &c;
                    }
                    if (st) break;
                    // (The loads tell nobody here: a short wait sees them soon.)
                    cv.wait_for(lock, std::chrono::milliseconds(10));
                }
                st->started = true;
                if (st->group != SIZE_MAX) pinned.emplace(st->group, me);
            }
            for (const std::string& word : st->tables.named)
                if (p.Produced(word) || g.Read(word))
                    if (const run::Outcome r = Ready(p, on, g, word, true); !r.done()) {
                        if (r.failed()) Say(st->entry, r.message, true);
                        end(r);
                        return;
                    }
            if (!run_one(on, *st)) return;
            std::lock_guard<std::mutex> lock(m);
            st->done = true;
            --unfinished;
            if (st->group != SIZE_MAX) --group_left[st->group];
            for (const std::string& t : st->tables.named) --pending[t];
            release();
            if (--left[st->entry] == 0) SayOk(st->entry);
            cv.notify_all();
        }
    };
    // A fault met outside a statement (a check's query on a lost link) ends
    // the conversion as a failed statement would.
    auto work = [&](size_t me, catalogue::Connection& on) {
        try {
            work_on(me, on);
        } catch (const std::exception& e) {
            Say(entries[0], e.what(), true);
            end(run::Outcome::Failed(e.what()));
        }
    };
    std::vector<std::thread> threads;
    for (size_t k = 0; k < strands_.size(); ++k)
        threads.emplace_back([&, k] { work(k + 1, *strands_[k]); });
    work(0, conn);
    for (auto& t : threads) t.join();
    if (ended) {
        if (ended->cancelled())
            for (const size_t i : entries)
                if (left[i] > 0) Discard(i);
        return *ended;
    }
    return run::Outcome::Done();
}

run::Outcome ImportRun::LoadAliases(catalogue::Connection& conn, size_t entry,
                                    const std::string& path) {
    const std::string& sql_folder = stage_.settings().sql_folder;
    const std::string dump = sql_folder + std::string(alias::kAliasDumpName);
    const std::string old = sql_folder + std::string(alias::kAliasDumpOldName);
    // A ".old" left by a run that ended before its put-back is older than the
    // dump just downloaded, which must not be lost under it.
    if (platform::FileExists(dump) && platform::FileExists(old)) platform::DeleteFileAt(old);
    struct PutBack {
        const std::string& sql_folder;
        ~PutBack() { alias::PutBackAliasDump(sql_folder); }
    } put_back{sql_folder};
    Say(entry,
        alias::PrepareAliasDump(conn, library_, sql_folder, texts_[Text::kPasses],
                                texts_[Text::kReplacements], kNewAliasTable),
        false);
    Say(entry, texts_[Text::kImporting] + " " + platform::ExtractFileName(path) + " ...", true);
    // The prepared alias dump loads to its end: no stop is asked for there.
    const run::CancelToken never;
    EntryReport report(*this, entry);
    return RunLoad({conn, dump, Options()}, report, never);
}

void ImportRun::SelectNewBooks(int64_t last_id) {
    summary_.new_books = 0;
    summary_.new_books =
        import::SelectNewBooks(db_, library_, last_id, texts_, report_, kNewSuffix).new_books;
}

void ImportRun::ReportSummary() {
    const ImportSummary& s = summary_;
    auto line = [this](const std::string& text) { report_.Line(text, false); };
    line("");
    line(texts_[Text::kPreviousUpdate] + ": " + s.previous_date);
    line(texts_[Text::kLastUpdate] + ": " + stage_.server_date());
    line("");
    line(texts_[Text::kBooksInLibrary] + ": " + std::to_string(s.books_before));
    line(texts_[Text::kNewBooksAdded] + ": " + std::to_string(s.books_after - s.books_before));
    line(texts_[Text::kAddedToNew] + ": " + std::to_string(s.new_books));
    if (!s.previous_last_id.empty() && s.previous_last_id != s.last_id) {
        const auto prev = platform::ParseInteger(s.previous_last_id);
        line(texts_[Text::kNewIdRange] + ": " +
             (prev ? std::to_string(*prev + 1) : s.previous_last_id + "+1") + "-" + s.last_id);
    }
}

}  // namespace plug::import
