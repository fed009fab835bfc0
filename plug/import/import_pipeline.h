#pragma once
// The import's stages, who runs them, and what they share.
//
// The stages, in the order the log tells them:
//   download, unpack  each dump fetched and unpacked (download_stage.h), on
//                     the calling thread; each entry's file handed on as soon
//                     as it is in place;
//   prepare           the leftovers of an earlier run dropped, the new
//                     catalogue's tables made (conversion.h);
//   load              each dump parsed as data and its rows loaded as they
//                     are read, in one streamed pass (loader.h);
//   convert           our scripts, each statement once the dump tables it
//                     names are loaded and checked (side by side: once their
//                     rows are in, and what was made from them loaded);
//   build keys        the plain keys of each table the conversion is done with;
// then, on the calling thread once they all succeeded, the new-book
// selection and the swap.
//
// Which worker runs which stages follows from the connections the server
// granted beside the run's own (PlanWorkers): with none, one worker runs them
// all one after the other on the run's connection. A worker runs its stages
// in order and stops at the first that does not succeed.
//
// The failure rules (Pipeline::End, Pipeline::Result):
//  - a stage that fails or stops stops every other stage: what they wait for
//    answers "stopped", and they end cancelled;
//  - a fetch (download, unpack) that did not succeed ends the run as it says,
//    whatever the workers did meanwhile: the loading was never to show;
//  - otherwise the run ends as the first stage that failed, else as the first
//    that stopped, else done.
//
//   Pipeline p(entries, producer, plan.size());
//   worker:  for (Stage s : plan[k].stages) { o = ...; p.End(s, o); if (!o.done()) break; }
//            p.WorkerDone();
//   fetch:   p.Place(entry, file); ...; p.End(Stage::kDownload, fetched); p.FetchOver();
//   run:     wait until p.WorkersDone(); const run::Outcome o = p.Result();
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "plug/run/run.h"

namespace plug::import {

enum class Stage { kDownload, kUnpack, kPrepare, kLoad, kConvert, kBuildKeys };

// "download", "unpack", "prepare", "load", "convert", "build keys".
std::string_view StageName(Stage stage);

// One worker: the connection it works on (0: the run's own, k: the k-th the
// server granted beside it) and its stages, in order.
struct WorkerPlan {
    size_t connection = 0;
    std::vector<Stage> stages;
};

// The workers for `granted` connections beside the run's own: the loader on
// the first, a key builder on each further one (at most kKeyBuilders), the
// preparation and the conversion on the run's own; without a key builder the
// loader builds the keys after its loads; without any, one worker on the
// run's connection does it all.
std::vector<WorkerPlan> PlanWorkers(size_t granted);

// Key builders worth having: the largest keys (libbook's) take as long as the
// conversion after them; a second and a third take the others meanwhile, as
// the conversion releases them (with two, the new catalogue's last keys
// waited behind the dump tables').
inline constexpr size_t kKeyBuilders = 3;
// The sort buffer a key builder's session asks for (bytes; a larger one the
// server has already is kept). The server takes what a key's sort needs up
// to this much, and less when that much cannot be had: of the catalogue's
// keys only libbook's Title key, at 875,000 books, needs about 680 MB, and
// sorts in 2.6 s with it against 3.8 s in 256 MB (on the run's longest path).
inline constexpr uint64_t kKeySortBuffer = uint64_t{768} << 20;

// Connections beyond the plan's that the loader streams further dumps on, at
// the same time as its own (the server's work for a dump, its rows and its
// unique keys, is what the loading waits for): the largest dump (libbook)
// takes as long as the others together. Granted only when the server gives
// more than the plan can use; the plan stays as it is.
inline constexpr size_t kSideLoaders = 2;

// Connections beyond those that the conversion runs statements on beside its
// own, where the statements' tables allow it (the script's sections for
// books, authors, genres and series each read their own dumps).
inline constexpr size_t kConversionStrands = 1;

// What the stages share: every method may be called from any thread.
class Pipeline {
  public:
    // `entries`: the table list's length; `producer`: each dump table
    // (lower-case) and the entry whose load gives it; `workers`: how many
    // will call WorkerDone.
    Pipeline(size_t entries, std::map<std::string, size_t> producer, size_t workers);

    // The fetch. An entry's file is in place (a file of ours or a dump
    // present from the start is placed before any worker starts).
    void Place(size_t entry, std::string file);
    // No further file will come.
    void FetchOver();
    // Waits for the entry's file: nullopt when it never came or the run stopped.
    std::optional<std::string> AwaitFile(size_t entry);

    // The preparation: the leftovers are gone, the loads may start.
    void LeftoversDropped();
    bool AwaitLeftovers();  // false: stopped

    // The loading: the entry's rows are all in, and may be read while its
    // keys are added (RowsIn); the entry is loaded, keys and all (Loaded).
    void RowsIn(size_t entry);
    void Loaded(size_t entry);
    void LoadsOver();
    // Waits until `table` is loaded (at once for a table no entry loads):
    // false when the run stopped first.
    bool AwaitLoaded(const std::string& table);
    // The same until the rows of `table` are in.
    bool AwaitRowsIn(const std::string& table);
    // Whether they are in now, whether it is loaded now (true for a table
    // no entry loads).
    bool RowsAreIn(const std::string& table);
    bool IsLoaded(const std::string& table);
    bool Produced(const std::string& table) const { return producer_.count(table) > 0; }
    // Whether the run builds the keys of `table` or loads it: the conversion
    // tells when it reads it no more.
    bool Tracked(const std::string& table);

    // The keys: statements that add a table's plain keys once the conversion
    // reads it no more.
    void AddKeys(const std::string& table, std::vector<std::string> statements);
    // Every tracked table whose last statement (in `last_use`, by number;
    // none: 0) comes before the statement `at` is released.
    void ReleaseBefore(const std::map<std::string, uint64_t>& last_use, uint64_t at);
    // The conversion is over: every table is released.
    void ConversionOver();
    // Waits for the key statements of a released table and takes them; an
    // empty list when none are left and none will come; nullopt: stopped.
    std::optional<std::vector<std::string>> TakeKeys();

    // A stage ended with `outcome` (a worker's stage or the fetch's).
    void End(Stage stage, const run::Outcome& outcome);
    // A worker ran its last stage; whether they all have.
    void WorkerDone();
    bool WorkersDone();
    // Stops every stage (what they wait for answers "stopped").
    void Stop();
    // The workers' loads and waits stop on it.
    const run::CancelToken& stop() const { return stop_; }
    // How the run ends, by the rules above.
    run::Outcome Result();
    // The stage whose outcome Result gives (nullopt: done).
    std::optional<Stage> Ending();

  private:
    template <typename Ready>
    bool WaitFor(Ready ready);

    std::mutex m_;
    std::condition_variable cv_;
    const std::map<std::string, size_t> producer_;
    std::vector<std::string> files_;  // "" until in place
    bool fetch_over_ = false;
    bool leftovers_dropped_ = false;
    std::set<std::string> rows_in_, loaded_;
    bool loads_over_ = false;
    std::map<std::string, std::vector<std::string>> keys_;
    std::set<std::string> released_;
    bool conversion_over_ = false;
    size_t workers_left_;
    run::CancelToken stop_;
    struct Ended {
        Stage stage;
        run::Outcome outcome;
    };
    std::optional<Ended> fetch_, failure_, stopped_;
};

}  // namespace plug::import
