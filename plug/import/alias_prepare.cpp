/*
 * Turns the alias table into a dump file of resolved pairs: the rows are loaded, resolved in
 * memory and written out, and the table itself is dropped on the way.
 */
#include "plug/import/alias_prepare.h"

#include "plug/catalogue/sql_escape.h"
#include "plug/import/alias_dump.h"

namespace plug::alias {

// Row k fills index k of both lists, which keeps them equal in length as ResolveAliases requires.
void LoadAliasTable(catalogue::Connection& db, const std::string& table,
                    std::vector<int32_t>& bad_id, std::vector<int32_t>& good_id) {
    bad_id.clear();
    good_id.clear();
    auto q = db.Open("select * from " + table);
    while (q.Next()) {
        bad_id.push_back(static_cast<int32_t>(q.Int("badid")));
        good_id.push_back(static_cast<int32_t>(q.Int("goodid")));
    }
}

std::string PrepareAliasDump(catalogue::Connection& db, std::string_view database,
                             std::string_view sqlpath, std::string_view passes_text,
                             std::string_view replacements_text) {
    const std::string table = catalogue::SqlTable(database, "libavtoraliase");
    std::vector<int32_t> bad_id, good_id;
    LoadAliasTable(db, table, bad_id, good_id);
    // Edits both lists in place; KeptAliases below then leaves out pairs whose good id became
    // negative.
    AliasCounters counters = ResolveAliases(bad_id, good_id);
    // The rows must be in memory by now, since this removes their source.
    db.Exec("drop table if exists " + table);
    KeepDownloadedAliasDump(sqlpath);
    WriteAliasDump(std::string(sqlpath) + std::string(kAliasDumpName), ImportAliasLayout(),
                   KeptAliases(bad_id, good_id));
    return AliasCounterLine(passes_text, replacements_text, counters);
}

}  // namespace plug::alias
