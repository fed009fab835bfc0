// The import's stages: which worker runs which, in what order, what each
// waits for, and how the run ends when stages fail or stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plug/import/conversion.h"
#include "plug/import/import_pipeline.h"
#include "plug/import/loader.h"

namespace {

using plug::import::Pipeline;
using plug::import::PlanWorkers;
using plug::import::Stage;
using plug::import::StageName;
using plug::run::Outcome;

std::string Names(const std::vector<Stage>& stages) {
    std::string out;
    for (const Stage s : stages)
        out += std::string(out.empty() ? "" : ", ") + std::string(StageName(s));
    return out;
}

// Every plan has each stage, no more than one loader, converter or preparer,
// and no worker that waits for a stage it would only run later itself.
TEST(ImportPipeline, EveryPlanRunsEachStageAndNoWorkerWaitsForItself) {
    struct Case {
        size_t granted;
        std::vector<std::string> workers;  // each worker: its connection and its stages
    };
    const std::vector<Case> cases{
        {0, {"0: prepare, load, convert, build keys"}},
        {1, {"1: load, build keys", "0: prepare, convert"}},
        {2, {"1: load", "2: build keys", "0: prepare, convert"}},
        {3, {"1: load", "2: build keys", "3: build keys", "0: prepare, convert"}},
        {8, {"1: load", "2: build keys", "3: build keys", "4: build keys", "0: prepare, convert"}},
    };
    // What a stage waits for: a stage of another worker, or one before it on its own.
    const std::map<Stage, std::vector<Stage>> waits{
        {Stage::kLoad, {Stage::kPrepare}},
        {Stage::kConvert, {Stage::kPrepare, Stage::kLoad}},
        {Stage::kBuildKeys, {Stage::kLoad, Stage::kConvert}},
    };
    for (const auto& c : cases) {
        const auto plan = PlanWorkers(c.granted);
        std::vector<std::string> got;
        std::map<Stage, int> count;
        for (const auto& w : plan) {
            got.push_back(std::to_string(w.connection) + ": " + Names(w.stages));
            EXPECT_LE(w.connection, c.granted) << "a connection the server did not grant";
            for (size_t k = 0; k < w.stages.size(); ++k) {
                ++count[w.stages[k]];
                const auto it = waits.find(w.stages[k]);
                if (it == waits.end()) continue;
                for (const Stage needed : it->second) {
                    const auto at = std::find(w.stages.begin(), w.stages.end(), needed);
                    EXPECT_TRUE(at == w.stages.end() || at < w.stages.begin() + k)
                        << c.granted << ": " << StageName(w.stages[k]) << " before "
                        << StageName(needed) << " on one worker";
                }
            }
        }
        EXPECT_EQ(got, c.workers) << c.granted;
        EXPECT_EQ(count[Stage::kPrepare], 1);
        EXPECT_EQ(count[Stage::kLoad], 1);
        EXPECT_EQ(count[Stage::kConvert], 1);
        EXPECT_GE(count[Stage::kBuildKeys], 1);
        EXPECT_EQ(count[Stage::kDownload] + count[Stage::kUnpack], 0) << "the calling thread's";
    }
}

// How the run ends for the stages' outcomes in the order they came.
TEST(ImportPipeline, TheFetchThenTheFirstFailureThenTheFirstStopDecide) {
    const Outcome done = Outcome::Done(), stopped = Outcome::Cancelled();
    struct Case {
        const char* name;
        std::vector<std::pair<Stage, Outcome>> ends;
        Outcome::Kind kind;
        std::string message;
        std::optional<Stage> ending;
    };
    const std::vector<Case> cases{
        {"all done",
         {{Stage::kPrepare, done}, {Stage::kLoad, done}, {Stage::kDownload, done}},
         Outcome::Kind::kDone,
         "",
         std::nullopt},
        {"a load fails, the others stop",
         {{Stage::kLoad, Outcome::Failed("bad dump")},
          {Stage::kConvert, stopped},
          {Stage::kBuildKeys, stopped}},
         Outcome::Kind::kFailed,
         "bad dump",
         Stage::kLoad},
        {"a failure after a stop still tells",
         {{Stage::kBuildKeys, stopped}, {Stage::kConvert, Outcome::Failed("no column")}},
         Outcome::Kind::kFailed,
         "no column",
         Stage::kConvert},
        {"the first of two failures",
         {{Stage::kConvert, Outcome::Failed("first")}, {Stage::kLoad, Outcome::Failed("second")}},
         Outcome::Kind::kFailed,
         "first",
         Stage::kConvert},
        {"a stopped download ends the run, whatever the loading did",
         {{Stage::kLoad, Outcome::Failed("bad dump")}, {Stage::kDownload, stopped}},
         Outcome::Kind::kCancelled,
         "",
         Stage::kDownload},
        {"a failed unpacking",
         {{Stage::kLoad, stopped}, {Stage::kUnpack, Outcome::Failed("crc")}},
         Outcome::Kind::kFailed,
         "crc",
         Stage::kUnpack},
        {"only stops",
         {{Stage::kBuildKeys, stopped}, {Stage::kLoad, stopped}},
         Outcome::Kind::kCancelled,
         "",
         Stage::kBuildKeys},
    };
    for (const auto& c : cases) {
        Pipeline p(1, {}, 0);
        for (const auto& [stage, outcome] : c.ends) p.End(stage, outcome);
        const Outcome o = p.Result();
        EXPECT_EQ(o.kind, c.kind) << c.name;
        EXPECT_EQ(o.message, c.message) << c.name;
        EXPECT_EQ(p.Ending(), c.ending) << c.name;
        EXPECT_EQ(p.stop().Cancelled(), c.kind != Outcome::Kind::kDone)
            << c.name << ": any end but done stops every stage";
    }
}

// Runs `wait` on a thread: whether it is still waiting a moment later, then
// (after `release`) what it answered.
template <typename T>
struct Waiter {
    std::atomic<bool> over{false};
    T answer{};
    std::thread thread;
    template <typename Wait>
    explicit Waiter(Wait wait)
        : thread([this, wait] {
              answer = wait();
              over = true;
          }) {}
    bool StillWaiting() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return !over;
    }
    T Answer() {
        thread.join();
        return answer;
    }
};

// Each wait holds until the stage before gives what it waits for, and
// answers "stopped" when the run stops first.
TEST(ImportPipeline, EachWaitHoldsUntilItsStageGivesOrTheRunStops) {
    const std::map<std::string, size_t> producer{{"libbook", 0}, {"libgenre", 1}};
    {  // a file: once placed; never, when the fetch is over without it
        Pipeline p(3, producer, 0);
        Waiter<std::optional<std::string>> w([&] { return p.AwaitFile(1); });
        EXPECT_TRUE(w.StillWaiting());
        p.Place(1, "genre.sql");
        EXPECT_EQ(w.Answer(), "genre.sql");
        Waiter<std::optional<std::string>> never([&] { return p.AwaitFile(0); });
        EXPECT_TRUE(never.StillWaiting());
        p.FetchOver();
        EXPECT_EQ(never.Answer(), std::nullopt);
    }
    {  // a table: once its entry is loaded; one no entry loads, at once
        Pipeline p(3, producer, 0);
        EXPECT_TRUE(p.AwaitLoaded("svbook_new"));
        Waiter<bool> w([&] { return p.AwaitLoaded("libgenre"); });
        p.Loaded(0);
        EXPECT_TRUE(w.StillWaiting()) << "another entry's load";
        p.Loaded(1);
        EXPECT_TRUE(w.Answer());
    }
    {  // keys: once the conversion reads the table no more
        Pipeline p(3, producer, 0);
        p.AddKeys("libbook", {"ALTER libbook"});
        p.AddKeys("svbook_new", {"ALTER svbook_new"});
        const std::map<std::string, uint64_t> last_use{{"libbook", 5}, {"svbook_new", 9}};
        p.ReleaseBefore(last_use, 1);
        Waiter<std::optional<std::vector<std::string>>> w([&] { return p.TakeKeys(); });
        EXPECT_TRUE(w.StillWaiting()) << "still read";
        p.ReleaseBefore(last_use, 6);
        EXPECT_EQ(w.Answer(), std::vector<std::string>{"ALTER libbook"});
        Waiter<std::optional<std::vector<std::string>>> rest([&] { return p.TakeKeys(); });
        EXPECT_TRUE(rest.StillWaiting());
        p.ConversionOver();
        EXPECT_EQ(rest.Answer(), std::vector<std::string>{"ALTER svbook_new"});
        Waiter<std::optional<std::vector<std::string>>> end([&] { return p.TakeKeys(); });
        EXPECT_TRUE(end.StillWaiting()) << "a load may still bring keys";
        p.LoadsOver();
        EXPECT_EQ(end.Answer(), std::vector<std::string>{});
    }
    // Stopped: every wait answers so, at once.
    Pipeline p(3, producer, 2);
    Waiter<std::optional<std::string>> file([&] { return p.AwaitFile(2); });
    Waiter<bool> leftovers([&] { return p.AwaitLeftovers(); });
    Waiter<bool> table([&] { return p.AwaitLoaded("libbook"); });
    Waiter<std::optional<std::vector<std::string>>> keys([&] { return p.TakeKeys(); });
    EXPECT_TRUE(file.StillWaiting() && leftovers.StillWaiting() && table.StillWaiting() &&
                keys.StillWaiting());
    p.End(Stage::kConvert, Outcome::Failed("x"));
    EXPECT_EQ(file.Answer(), std::nullopt);
    EXPECT_FALSE(leftovers.Answer());
    EXPECT_FALSE(table.Answer());
    EXPECT_EQ(keys.Answer(), std::nullopt);
    EXPECT_FALSE(p.WorkersDone());
    p.WorkerDone();
    p.WorkerDone();
    EXPECT_TRUE(p.WorkersDone());
}

// The unique keys' turn: one table at a time; once the leader's file is
// nearly read, the others wait until the leader had its turn or its load is
// over, and the leader waits only for the one holding it; a stop ends a wait.
TEST(ImportPipeline, TheUniqueKeysTurnNeverKeepsItsLeaderWaiting) {
    using plug::import::UniqueKeysTurn;
    using namespace std::chrono_literals;
    constexpr int kSoon = UniqueKeysTurn::kLeaderSoon;
    struct Case {
        const char* name;
        int leader_percent;
        const char* holder;  // holds the turn first ("" for none)
        const char* taker;
        bool takes_at_once;
        // What lets a taker that waits go on: "give" (the holder, else the
        // leader, has its turn and gives it), "over" (the leader's load ends
        // without a turn), "stop".
        const char* then;
        bool takes_then;
    };
    const std::vector<Case> cases{
        {"the leader's file is far from read", kSoon - 1, "", "libgenre", true, "", true},
        {"the leader's file is nearly read", kSoon, "", "libgenre", false, "give", true},
        {"the leader, in any case", 100, "", "LibBook", true, "", true},
        {"the leader behind the holder", kSoon - 1, "libgenre", "libbook", false, "give", true},
        {"the leader's load over without a turn", kSoon, "", "libgenre", false, "over", true},
        {"a stop while waiting", 100, "", "libseq", false, "stop", false},
        {"one at a time", 0, "libseq", "libgenre", false, "give", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UniqueKeysTurn turn("libbook");
        plug::run::CancelToken stop;
        turn.Progress("libbook", c.leader_percent);
        turn.Progress("libgenre", 100);  // (not the leader's: changes nothing)
        if (*c.holder) {
            ASSERT_TRUE(turn.Take(c.holder, stop));
        }
        std::atomic<int> took{-1};
        std::thread taker([&] { took = turn.Take(c.taker, stop) ? 1 : 0; });
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(took.load(), c.takes_at_once ? 1 : -1);
        if (!c.takes_at_once) {
            const std::string then = c.then;
            if (then == "give" && *c.holder) {
                turn.Give(c.holder);
            } else if (then == "give") {
                std::thread leader([&] {
                    EXPECT_TRUE(turn.Take("libbook", stop));
                    turn.Give("libbook");
                });
                leader.join();
            } else if (then == "over") {
                turn.Over("libbook");
            } else {
                stop.Cancel();
            }
        }
        taker.join();
        EXPECT_EQ(took.load(), c.takes_then ? 1 : 0);
        if (took.load() == 1) {
            turn.Give(c.taker);
        }
    }
}

}  // namespace

// What a statement of our scripts does with tables: the conversion runs two
// statements at once only where neither writes a table the other names.
TEST(ImportPipeline, AStatementNamesTheTablesItReadsAndWrites) {
    const std::set<std::string> tables = {"libbook",      "libavtor",   "sv_books", "sv_dumpbooks",
                                          "sv_authormap", "svbook_new", "svbook",   "svauthor_new"};
    auto is_table = [&](const std::string& name) { return tables.count(name) > 0; };
    struct Case {
        std::string sql;
        std::vector<std::string> named, written;
        bool session;
        std::string temporary;
    };
    const std::vector<Case> cases{
        {"SET NAMES utf8mb4", {}, {}, true, ""},
        {"SET SESSION max_heap_table_size = 268435456", {}, {}, true, ""},
        {"SET @n = (SELECT COUNT(*) FROM `libbook`)", {"libbook"}, {}, true, ""},
        {"CREATE TEMPORARY TABLE `sv_books` ENGINE=MyISAM\n  SELECT BookId, Title FROM `LibBook`",
         {"sv_books", "libbook"},
         {"sv_books"},
         false,
         "sv_books"},
        {"CREATE TABLE IF NOT EXISTS sv_dumpbooks (bookid int) ENGINE=MEMORY",
         {"sv_dumpbooks"},
         {"sv_dumpbooks"},
         false,
         ""},
        {"DROP TEMPORARY TABLE IF EXISTS `sv_books`", {"sv_books"}, {"sv_books"}, false, ""},
        {"INSERT IGNORE INTO `svauthor_new` (bookid, authorid)\n"
         "  SELECT a.BookId, COALESCE(m.mainid, a.AvtorId) -- not `svbook`\n"
         "  FROM `libavtor` a JOIN `sv_dumpbooks` d ON d.bookid = a.BookId /* svbook */\n"
         "  LEFT JOIN `sv_authormap` m ON m.avtorid = a.AvtorId WHERE a.x <> 'svbook'",
         {"svauthor_new", "libavtor", "sv_dumpbooks", "sv_authormap"},
         {"svauthor_new"},
         false,
         ""},
        {"UPDATE `sv_authormap` m JOIN `libavtor` a ON a.AvtorId = m.mainid SET m.mainid = 1",
         {"sv_authormap", "libavtor"},
         {"sv_authormap", "libavtor"},
         false,
         ""},
        {"SELECT COUNT(*) FROM svbook", {"svbook"}, {"svbook"}, false, ""},
    };
    for (const Case& c : cases) {
        const plug::import::StatementTables t = plug::import::TablesOf(c.sql, is_table);
        EXPECT_EQ(t.named, c.named) << c.sql;
        EXPECT_EQ(t.session, c.session) << c.sql;
        if (!c.session) {
            EXPECT_EQ(t.written, c.written) << c.sql;
        }
        EXPECT_EQ(t.temporary, c.temporary) << c.sql;
    }
    EXPECT_EQ(plug::import::CreatedTable("create table if not exists `Sv_X` (a int)"), "sv_x");
    EXPECT_EQ(plug::import::CreatedTable("CREATE TEMPORARY TABLE t2 SELECT 1"), "t2");
    EXPECT_EQ(plug::import::CreatedTable("CREATE INDEX i ON t (a)"), "");
    EXPECT_EQ(plug::import::CreatedTable("INSERT INTO t SELECT 1"), "");
}
