#include "plug/userdata/group_merge.h"

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "plug/catalogue/connection.h"
#include "plug/catalogue/sql_escape.h"

namespace plug::userdata {

namespace {

using catalogue::Connection;
using catalogue::SqlInt;
using catalogue::SqlString;

// Settles each group against the shared table, read once: the lookup by
// identifier (an exact comparison of the names) is made in memory, which also
// learns the groups created on the way; only a group not found so is looked up
// by parent and name on the server (its comparison of names) or created.
class Mapper {
  public:
    Mapper(Connection& conn, std::string_view main_db)
        : conn_(conn), table_(catalogue::SqlTable(main_db, "svgroupname")) {
        auto q = conn_.Open("SELECT groupid, groupname FROM " + table_);
        while (q.Next()) names_.emplace(q.Int(0), q.Str(1));
    }

    int64_t Map(const GroupRow& g, int64_t parent) {
        if (auto it = names_.find(g.id); it != names_.end() && it->second == g.name) return g.id;
        if (auto found = Find(parent, g.name)) return *found;
        uint64_t added =
            conn_.Exec("INSERT IGNORE INTO " + table_ + " (groupidparrent, groupname) VALUES (" +
                       SqlInt(parent) + ", " + SqlString(conn_, g.name) + ")");
        if (added == 1) {
            const auto id = static_cast<int64_t>(conn_.LastInsertId());
            names_.emplace(id, g.name);
            return id;
        }
        // Ignored: a group of that name (as the server compares names) is there.
        if (auto found = Find(parent, g.name)) return *found;
        throw catalogue::DbError("the group \"" + g.name + "\" could not be created");
    }

  private:
    std::optional<int64_t> Find(int64_t parent, const std::string& name) {
        auto q =
            conn_.Open("SELECT groupid FROM " + table_ + " WHERE groupidparrent=" + SqlInt(parent) +
                       " AND groupname=" + SqlString(conn_, name) + " ORDER BY groupid LIMIT 1");
        if (!q.Next()) return std::nullopt;
        return q.Int(0);
    }

    Connection& conn_;
    std::string table_;
    std::unordered_map<int64_t, std::string> names_;  // groupid -> groupname
};

}  // namespace

GroupMerge WalkGroups(const std::vector<GroupRow>& rows,
                      const std::function<int64_t(const GroupRow& group, int64_t parent)>& map) {
    GroupMerge result;
    const size_t n = rows.size();
    // The forest: a row whose parent is another row's identifier is its child.
    std::unordered_map<int64_t, size_t> by_id;
    for (size_t i = 0; i < n; ++i) by_id.emplace(rows[i].id, i);  // a repeated id: its first row
    std::vector<std::vector<size_t>> children(n);
    std::vector<bool> is_root(n, false);
    for (size_t i = 0; i < n; ++i) {
        auto it = by_id.find(rows[i].parent);
        if (by_id.at(rows[i].id) != i) continue;  // a repeated id is mapped with its first row
        if (it == by_id.end())
            is_root[i] = true;
        else
            children[it->second].push_back(i);
    }

    std::vector<bool> done(n, false);
    // Depth first with a stack of its own (a chain of any depth), parents
    // before children, a whole subtree before the next sibling.
    auto walk = [&](size_t root, int64_t parent) {
        std::vector<std::pair<size_t, int64_t>> stack{{root, parent}};
        while (!stack.empty()) {
            auto [i, m] = stack.back();
            stack.pop_back();
            if (done[i]) continue;  // reached again through a loop
            done[i] = true;
            const int64_t mapped = map(rows[i], m);
            result.mapped[rows[i].id] = mapped;
            for (auto c = children[i].rbegin(); c != children[i].rend(); ++c)
                if (!done[*c]) stack.emplace_back(*c, mapped);
        }
    };
    for (size_t i = 0; i < n; ++i)
        if (is_root[i]) walk(i, rows[i].parent);

    // What is left hangs below a loop of parent links. Break each loop at the
    // member reached first from the row order and place it at the top level.
    std::vector<size_t> seen_in(n, SIZE_MAX);
    for (size_t i = 0; i < n; ++i) {
        if (done[i] || by_id.at(rows[i].id) != i) continue;
        size_t j = i;
        while (seen_in[j] != i) {
            seen_in[j] = i;
            j = by_id.at(rows[j].parent);
        }
        result.loops.push_back(rows[j].id);
        walk(j, 0);
    }
    return result;
}

run::Outcome RunGroupMerge(const GroupMergeArgs& args, run::Report& report,
                           const run::CancelToken& cancel) {
    struct Stopped {};
    args.merged = {};
    try {
        Mapper mapper(args.conn, args.main_db);
        args.merged = WalkGroups(args.rows, [&](const GroupRow& g, int64_t parent) {
            report.Pump();
            if (cancel.Cancelled()) throw Stopped{};
            if (args.before_group) args.before_group();
            return mapper.Map(g, parent);
        });
    } catch (const Stopped&) {
        return run::Outcome::Cancelled();
    } catch (const catalogue::DbError& e) {
        return run::Outcome::Failed(e.what());
    }
    return run::Outcome::Done();
}

}  // namespace plug::userdata
