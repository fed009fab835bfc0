/*
 * Holds the state through which the import's concurrent stages wait for one another: the files
 * placed, the tables filled, the key statements pending and how the run ended. Each change is made
 * under m_ and followed by a notification, and the waiting calls test their own condition again in
 * WaitFor. A stage that ends badly reports through End, which records the outcome and stops the
 * pipeline, so that waits which cannot be met give up.
 */
#include "plug/import/import_pipeline.h"

#include <algorithm>

namespace plug::import {

std::string_view StageName(Stage stage) {
    switch (stage) {
        case Stage::kDownload:
            return "download";
        case Stage::kUnpack:
            return "unpack";
        case Stage::kPrepare:
            return "prepare";
        case Stage::kLoad:
            return "load";
        case Stage::kConvert:
            return "convert";
        case Stage::kBuildKeys:
            return "build keys";
    }
    // Reached only by a value outside the cases above. With no default in the switch, compilers
    // can warn about a stage added without a name.
    return "?";
}

// Worker 0 is in every plan and comes last. With 0 granted it does the four stages alone; with 1,
// worker 1 both loads and builds keys; from 2 on, worker 1 only loads.
std::vector<WorkerPlan> PlanWorkers(size_t granted) {
    if (granted == 0)
        return {{0, {Stage::kPrepare, Stage::kLoad, Stage::kConvert, Stage::kBuildKeys}}};
    std::vector<WorkerPlan> plan;
    if (granted == 1) {
        plan.push_back({1, {Stage::kLoad, Stage::kBuildKeys}});
    } else {
        plan.push_back({1, {Stage::kLoad}});
        // Key builders are numbered from 2 and capped at kKeyBuilders. Were that 2, a grant of 5
        // would use workers 2 and 3 and leave 4 and 5 out.
        for (size_t k = 2; k <= std::min(granted, 1 + kKeyBuilders); ++k)
            plan.push_back({k, {Stage::kBuildKeys}});
    }
    plan.push_back({0, {Stage::kPrepare, Stage::kConvert}});
    return plan;
}

Pipeline::Pipeline(size_t entries, std::map<std::string, size_t> producer, size_t workers)
    : producer_(std::move(producer)), files_(entries), workers_left_(workers) {}

template <typename Ready>
bool Pipeline::WaitFor(Ready ready) {
    // `ready` runs with m_ held, so it must not call a method that locks. It is asked before the
    // stop is, so something already there is still handed out after a stop.
    std::unique_lock<std::mutex> lock(m_);
    bool ok = false;  // (`ready` is asked once a wake-up: it may take what it found)
    cv_.wait(lock, [&] { return (ok = ready()) || stop_.Cancelled(); });
    return ok;
}

void Pipeline::Place(size_t entry, std::string file) {
    std::lock_guard<std::mutex> lock(m_);
    files_.at(entry) = std::move(file);
    // Waiters with different conditions share cv_, so all are woken; waking one could pick a
    // thread that has nothing to do.
    cv_.notify_all();
}

void Pipeline::FetchOver() {
    std::lock_guard<std::mutex> lock(m_);
    fetch_over_ = true;
    cv_.notify_all();
}

std::optional<std::string> Pipeline::AwaitFile(size_t entry) {
    std::string file;
    if (!WaitFor([&] {
            file = files_.at(entry);
            return !file.empty() || fetch_over_;
        }))
        return std::nullopt;
    // The fetch ended without a file for this entry. The empty string stands for "not placed", and
    // the caller gets the same answer as after a stop.
    if (file.empty()) return std::nullopt;
    return file;
}

void Pipeline::LeftoversDropped() {
    std::lock_guard<std::mutex> lock(m_);
    leftovers_dropped_ = true;
    cv_.notify_all();
}

bool Pipeline::AwaitLeftovers() {
    return WaitFor([&] { return leftovers_dropped_; });
}

void Pipeline::RowsIn(size_t entry) {
    std::lock_guard<std::mutex> lock(m_);
    for (const auto& [table, producer] : producer_)
        if (producer == entry) rows_in_.insert(table);
    cv_.notify_all();
}

void Pipeline::Loaded(size_t entry) {
    std::lock_guard<std::mutex> lock(m_);
    for (const auto& [table, producer] : producer_)
        if (producer == entry) {
            // Loaded implies rows in, so a thread in AwaitRowsIn is served even when RowsIn was
            // not called for this entry.
            rows_in_.insert(table);
            loaded_.insert(table);
        }
    cv_.notify_all();
}

void Pipeline::LoadsOver() {
    std::lock_guard<std::mutex> lock(m_);
    loads_over_ = true;
    cv_.notify_all();
}

bool Pipeline::AwaitLoaded(const std::string& table) {
    // There is nothing to wait for here, but a stop still makes the answer false, unlike in
    // IsLoaded.
    if (!Produced(table)) return !stop_.Cancelled();
    return WaitFor([&] { return loaded_.count(table) > 0; });
}

bool Pipeline::AwaitRowsIn(const std::string& table) {
    if (!Produced(table)) return !stop_.Cancelled();
    return WaitFor([&] { return rows_in_.count(table) > 0; });
}

bool Pipeline::RowsAreIn(const std::string& table) {
    if (!Produced(table)) return true;
    std::lock_guard<std::mutex> lock(m_);
    return rows_in_.count(table) > 0;
}

bool Pipeline::IsLoaded(const std::string& table) {
    if (!Produced(table)) return true;
    std::lock_guard<std::mutex> lock(m_);
    return loaded_.count(table) > 0;
}

bool Pipeline::Tracked(const std::string& table) {
    std::lock_guard<std::mutex> lock(m_);
    return producer_.count(table) > 0 || keys_.count(table) > 0;
}

void Pipeline::AddKeys(const std::string& table, std::vector<std::string> statements) {
    std::lock_guard<std::mutex> lock(m_);
    auto& pending = keys_[table];
    // Appends, so statements from several calls stay in order until a worker takes them together.
    pending.insert(pending.end(), std::make_move_iterator(statements.begin()),
                   std::make_move_iterator(statements.end()));
    cv_.notify_all();
}

void Pipeline::ReleaseBefore(const std::map<std::string, uint64_t>& last_use, uint64_t at) {
    std::lock_guard<std::mutex> lock(m_);
    auto release = [&](const std::string& table) {
        const auto last = last_use.find(table);
        // With a last use at 5, the table is held at 5 and released at 6. One missing from
        // last_use is released at once.
        if (last == last_use.end() || last->second < at) released_.insert(table);
    };
    for (const auto& entry : producer_) release(entry.first);
    for (const auto& entry : keys_) release(entry.first);
    cv_.notify_all();
}

void Pipeline::ConversionOver() {
    std::lock_guard<std::mutex> lock(m_);
    conversion_over_ = true;
    cv_.notify_all();
}

// Gives one table's whole batch, an empty list once conversion and loads are over and no batch is
// left, or nullopt on a stop.
std::optional<std::vector<std::string>> Pipeline::TakeKeys() {
    std::vector<std::string> statements;
    if (!WaitFor([&] {
            for (auto& [table, pending] : keys_)
                if (!pending.empty() && (conversion_over_ || released_.count(table))) {
                    // Swapped out under the lock, so two workers cannot get the same batch. The
                    // table's empty entry stays in keys_, and Tracked still finds it.
                    statements.swap(pending);
                    return true;
                }
            return conversion_over_ && loads_over_;
        }))
        return std::nullopt;
    return statements;
}

void Pipeline::End(Stage stage, const run::Outcome& outcome) {
    if (outcome.done()) return;
    {
        // The inner block frees m_ before Stop locks it again; std::mutex is not recursive.
        std::lock_guard<std::mutex> lock(m_);
        const bool fetch = stage == Stage::kDownload || stage == Stage::kUnpack;
        // Only the first ending of each kind is kept. A failed fetch fills both fetch_ and
        // failure_.
        if (fetch && !fetch_) fetch_ = Ended{stage, outcome};
        if (outcome.failed() && !failure_) failure_ = Ended{stage, outcome};
        if (outcome.cancelled() && !stopped_) stopped_ = Ended{stage, outcome};
    }
    Stop();
}

void Pipeline::WorkerDone() {
    std::lock_guard<std::mutex> lock(m_);
    // The count is unsigned, and a call too many would wrap it round.
    if (workers_left_ > 0) --workers_left_;
    cv_.notify_all();
}

bool Pipeline::WorkersDone() {
    std::lock_guard<std::mutex> lock(m_);
    return workers_left_ == 0;
}

void Pipeline::Stop() {
    std::lock_guard<std::mutex> lock(m_);
    stop_.Cancel();
    cv_.notify_all();
}

std::optional<Stage> Pipeline::Ending() {
    std::lock_guard<std::mutex> lock(m_);
    for (const auto* e : {&fetch_, &failure_, &stopped_})
        if (*e) return (*e)->stage;
    return std::nullopt;
}

run::Outcome Pipeline::Result() {
    std::lock_guard<std::mutex> lock(m_);
    // The order is the precedence: a load failure is reported even if another stage was recorded
    // as cancelled before it, and a fetch that ended early comes before both. Ending uses the same
    // order, so stage and outcome match.
    for (const auto* e : {&fetch_, &failure_, &stopped_})
        if (*e) return (*e)->outcome;
    return run::Outcome::Done();
}

}  // namespace plug::import
