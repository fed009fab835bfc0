#pragma once
// The catalogue an import builds beside the one in place, and the one step that
// swaps it in. Every catalogue table T that an import changes is built as
// T_new, made LIKE T: the tables the conversion script builds (kBuiltTables)
// start empty, without their plain keys, and the script fills them whole; the
// others start as a copy of T and the new-book selection changes them. One
// RENAME TABLE then puts every T aside as T_old and every T_new in its place,
// and the T_old are dropped. Whatever the engine of each table, a run that
// fails or is killed before the rename leaves the catalogue as it was (the
// next run drops its T_new first); one killed after it leaves the new
// catalogue (the next run drops the T_old). The user's own tables are never
// touched.
//
//   DropLeftovers(db, library);
//   const NewCatalogue made = PrepareNewCatalogue(db, library, texts, false);
//   ... the dumps loaded into their own tables, each checked when the
//   ... conversion first reads it: CheckDumpColumns(db, library, texts, "libbook"),
//   ... CheckBookCount(db, library, texts) (a far smaller libbook refuses the run);
//   ... the conversion script, then each of `made.add_keys` run, then the new-book selection ...
//   SwapInNewCatalogue(db, library);
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plug/catalogue/connection.h"
#include "plug/catalogue/dump_reader.h"
#include "plug/import/import_texts.h"

namespace plug::import {

// The catalogue tables an import changes.
inline constexpr std::array<std::string_view, 9> kCatalogueTables = {
    "svbook", "svauthor",  "svauthorname", "svgenre",       "svgenrename",
    "svseq",  "svseqname", "svnews",       "svauthoraliase"};
// Those the conversion script builds whole (their T_new start empty).
inline constexpr std::array<std::string_view, 7> kBuiltTables = {
    "svbook", "svauthor", "svauthorname", "svgenre", "svgenrename", "svseq", "svseqname"};
inline constexpr std::string_view kNewSuffix = "_new";
inline constexpr std::string_view kOldSuffix = "_old";
// The alias table the older dump generation resolves into (the alias stage
// writes its dump for this table).
inline constexpr std::string_view kNewAliasTable = "svauthoraliase_new";
// The one table the conversion script makes for its own use that is no
// temporary one (its sections share it): dropped with the leftovers.
inline constexpr std::string_view kConversionWorkTable = "sv_dumpbooks";

// Runs before each statement of the preparation ("prepare") and of the swap
// ("swap"): where a test makes the server go away.
using StepHook = std::function<void(std::string_view step)>;

// Drops every T_new and T_old an earlier run left, once a swap that stopped
// half way is put back (PutBackHalfSwap), and the conversion's work table.
void DropLeftovers(catalogue::Connection& db, const std::string& library,
                   const StepHook& before = {});

// The dump tables the conversion script reads (lower-case).
std::vector<std::string> ConversionReads();

// The words and names of a statement in order, lower-cased, back-quotes
// taken off; quoted strings and comments left out.
std::vector<std::string> StatementWords(std::string_view sql);

// What one statement of our scripts does with tables, for running statements
// side by side on several connections: the tables it names (lower-case; a
// name is a table when `is_table` says so), those it may write (the target of
// INSERT, REPLACE, CREATE, DROP, ALTER or TRUNCATE; every table of any other
// statement), and whether it sets up the session (a SET, or a statement that
// names no table), which every connection then runs.
struct StatementTables {
    std::vector<std::string> named, written;
    bool session = false;
    // The table a CREATE TEMPORARY TABLE makes ("" for another statement):
    // it lives on the connection that made it.
    std::string temporary;
};
StatementTables TablesOf(std::string_view sql,
                         const std::function<bool(const std::string& name)>& is_table);
// The table a CREATE [TEMPORARY] TABLE statement makes (lower-case), "" for
// another statement.
std::string CreatedTable(std::string_view sql);

// The columns the conversion reads that a dump table's older generation
// lacks: its load adds them to the table's definition, with their defaults
// (libavtorname's MasterId, 0 for no main author).
std::vector<catalogue::ColumnDef> ConversionAddedColumns(std::string_view table);

// The refusal, for the log, naming the table and the column when a dump table
// lacks a column the conversion reads (of every such table, or of `only`); ""
// when none does. A column it does not read changes nothing; libavtorname's
// MasterId is optional (the older generation has none: its load adds it, empty).
std::string CheckDumpColumns(catalogue::Connection& db, const std::string& library,
                             const ImportTexts& texts, const std::string& only = {});

// The refusal, for the log, when the loaded libbook holds less than half the
// books of the catalogue in place (the online library marks books deleted
// instead of removing them, so such a dump is broken); "" otherwise.
std::string CheckBookCount(catalogue::Connection& db, const std::string& library,
                           const ImportTexts& texts);

// Makes every T_new LIKE T (T made first, empty, when the library has none
// yet), empty for kBuiltTables and with T's rows for the others; an alias
// table this run loads itself (kNewAliasTable, when `alias_loaded`) is left
// to that load. The built tables' plain keys are left out, to be made after
// their rows. A library without one of the catalogue's tables is refused
// before anything is made.
struct NewCatalogue {
    std::string refused;  // why the library cannot take a new catalogue, for the log
    // Each built T_new and the statement that adds its plain keys back.
    std::vector<std::pair<std::string, std::string>> add_keys;
};
NewCatalogue PrepareNewCatalogue(catalogue::Connection& db, const std::string& library,
                                 const ImportTexts& texts, bool alias_loaded,
                                 const StepHook& before = {});
// The plain (not unique, not full-text) keys of a SHOW CREATE TABLE text, each
// as its definition ("KEY `name` (`column`(191)) COMMENT 'x'").
std::vector<std::string> PlainKeys(const std::string& create_table);

// The one RENAME TABLE. Where DDL is not crash-safe (MySQL before 8.0, its
// MyISAM tables on 8.0, MariaDB before 10.6), a server that dies during it
// may leave some pairs renamed and others not: PutBackHalfSwap mends that.
void SwapInNewCatalogue(catalogue::Connection& db, const std::string& library,
                        const StepHook& before = {});
// A catalogue that a swap left half way (a table missing with its T_old
// beside it) put back as it was before the swap, by one RENAME: every T_old
// in its place again, and a T already swapped in back as T_new. Whether
// there was one. On a server whose DDL is crash-safe there never is.
bool PutBackHalfSwap(catalogue::Connection& db, const std::string& library,
                     const StepHook& before = {});
// The T_old dropped.
void DropOldCatalogue(catalogue::Connection& db, const std::string& library,
                      const StepHook& before = {});

}  // namespace plug::import
