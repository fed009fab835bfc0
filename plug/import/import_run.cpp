#include "plug/import/import_run.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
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
#include "plug/misc/errors.h"

namespace plug::import {

using Text = ImportText;

// Work a worker thread hands to the calling thread, run there in order.
class Mailbox {
  public:
    void Post(std::function<void()> work) {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(work));
        cv_.notify_one();
    }
    // Runs what has arrived; waits up to `ms` when nothing has.
    void RunArrived(int ms) {
        std::deque<std::function<void()>> arrived;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (queue_.empty() && ms > 0)
                cv_.wait_for(lock, std::chrono::milliseconds(ms),
                             [this] { return !queue_.empty(); });
            arrived.swap(queue_);
        }
        for (auto& work : arrived) work();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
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
      pump_(report, *mail_),
      stage_(pump_, cancel, texts_) {}

ImportRun::~ImportRun() = default;

bool ImportRun::Pump::Cancelled() {
    mail_.RunArrived(0);
    return out_.Cancelled();
}

void ImportRun::ReadSettings() {
    try {
        stage_.ReadSettings(platform::IniFile(ini_name_));
    } catch (const std::exception& e) {
        report_.Line(e.what(), true);
    }
}

void ImportRun::ReadCatalogueFacts() {
    report_.CatalogueDate(texts_[Text::kAskingLastArrival]);
    report_.Cancelled();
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

// What the loading's workers and the calling thread share.
struct ImportRun::Loading {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> files;          // each entry's file to load, "" until it is in place
    bool fetch_over = false;                 // no further file will come
    bool leftovers_dropped = false;          // the loads may start
    std::set<std::string> loaded;            // the tables loaded so far (lower-case)
    std::map<std::string, size_t> producer;  // a table, and the entry that loads it
    // Each dump table's rows before its load replaces it (those that exist):
    // a load that leaves fewer than half of them refuses the run.
    std::map<size_t, int64_t> rows_before;
    run::CancelToken stop;  // one side failed, or the downloads did not complete
    // A dump table's plain keys are built once the conversion reads it no
    // more: its deferred ENABLE KEYS, and the tables the conversion is done with.
    std::map<std::string, std::vector<std::string>> deferred_keys;
    std::set<std::string> released;
    std::set<std::string> built;   // the new tables whose plain keys wait in deferred_keys
    bool conversion_over = false;  // every table is released
    bool files_done = false;       // the loader has loaded every dump
    int loaders = 0;               // the loader and the key builders, while at work
    bool loader_done = false, converter_done = false;
    run::Outcome loader_outcome, converter_outcome;

    // Waits until `ready` holds or the loading stops; whether it holds.
    template <typename Ready>
    bool WaitFor(Ready ready) {
        std::unique_lock<std::mutex> lock(m);
        bool ok = false;  // (`ready` is asked once a wake-up: it may take what it found)
        cv.wait(lock, [&] { return (ok = ready()) || stop.Cancelled(); });
        return ok;
    }
    void Stop() {
        std::lock_guard<std::mutex> lock(m);
        stop.Cancel();
        cv.notify_all();
    }
};

namespace {

// Key builders: the largest keys (libbook's) take as long as the conversion
// after them; a second builder takes the others meanwhile.
constexpr int kKeyBuilders = 2;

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
    std::set<std::string> words;
    for (size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        if (c == '`') {
            const size_t end = sql.find('`', i + 1);
            if (end == std::string_view::npos) break;
            words.insert(platform::AsciiLower(std::string(sql.substr(i + 1, end - i - 1))));
            i = end + 1;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
            size_t end = i;
            while (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) ||
                                        sql[end] == '_' || sql[end] == '$'))
                ++end;
            words.insert(platform::AsciiLower(std::string(sql.substr(i, end - i))));
            i = end;
        } else {
            ++i;
        }
    }
    return words;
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
    run::Outcome o;
    loading_started_ = false;
    bool stage_done = !download;  // the downloads and the unpacking are over, and succeeded
    // Held from the first step to the last, whatever ends the run.
    struct Release {
        ImportRun& run;
        ~Release() { run.ReleaseLock(); }
    } release{*this};
    // The connections beside db_ the loading works on (closed before a
    // failed run's clean-up, which may have to open db_ anew).
    std::vector<std::unique_ptr<catalogue::Connection>> granted;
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
        if (!held) {
            // Another import of the library is at work: nothing of it is ours to touch.
            report_.Line(texts_[Text::kImportRunning], true);
            return run::Outcome::Failed(texts_[Text::kImportRunning]);
        }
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

        // The files to load: our scripts are in place, and so is every dump of
        // a run without downloads; the downloaded ones come as they are unpacked.
        Loading loading;
        std::string refused;  // why nothing can be loaded
        std::vector<std::string> list;
        try {
            list = LoadList({s.sql_folder, PluginFolder(platform::IniFile(ini_name_)),
                             s.table_files, s.packed_files},
                            texts_);
            for (size_t i = 0; i < list.size() && refused.empty(); ++i) {
                if (download && !s.packed_files[i].empty()) continue;
                const std::string& f = list[i];
                if (!platform::FileExists(f))
                    throw FileIoError(texts_[Text::kMissingFile] + " " + f);
                if (std::filesystem::file_size(platform::ToPath(f)) == 0)
                    refused = texts_[Text::kEmptyDump];
            }
        } catch (const std::exception& e) {
            refused = e.what();
        }
        loading.files.resize(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            if (!download || s.packed_files[i].empty()) loading.files[i] = list[i];
            if (s.packed_files[i].empty()) continue;
            loading.producer[platform::AsciiLower(DumpTableName(s.table_files[i]))] = i;
            if (platform::ExtractFileName(list[i]).find("libavtoraliase") != std::string::npos)
                loading.producer[std::string(kNewAliasTable)] = i;
        }

        std::vector<std::thread> loaders;
        std::thread converter;
        auto finish_workers = [&] {
            if (!loaders.empty() || converter.joinable()) {
                while (true) {
                    {
                        std::lock_guard<std::mutex> lock(loading.m);
                        if (loading.loader_done && loading.converter_done) break;
                    }
                    report_.Cancelled();
                    mail_->RunArrived(10);
                }
                for (auto& t : loaders) t.join();
                loaders.clear();
                converter.join();
            }
            mail_->RunArrived(0);
            granted.clear();
        };
        if (refused.empty()) {
            // The dump tables' rows, before any load replaces them.
            for (size_t i = 0; i < list.size(); ++i)
                if (!s.packed_files[i].empty())
                    if (const auto rows = CountRows(db_, library_, DumpTableName(s.table_files[i])))
                        loading.rows_before[i] = *rows;
            // One loader (two dumps at once cost the server more than they
            // gain: their keys fight over its key cache) and the key builders,
            // as far as the server grants their connections.
            // The loader's rows stream by LOAD DATA LOCAL where the server
            // allows it (the connection serves nothing but our own stream).
            catalogue::ConnectionSettings loading_settings = db_.settings();
            loading_settings.local_infile = true;
            loading_settings.multi_statements = false;
            granted = OpenGranted(loading_settings, 1 + kKeyBuilders);
            loading_started_ = true;
            if (granted.empty()) {
                loading.loaders = 1;
                converter = std::thread([&] { SequentialWork(loading, list); });
            } else {
                loading.loaders = static_cast<int>(granted.size());
                loaders.emplace_back(
                    [&] { LoaderWork(loading, list, *granted[0], granted.size() == 1); });
                for (size_t k = 1; k < granted.size(); ++k)
                    loaders.emplace_back([&, k] { KeyWork(loading, *granted[k]); });
                converter = std::thread([&] { ConverterWork(loading, list); });
            }
        }
        try {
            if (download) {
                o = stage_.DownloadDumps([&](size_t entry, const std::string& unpacked) {
                    std::lock_guard<std::mutex> lock(loading.m);
                    loading.files[entry] = unpacked;
                    loading.cv.notify_all();
                });
                if (o.done()) report_.Status("", ImportReport::Tone::kPlain);
            } else {
                stage_.StartLoadOnly();
            }
        } catch (...) {
            loading.Stop();
            finish_workers();
            throw;
        }
        {
            std::lock_guard<std::mutex> lock(loading.m);
            loading.fetch_over = true;
            loading.cv.notify_all();
        }
        if (!o.done()) {
            // The loading never shows: the run ended in the stage before it.
            log.Drop();
            loading.Stop();
            finish_workers();
            if (stage_.unpack_failed())
                stage_.PlaceUnpacked();
            else
                stage_.DropUnpacked();
            if (loading_started_) DropNewCatalogue(false);
            return o;
        }
        stage_done = true;
        report_.Cancellable(false);
        report_.ShowFileBar(true);
        log.Open();
        finish_workers();
        // The files the loader read take their places now.
        if (download) stage_.PlaceUnpacked();
        if (!refused.empty()) {
            report_.Line(refused, true);
            o = run::Outcome::Failed(refused);
        } else {
            log.CloseAll();
            // The side that failed tells why; the other one only stopped.
            const run::Outcome& a = loading.loader_outcome;
            const run::Outcome& b = loading.converter_outcome;
            o = a.failed() ? a : b.failed() ? b : !a.done() ? a : b;
            if (o.done()) {
                report_.Progress(100);
                report_.FileProgress(100);
                report_.Line(texts_[Text::kLoadDone], true);
                summary_.last_id = LastBookId(db_, library_, "svbook" + std::string(kNewSuffix));
            }
        }
        log.CloseAll();
        report_.Status("", ImportReport::Tone::kPlain);
        if (o.done()) {
            const auto last = platform::ParseInteger(summary_.previous_last_id);
            if (!last) throw std::runtime_error("PrevBookId: " + summary_.previous_last_id);
            SelectNewBooks(*last);
            // The whole new catalogue, the new-book list included, replaces the old one at once.
            SwapInNewCatalogue(db_, library_, hooks.before);
            FinishAfterSwap();
            ReportSummary();
            return run::Outcome::Done();
        }
        if (o.failed()) report_.Line(texts_[Text::kImportFailed], true);
        if (o.cancelled()) o = run::Outcome::Failed(texts_[Text::kImportFailed]);
    } catch (const std::exception& e) {
        report_.Line(texts_[Text::kUpdateFailed] + " " + e.what(), true);
        o = run::Outcome::Failed(e.what());
    }
    // Nothing of a run that did not succeed replaces the catalogue in place.
    granted.clear();
    if (loading_started_) DropNewCatalogue(stage_done);
    return o;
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
        stage_.Step();
        if (!log_) return;
        log_->Append((*blocks_)[entry], texts_[Text::kOk]);
        log_->Close((*blocks_)[entry]);
    });
}

LoadOptions ImportRun::Options(size_t entry) {
    LoadOptions o;
    o.texts = texts_;
    o.error = [this, entry](const std::string& m) { Say(entry, m, true); };
    return o;
}

run::Outcome ImportRun::WorkerOutcome(Loading& loading, const std::function<void()>& work) {
    run::Outcome outcome;
    try {
        work();
    } catch (const run::Outcome& o) {
        outcome = o;
    } catch (const std::exception& e) {
        Say(kEndBlock, e.what(), true);
        outcome = run::Outcome::Failed(e.what());
    }
    if (!outcome.done() && !outcome.cancelled()) loading.Stop();
    return outcome;
}

void ImportRun::EndLoaderSide(Loading& loading, const run::Outcome& outcome) {
    std::lock_guard<std::mutex> lock(loading.m);
    // The first failure tells; a worker that only stopped does not hide it.
    if (loading.loader_outcome.done() || (loading.loader_outcome.cancelled() && outcome.failed()))
        loading.loader_outcome = outcome;
    if (--loading.loaders == 0) loading.loader_done = true;
    loading.cv.notify_all();
}

void ImportRun::WaitForLeftovers(Loading& loading) {
    if (!loading.WaitFor([&] { return loading.leftovers_dropped; }))
        throw run::Outcome::Cancelled();
}

void ImportRun::LoaderWork(Loading& loading, const std::vector<std::string>& list,
                           catalogue::Connection& conn, bool build_keys) {
    const run::Outcome outcome = WorkerOutcome(loading, [&] {
        WaitForLeftovers(loading);
        LoadDumps(loading, list, conn);
        if (build_keys) BuildKeys(loading, conn);
    });
    EndLoaderSide(loading, outcome);
}

void ImportRun::KeyWork(Loading& loading, catalogue::Connection& conn) {
    const run::Outcome outcome = WorkerOutcome(loading, [&] {
        WaitForLeftovers(loading);
        BuildKeys(loading, conn);
    });
    EndLoaderSide(loading, outcome);
}

void ImportRun::ConverterWork(Loading& loading, const std::vector<std::string>& list) {
    const run::Outcome outcome = WorkerOutcome(loading, [&] {
        PrepareCatalogue(loading);
        Convert(loading, list);
        if (!loading.WaitFor([&] { return loading.loader_done; }) || loading.stop.Cancelled())
            throw run::Outcome::Cancelled();
    });
    std::lock_guard<std::mutex> lock(loading.m);
    loading.converter_outcome = outcome;
    loading.converter_done = true;
    loading.cv.notify_all();
}

void ImportRun::SequentialWork(Loading& loading, const std::vector<std::string>& list) {
    // The conversion waits for nothing that is not loaded by then, and the
    // keys for nothing that is not released: one connection cannot deadlock.
    const run::Outcome outcome = WorkerOutcome(loading, [&] {
        PrepareCatalogue(loading);
        LoadDumps(loading, list, db_);
        Convert(loading, list);
        BuildKeys(loading, db_);
    });
    std::lock_guard<std::mutex> lock(loading.m);
    loading.loader_outcome = outcome;  // (its side tells why it failed)
    loading.loaders = 0;
    loading.loader_done = loading.converter_done = true;
    loading.cv.notify_all();
}

void ImportRun::LoadDumps(Loading& loading, const std::vector<std::string>& list,
                          catalogue::Connection& conn) {
    const ImportSettings& s = stage_.settings();
    for (size_t i = 0; i < list.size(); ++i) {
        if (s.packed_files[i].empty()) continue;  // our scripts: the converter's
        if (!loading.WaitFor([&] { return !loading.files[i].empty() || loading.fetch_over; }))
            throw run::Outcome::Cancelled();
        std::string file;
        {
            std::lock_guard<std::mutex> lock(loading.m);
            file = loading.files[i];
        }
        if (file.empty()) throw run::Outcome::Cancelled();  // never came
        if (std::filesystem::file_size(platform::ToPath(file)) == 0) {
            Say(i, texts_[Text::kEmptyDump], true);
            throw run::Outcome::Failed(texts_[Text::kEmptyDump]);
        }
        Say(i, texts_[Text::kImporting] + " " + platform::ExtractFileName(list[i]) + " ...", true);
        LoadOptions o = Options(i);
        o.dump_table = DumpTableName(s.table_files[i]);
        o.added_columns = ConversionAddedColumns(o.dump_table);
        o.cancel = &loading.stop;
        o.progress = [this](int p) { Post([this, p] { report_.FileProgress(p); }); };
        o.name = platform::ExtractFileName(list[i]);
        if (hooks.loading) hooks.loading(o.name);
        std::vector<std::string> keys;
        const bool aliases = o.name.find("libavtoraliase") != std::string::npos;
        // (The alias stage reads the alias table at once, and drops it.)
        if (!aliases) o.deferred_keys = &keys;
        const LoadResult r = LoadScriptFile(conn, file, o);
        if (r.cancelled()) Discard(i);  // stopped by another worker's failure, told there
        if (!r.done()) throw run::Outcome(r);
        // The online library marks rows deleted instead of removing them: a
        // table that lost half its rows comes from a broken dump. (libbook's
        // own guard, against the catalogue's books, tells first.)
        if (platform::AsciiLower(o.dump_table) == "libbook") CheckBookCount(conn, library_, texts_);
        const auto before = loading.rows_before.find(i);
        if (before != loading.rows_before.end()) {
            const int64_t now =
                std::max<int64_t>(0, CountRows(conn, library_, o.dump_table).value_or(0));
            if (now < before->second - now) {
                const std::string message = texts_[Text::kDumpTableShrunk] + " " + o.dump_table +
                                            ", " + std::to_string(now) + ", " +
                                            std::to_string(before->second);
                Say(i, message, true);
                throw run::Outcome::Failed(message);
            }
        }
        if (aliases) {
            const run::Outcome a = LoadAliases(conn, i, list[i]);
            if (!a.done()) throw a;
        }
        {
            std::lock_guard<std::mutex> lock(loading.m);
            for (const auto& [table, entry] : loading.producer)
                if (entry == i) loading.loaded.insert(table);
            if (!keys.empty())
                loading.deferred_keys[platform::AsciiLower(o.dump_table)] = std::move(keys);
            loading.cv.notify_all();
        }
        SayOk(i);
    }
    std::lock_guard<std::mutex> lock(loading.m);
    loading.files_done = true;
    loading.cv.notify_all();
}

void ImportRun::BuildKeys(Loading& loading, catalogue::Connection& conn) {
    for (;;) {
        std::vector<std::string> statements;
        if (!loading.WaitFor([&] {
                for (auto& [table, pending] : loading.deferred_keys)
                    if (!pending.empty() &&
                        (loading.conversion_over || loading.released.count(table))) {
                        statements.swap(pending);
                        return true;
                    }
                return loading.conversion_over && loading.files_done;
            }))
            throw run::Outcome::Cancelled();
        if (statements.empty()) break;
        for (const auto& statement : statements) conn.Exec(statement);
    }
}

void ImportRun::PrepareCatalogue(Loading& loading) {
    DropLeftovers(db_, library_, hooks.before);
    {
        std::lock_guard<std::mutex> lock(loading.m);
        loading.leftovers_dropped = true;
        loading.cv.notify_all();
    }
    // The new tables' plain keys are built on a loader's connection once
    // the conversion has filled the table, while it goes on with the next.
    const auto add_keys = PrepareNewCatalogue(
        db_, library_, loading.producer.count(std::string(kNewAliasTable)) > 0, hooks.before);
    std::lock_guard<std::mutex> lock(loading.m);
    for (const auto& [table, statement] : add_keys) {
        loading.deferred_keys[table].push_back(statement);
        loading.built.insert(table);
    }
}

void ImportRun::Convert(Loading& loading, const std::vector<std::string>& list) {
    std::set<std::string> checked;  // the dump tables the conversion may read now
    const std::vector<std::string> reads = ConversionReads();
    // A dump table the conversion reads is checked when it is first named,
    // after its load: the statement waits for it.
    auto ready = [&](const std::string& table) {
        if (checked.count(table)) return true;
        const auto p = loading.producer.find(table);
        if (p != loading.producer.end() &&
            !loading.WaitFor([&] { return loading.loaded.count(table) > 0; }))
            return false;
        if (std::find(reads.begin(), reads.end(), table) != reads.end())
            CheckDumpColumns(db_, library_, texts_, table);
        if (table == "libbook") CheckBookCount(db_, library_, texts_);
        checked.insert(table);
        return true;
    };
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
                if (loading.producer.count(word) || loading.built.count(word))
                    last_use[word] = statements;
        }
    }
    uint64_t at = 0;  // the statement about to run
    auto release = [&](bool all) {
        std::lock_guard<std::mutex> lock(loading.m);
        for (const auto& [table, entry] : loading.producer)
            if (all || last_use[table] < at) loading.released.insert(table);
        for (const auto& [table, pending] : loading.deferred_keys)
            if (all || last_use[table] < at) loading.released.insert(table);
        if (all) loading.conversion_over = true;
        loading.cv.notify_all();
    };
    release(false);
    for (size_t i = 0; i < list.size(); ++i) {
        if (!s.packed_files[i].empty()) continue;
        Say(i, texts_[Text::kImporting] + " " + platform::ExtractFileName(list[i]) + " ...", true);
        LoadOptions o = Options(i);
        o.stop_on_error = true;
        o.cancel = &loading.stop;
        if (hooks.before) o.before = [this](uint64_t) { hooks.before("convert"); };
        o.gate = [&](std::string_view statement) {
            ++at;
            release(false);
            for (const std::string& word : NamedWords(statement))
                if ((loading.producer.count(word) ||
                     std::find(reads.begin(), reads.end(), word) != reads.end()) &&
                    !ready(word))
                    return false;
            return true;
        };
        const LoadResult r = LoadScriptFile(db_, list[i], o);
        if (r.cancelled()) Discard(i);
        if (!r.done()) throw run::Outcome(r);
        SayOk(i);
    }
    // Every dump is loaded and checked before the catalogue is used,
    // whether or not a script named it.
    for (const auto& table : reads)
        if (!ready(table)) throw run::Outcome::Cancelled();
    release(true);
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
    return LoadScriptFile(conn, dump, Options(entry));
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
