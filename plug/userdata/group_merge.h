#pragma once
// The group tree merge: the restored groups are found or created in the shared
// group table, parents before children, so that the restored links can be
// re-pointed to the groups that represent them. A group that is found keeps its
// place and name; the merge never renames, moves or deletes a group.
//
// For each restored group (identifier G, name N) under its matching parent M
// (a root's stored parent, a child's parent's new identifier):
//   1. the shared group G when its name equals N character for character;
//   2. else the shared group under M named N (the server compares the names);
//   3. else a new group N under M.
// A second merge of the same groups finds what the first one created.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "plug/run/run.h"

namespace plug::catalogue {
class Connection;
}

namespace plug::userdata {

struct GroupRow {
    int64_t id = 0;
    int64_t parent = 0;
    std::string name;
};

struct GroupMerge {
    // Restored identifier -> identifier in the shared table.
    std::map<int64_t, int64_t> mapped;
    // Groups whose parent links form a loop (a self-parent included): the walk
    // does not follow the loop; each such group is placed at the top level.
    std::vector<int64_t> loops;
};

// Walks the restored groups (in table order) with a stack of its own, depth
// first: roots in row order, a group before its children, a whole subtree
// before the next sibling. `map` settles one group under its matching parent
// and returns its new identifier. Loops are broken as GroupMerge::loops says.
GroupMerge WalkGroups(const std::vector<GroupRow>& rows,
                      const std::function<int64_t(const GroupRow& group, int64_t parent)>& map);

// What a group merge works on.
struct GroupMergeArgs {
    catalogue::Connection& conn;
    std::string main_db;  // its svgroupname is the shared group tree
    std::vector<GroupRow> rows;
    // Where the run puts what it settled (the statistics beside the outcome):
    // the whole mapping when done, nothing otherwise.
    GroupMerge& merged;
    // Runs before each group is mapped (a test hook).
    std::function<void()> before_group = {};
};

// WalkGroups with each group found or created in `main_db`.svgroupname. Before
// each group the window is given its turn (Report::Pump) and the token is
// asked: cancelled, the run ends so. Failed when a statement fails, with the
// server's message. Either way the groups created until then stay in the
// shared table. The run writes no log line: the loops are the caller's to say.
run::Outcome RunGroupMerge(const GroupMergeArgs& args, run::Report& report,
                           const run::CancelToken& cancel);

}  // namespace plug::userdata
