// The group tree merge: the walk's order and loops (in memory, also a chain of
// 100,000 groups), and the mapping onto a shared group table on the server.
#include "plug/userdata/group_merge.h"

#include <map>

#include "tests/userdata/fixture.h"

namespace userdata_test {
namespace {

using ud::GroupRow;
using Text = ud::BackupText;

// Maps every group to id + 1000 and records under which parent it was settled.
struct Recorder {
    std::vector<std::pair<int64_t, int64_t>> calls;  // (group, matching parent)
    ud::GroupMerge Walk(const std::vector<GroupRow>& rows) {
        return ud::WalkGroups(rows, [this](const GroupRow& g, int64_t parent) {
            calls.emplace_back(g.id, parent);
            return g.id + 1000;
        });
    }
};

TEST(GroupWalk, ParentsFirstDepthFirstAndLoopsBroken) {
    Recorder r;
    auto merge = r.Walk({{1, 0, "a"},
                         {2, 0, "b"},
                         {3, 1, "c"},
                         {4, 3, "d"},
                         {5, 1, "e"},
                         {6, 77, "under a group not restored"},
                         {10, 11, "loop 1"},
                         {11, 10, "loop 2"},
                         {13, 10, "below the loop"},
                         {12, 12, "own parent"}});
    EXPECT_EQ(r.calls, (std::vector<std::pair<int64_t, int64_t>>{{1, 0},
                                                                 {3, 1001},
                                                                 {4, 1003},
                                                                 {5, 1001},
                                                                 {2, 0},
                                                                 {6, 77},
                                                                 {10, 0},
                                                                 {11, 1010},
                                                                 {13, 1010},
                                                                 {12, 0}}));
    EXPECT_EQ(merge.loops, (std::vector<int64_t>{10, 12}));
    EXPECT_EQ(merge.mapped.size(), 10u);
}

TEST(GroupWalk, AChainOf100000Groups) {
    std::vector<GroupRow> rows;
    for (int64_t i = 100000; i >= 1; --i) rows.push_back({i, i - 1, "g"});  // children first
    Recorder r;
    auto merge = r.Walk(rows);
    ASSERT_EQ(r.calls.size(), 100000u);
    for (size_t i = 0; i < r.calls.size(); ++i)
        ASSERT_EQ(r.calls[i], std::make_pair(int64_t(i + 1), int64_t(i == 0 ? 0 : i + 1000)));
    EXPECT_TRUE(merge.loops.empty());

    // Closed into one loop, it is broken once and walked whole.
    rows.back().parent = 100000;
    Recorder loop;
    merge = loop.Walk(rows);
    EXPECT_EQ(loop.calls.size(), 100000u);
    EXPECT_EQ(merge.loops.size(), 1u);
}

TEST(GroupMerge, MappingOntoTheSharedTree) {
    World w;
    const std::string names = w.T(w.a.main, "svgroupname");
    w.Exec("INSERT INTO " + names + " VALUES (1,0,'Книги'),(2,1,'Фантастика'),(5,0,'B'),(9,0,'A')");
    const std::string quoted = "O'Brien \\ \"q\" `x`";
    const std::vector<GroupRow> rows = {
        {1, 0, "Книги"},       // same identifier and name
        {2, 1, "Фантастика"},  // its child, the same
        {5, 0, "A"},           // identifier taken by another name: found by name
        {7, 0, "книги"},       // a case variant: the server's comparison finds it
        {9, 0, "a"},           // identifier of "A", name differs in case: by name
        {20, 0, "Новая"},      // new, with a new child
        {21, 20, "Подгруппа"}, {22, 1, "Детектив"},  // new under a group that exists
        {30, 0, quoted},                             // quotes and back-slashes stored as they are
        {40, 41, "L1"},                              // a loop
        {41, 40, "L2"},
    };
    std::map<int64_t, int64_t> first;
    for (int run = 0; run < 2; ++run) {
        ud::GroupMerge merge;
        Log log;
        plug::run::CancelToken cancel;
        ASSERT_TRUE(ud::RunGroupMerge({w.conn(), w.a.main, rows, merge}, log, cancel).done());
        EXPECT_EQ(merge.loops, (std::vector<int64_t>{40}));
        auto& m = merge.mapped;
        EXPECT_EQ(m[1], 1);
        EXPECT_EQ(m[2], 2);
        EXPECT_EQ(m[5], 9);
        EXPECT_EQ(m[7], 1);
        EXPECT_EQ(m[9], 9);
        auto name_of = [&](int64_t id) {
            return w.Scalar("SELECT CONCAT(groupidparrent, '|', groupname) FROM " + names +
                            " WHERE groupid=" + std::to_string(id));
        };
        EXPECT_EQ(name_of(m[20]), "0|Новая");
        EXPECT_EQ(name_of(m[21]), std::to_string(m[20]) + "|Подгруппа");
        EXPECT_EQ(name_of(m[22]), "1|Детектив");
        EXPECT_EQ(name_of(m[30]), "0|" + quoted);
        EXPECT_EQ(name_of(m[40]), "0|L1");
        EXPECT_EQ(name_of(m[41]), std::to_string(m[40]) + "|L2");
        if (run == 0) first = m;
        EXPECT_EQ(m, first);  // a second merge finds what the first created
        EXPECT_EQ(w.Scalar("SELECT COUNT(*) FROM " + names), "10");
    }
}

TEST(GroupMerge, StoppedByItsTokenKeepsTheGroupsCreatedSoFar) {
    World w;
    const std::string names = w.T(w.a.main, "svgroupname");
    const std::vector<GroupRow> rows = {{1, 0, "a"}, {2, 1, "b"}, {3, 0, "c"}, {4, 3, "d"}};
    ud::GroupMerge merge;
    merge.loops = {99};  // what an earlier merge left: cleared
    Log log;
    plug::run::CancelToken cancel;
    int mapped = 0;
    // The token is cancelled while the second group is settled.
    auto before = [&] {
        if (++mapped == 2) cancel.Cancel();
    };
    const auto o = ud::RunGroupMerge({w.conn(), w.a.main, rows, merge, before}, log, cancel);
    EXPECT_TRUE(o.cancelled());
    EXPECT_EQ(mapped, 2);
    EXPECT_EQ(log.pumps, 3);  // a turn before each group, the third one stopped
    EXPECT_TRUE(merge.mapped.empty());
    EXPECT_TRUE(merge.loops.empty());
    EXPECT_EQ(
        w.Rows("SELECT n.groupname, IFNULL(p.groupname, '-') FROM " + names + " n LEFT JOIN " +
               names + " p ON p.groupid=n.groupidparrent ORDER BY n.groupid"),
        (std::vector<std::string>{"a|-", "b|a"}));
    // Run again with the token reset, the merge finds them and completes.
    cancel.Reset();
    ASSERT_TRUE(ud::RunGroupMerge({w.conn(), w.a.main, rows, merge}, log, cancel).done());
    EXPECT_EQ(merge.mapped.size(), 4u);
    EXPECT_EQ(w.Scalar("SELECT COUNT(*) FROM " + names), "4");
}

TEST(GroupMerge, LinksToGroupsTheFileLacksAreReportedNotMoved) {
    World w;
    w.FillA();
    const std::string lib_a = plug::catalogue::SqlString(w.conn(), w.a.library);
    w.Exec("INSERT INTO " + w.T(w.a.main, "svgroup") + " VALUES (NULL,8,999," + lib_a + ",NULL)");
    const std::string file = w.dir.str() + "g.sql";
    ASSERT_TRUE(w.Backup(w.a, file, ud::DataSets().set(ud::kGroups)));
    // Restored into an installation whose group table is empty.
    w.Exec("DELETE FROM " + w.T(w.a.main, "svgroupname"));
    Log log;
    ASSERT_TRUE(w.Restore(w.b, file, ud::DataSets().set(ud::kGroups), &log)) << log.All();
    EXPECT_TRUE(log.Has(ud::BackupTexts()[Text::kUnmappedLinks] + " 999: 1")) << log.All();
    const std::string lib_b = plug::catalogue::SqlString(w.conn(), w.b.library);
    EXPECT_EQ(
        w.Rows("SELECT g.bookid, n.groupname, p.groupname FROM " + w.T(w.a.main, "svgroup") +
               " g JOIN " + w.T(w.a.main, "svgroupname") + " n ON n.groupid=g.groupid LEFT JOIN " +
               w.T(w.a.main, "svgroupname") +
               " p ON p.groupid=n.groupidparrent WHERE g.library=" + lib_b + " ORDER BY 1, 2"),
        (std::vector<std::string>{"1|O'Brien \\ \"q\"|\\N", "1|Фантастика|\\N",
                                  "2|Любимое|Фантастика"}));
    EXPECT_EQ(w.Scalar("SELECT COUNT(*) FROM " + w.T(w.a.main, "svgroup") +
                       " WHERE library=" + lib_b + " AND groupid IN (0, 999)"),
              "0");
}

}  // namespace
}  // namespace userdata_test
