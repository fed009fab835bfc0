/*
 * Turns the alias table in the database into a resolved dump file. LoadAliasTable reads the pairs
 * into two parallel vectors, ResolveAliases works on them, and KeptAliases picks the entries to
 * write. The table is dropped only after reading and resolving have succeeded, so a refused row
 * leaves both the table and the downloaded file as they were.
 */
#include "plug/alias/prepare.h"

#include <cstdint>
#include <string>

#include "plug/alias/dump.h"
#include "plug/catalogue/sql_escape.h"

namespace plug::alias {

void LoadAliasTable(catalogue::Connection& db, const std::string& table,
                    std::vector<int32_t>& bad_id, std::vector<int32_t>& good_id) {
    bad_id.clear();
    good_id.clear();
    auto q = db.Open("select * from " + table);
    // An id that is NULL or does not fit 32 bits would be resolved as another
    // (truncated) id and join false chains: such a table is refused.
    auto id = [&](const char* column) {
        if (q.IsNull(column))
            throw catalogue::DbError("NULL " + std::string(column) + " in row " +
                                     std::to_string(bad_id.size() + 1) + " of " + table);
        int64_t v = q.Int(column);
        // Without this check 4294967301, for one, would be cut to 5 and taken for another author's
        // id.
        if (v < INT32_MIN || v > INT32_MAX)
            throw catalogue::DbError("'" + std::to_string(v) + "' does not fit the " + column +
                                     " of row " + std::to_string(bad_id.size() + 1) + " of " +
                                     table);
        return static_cast<int32_t>(v);
    };
    while (q.Next()) {
        // The bad id is held back until the good one is read, because the messages count rows by
        // bad_id.size(): pushed earlier, a NULL goodid in row 3 would be reported as row 4.
        int32_t bad = id("badid");
        good_id.push_back(id("goodid"));
        bad_id.push_back(bad);
    }
}

std::string PrepareAliasDump(catalogue::Connection& db, std::string_view database,
                             std::string_view sqlpath, std::string_view passes_text,
                             std::string_view replacements_text, std::string_view target_table) {
    const std::string table = catalogue::SqlTable(database, kAliasDumpTable);
    std::vector<int32_t> bad_id, good_id;
    LoadAliasTable(db, table, bad_id, good_id);
    AliasCounters counters = ResolveAliases(bad_id, good_id);
    db.Exec("drop table if exists " + table);
    // Has to come before WriteAliasDump, which truncates the file of the same name.
    KeepDownloadedAliasDump(sqlpath);
    WriteAliasDump(std::string(sqlpath) + std::string(kAliasDumpName),
                   ImportAliasLayout(std::string(target_table)), KeptAliases(bad_id, good_id));
    return AliasCounterLine(passes_text, replacements_text, counters);
}

}  // namespace plug::alias
