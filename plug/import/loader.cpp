#include "plug/import/loader.h"

#include <algorithm>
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
#include "plug/import/dump_check.h"
#include "plug/misc/errors.h"

namespace plug::import {

namespace {

constexpr std::string_view kBtree = "USING BTREE";
constexpr std::string_view kModified =
    "`Modified` timestamp NULL DEFAULT NULL ON UPDATE CURRENT_TIMESTAMP,";
constexpr std::string_view kModifiedFixed =
    "`Modified` timestamp NOT NULL DEFAULT '2009-11-29 05:00:00',       ";
static_assert(kModified.size() == kModifiedFixed.size());

void ReplaceSameLength(std::string& text, size_t end, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos && at + from.size() <= end;
         at = text.find(from, at + from.size()))
        text.replace(at, from.size(), to);
}

// Whether `statement` is "ALTER TABLE `table` ENABLE KEYS", bare or in the
// dump program's versioned comment.
bool EnablesKeys(std::string_view statement, const std::string& table) {
    std::string s = platform::Trim(statement);
    if (s.compare(0, 3, "/*!") == 0 && s.size() > 5 && s.compare(s.size() - 2, 2, "*/") == 0) {
        size_t at = 3;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        s = platform::Trim(std::string_view(s).substr(at, s.size() - 2 - at));
    }
    return platform::EqualsNoCase(s, "ALTER TABLE `" + table + "` ENABLE KEYS");
}

std::string FailureText(const std::exception& e, uint64_t number, uint64_t line) {
    return std::string(e.what()) + " (" + std::to_string(number) + ", " + std::to_string(line) +
           ")";
}

// A dump's INSERTs run on several connections, each on a thread of its own
// with a short queue: a connection runs what it was given in that order.
// The failures are kept for the calling thread to report.
class Spreader {
  public:
    Spreader(const std::vector<catalogue::Connection*>& connections, bool stop_on_error)
        : stop_on_error_(stop_on_error) {
        for (catalogue::Connection* c : connections) {
            workers_.push_back(std::make_unique<Worker>());
            workers_.back()->conn = c;
        }
        for (auto& w : workers_) w->thread = std::thread([this, &w = *w] { Work(w); });
    }
    ~Spreader() {
        {
            std::lock_guard<std::mutex> lock(m_);
            quit_ = true;
            cv_.notify_all();
        }
        for (auto& w : workers_) w->thread.join();
    }
    Spreader(const Spreader&) = delete;
    Spreader& operator=(const Spreader&) = delete;

    // Runs `sql` on the connection with the least to do, once one has room.
    void One(std::string sql, uint64_t number, uint64_t line) {
        std::unique_lock<std::mutex> lock(m_);
        Worker* pick = nullptr;
        cv_.wait(lock, [&] {
            pick = nullptr;
            for (auto& w : workers_)
                if (!pick || Load(*w) < Load(*pick)) pick = w.get();
            return halted_ || Load(*pick) < kQueue;
        });
        if (halted_) return;
        pick->queue.push_back({std::move(sql), number, line});
        cv_.notify_all();
    }
    // Runs `sql` on every connection, after what each was given before.
    void Every(std::string_view sql, uint64_t number, uint64_t line) {
        std::lock_guard<std::mutex> lock(m_);
        for (auto& w : workers_) w->queue.push_back({std::string(sql), number, line});
        cv_.notify_all();
    }
    // Waits until every statement given has run, or the work halted.
    void Drain() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] {
            if (halted_) return true;
            for (auto& w : workers_)
                if (Load(*w)) return false;
            return true;
        });
    }
    // The failures since the last call; `halted`: a connection was lost
    // (or a statement failed, when the first failure stops the file).
    std::vector<std::string> TakeFailures(bool& halted) {
        std::lock_guard<std::mutex> lock(m_);
        halted = halted_;
        return std::exchange(failures_, {});
    }

  private:
    static constexpr size_t kQueue = 2;  // statements given to a connection and not yet done
    struct Job {
        std::string sql;
        uint64_t number = 0, line = 0;
    };
    struct Worker {
        catalogue::Connection* conn = nullptr;
        std::deque<Job> queue;
        bool busy = false;
        std::thread thread;
    };
    static size_t Load(const Worker& w) { return w.queue.size() + (w.busy ? 1 : 0); }

    void Work(Worker& w) {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [&] { return quit_ || halted_ || !w.queue.empty(); });
                if (quit_ || halted_) {
                    w.queue.clear();
                    cv_.notify_all();
                    return;
                }
                job = std::move(w.queue.front());
                w.queue.pop_front();
                w.busy = true;
            }
            std::string failure;
            bool halt = false;
            try {
                w.conn->Exec(job.sql);
            } catch (const catalogue::DbError& e) {
                failure = FailureText(e, job.number, job.line);
                halt = e.ConnectionLost() || stop_on_error_;
            } catch (const std::exception& e) {
                failure = e.what();
                halt = true;
            }
            std::lock_guard<std::mutex> lock(m_);
            w.busy = false;
            if (!failure.empty()) failures_.push_back(std::move(failure));
            if (halt) halted_ = true;
            cv_.notify_all();
        }
    }

    const bool stop_on_error_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::string> failures_;
    bool halted_ = false, quit_ = false;
};

}  // namespace

void PatchDumpHeader(std::string& region) {
    const size_t end = std::min(region.find('\0'), region.size());
    ReplaceSameLength(region, end, kBtree, std::string(kBtree.size(), ' '));
    ReplaceSameLength(region, end, kModified, kModifiedFixed);
}

PatchedFileSource::PatchedFileSource(std::string_view path, bool patch, uint64_t max_statement)
    : file_(path), max_statement_(max_statement) {
    if (!patch) return;
    head_.resize(kPatchRegion);
    size_t got = 0;
    while (got < head_.size()) {
        const size_t n = file_.Read(head_.data() + got, head_.size() - got);
        if (n == 0) break;
        got += n;
    }
    head_.resize(got);
    PatchDumpHeader(head_);
}

size_t PatchedFileSource::Read(char* out, size_t n) {
    if (max_statement_ && read_ > done_ + max_statement_)
        throw FileIoError("a statement at byte " + std::to_string(done_) +
                          " is longer than the server accepts (max_allowed_packet = " +
                          std::to_string(max_statement_) + " bytes)");
    size_t got;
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

LoadResult LoadScriptFile(catalogue::Connection& db, const std::string& path,
                          const LoadOptions& o) {
    using Kind = run::Outcome::Kind;
    LoadResult r;
    auto report = [&](const std::string& message) {
        if (r.message.empty()) r.message = message;
        if (o.error) o.error(message);
    };
    int last_percent = -1;
    const std::string shown = o.name.empty() ? platform::ExtractFileName(path) : o.name;
    try {
        uint64_t max_packet = 0;
        {
            auto q = db.Open("select @@max_allowed_packet as p");
            if (q.Next()) max_packet = static_cast<uint64_t>(q.Int("p"));
        }
        PatchedFileSource src(path, o.patch_header, max_packet);
        catalogue::StatementReader reader(src);
        reader.SetBackslashEscapes(!db.NoBackslashEscapes());
        std::optional<DumpCheck> check;
        if (!o.dump_table.empty()) {
            check.emplace(o.dump_table);
            reader.SetCommentSink(
                [&check](std::string_view text, uint64_t) { check->Comment(text); });
        }
        bool last_delimited = true;
        std::optional<Spreader> spread;
        if (check && !o.spread.empty()) spread.emplace(o.spread, o.stop_on_error);
        auto fail = [&](const std::string& message) {
            ++r.failed;
            if (r.failed <= static_cast<uint64_t>(o.max_reported)) report(message);
        };
        // What the spread connections reported; false when the file must end.
        auto spread_ok = [&] {
            bool halted = false;
            for (const std::string& f : spread->TakeFailures(halted)) fail(f);
            if (halted) r.stopped = true;
            return !halted;
        };
        while (auto st = reader.Next()) {
            if ((o.cancel && o.cancel->Cancelled()) || (o.gate && !o.gate(st->text))) {
                r.kind = Kind::kCancelled;
                r.stopped = true;
                break;
            }
            src.StatementDone(reader.offset());
            DumpStatement kind = DumpStatement::kOther;
            if (check) {
                const std::string why = check->Refused(st->text, &kind);
                if (!why.empty()) {
                    ++r.failed;
                    r.stopped = true;
                    report(o.texts[ImportText::kRefusedStatement] + " " + shown + ", " +
                           std::to_string(st->line) + ": " + why);
                    break;
                }
                check->StatementSeen();
                last_delimited = st->delimited;
            }
            if (o.deferred_keys && check && EnablesKeys(st->text, o.dump_table)) {
                o.deferred_keys->emplace_back(st->text);
                continue;
            }
            if (o.before) o.before(st->number);
            bool here = true;  // the statement runs on `db`
            if (spread) {
                if (!spread_ok()) break;
                if (kind == DumpStatement::kInsert) {
                    spread->One(std::string(st->text), st->number, st->line);
                    ++r.executed;
                    here = false;
                } else if (kind == DumpStatement::kLockTables ||
                           kind == DumpStatement::kUnlockTables) {
                    here = false;
                } else if (kind == DumpStatement::kSessionSet) {
                    spread->Every(st->text, st->number, st->line);
                } else {
                    spread->Drain();
                    if (!spread_ok()) break;
                }
            }
            if (here) {
                ++r.executed;
                try {
                    db.Exec(st->text);
                    reader.SetBackslashEscapes(!db.NoBackslashEscapes());
                } catch (const catalogue::DbError& e) {
                    fail(FailureText(e, st->number, st->line));
                    if (e.ConnectionLost() || o.stop_on_error) {
                        r.stopped = true;
                        break;
                    }
                }
            }
            const int percent = reader.Percent();
            if (percent != last_percent && o.progress) o.progress(last_percent = percent);
        }
        if (spread && !r.stopped) {
            spread->Drain();
            spread_ok();
        }
        spread.reset();
        if (!r.stopped && reader.fault()) {
            ++r.failed;
            report(reader.fault()->message);
        } else if (!r.stopped && check) {
            const std::string why = check->AtEnd(last_delimited);
            if (!why.empty()) {
                ++r.failed;
                report(o.texts[ImportText::kCutShort] + " " + shown + ": " + why);
            }
        }
    } catch (const std::exception& e) {
        ++r.failed;
        r.stopped = true;
        report(e.what());
    }
    if (r.failed > static_cast<uint64_t>(o.max_reported))
        report(MoreErrorsLine(o.texts, r.failed - static_cast<uint64_t>(o.max_reported)));
    if (!r.stopped && o.progress && last_percent != 100) o.progress(100);
    if (r.kind != Kind::kCancelled && (r.failed || r.stopped)) r.kind = Kind::kFailed;
    return r;
}

}  // namespace plug::import
