#pragma once
// The import's alias stage, run after the downloaded alias dump was loaded
// into the library database: the job of the import dialog's preparedata.
#include <string>
#include <string_view>
#include <vector>

#include "plug/catalogue/connection.h"

namespace plug::alias {

// Reads the alias table `table` (as it stands in a statement: qualified or
// not) in the server's order: BadId and GoodId of each row into the two
// parallel lists, which are emptied first. Errors pass to the caller; a NULL id
// or one that does not fit 32 bits is one (DbError naming the row).
void LoadAliasTable(catalogue::Connection& db, const std::string& table,
                    std::vector<int32_t>& bad_id, std::vector<int32_t>& good_id);

// Reads `libavtoraliase` of `database` in the server's order, resolves its
// chains, drops that table, keeps the downloaded dump (`sqlpath` +
// "lib.libavtoraliase.sql") as ".old" when that name is free, writes the
// resolved pairs over the dump's name as the table `target_table` (the host's
// `svauthoraliase` or the one the import builds beside it), and returns the log
// line: passes_text + ": " + passes + " - " +
// replacements_text + ":" + replacements. `sqlpath` ends with a delimiter.
// Errors of the query, the drop and the writing pass to the caller; the
// rename reports nothing.
std::string PrepareAliasDump(catalogue::Connection& db, std::string_view database,
                             std::string_view sqlpath, std::string_view passes_text,
                             std::string_view replacements_text,
                             std::string_view target_table = "svauthoraliase");

}  // namespace plug::alias
