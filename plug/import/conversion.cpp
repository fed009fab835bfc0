/*
 * Builds a second set of catalogue tables beside the live ones, checks the loaded dump tables and
 * exchanges the two sets by renaming. DropLeftovers has to run first, because PrepareNewCatalogue
 * creates its tables without IF NOT EXISTS and fails on one that is still there. The key
 * statements it returns are for the caller to run once the tables are filled, before
 * SwapInNewCatalogue. Progress is recorded nowhere but in the table names: PutBackHalfSwap works
 * out from the suffixes present how far a swap got. A separate group of text functions splits SQL
 * into words to tell which tables a statement names and may write.
 */
#include "plug/import/conversion.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <vector>

#include "platform/text.h"
#include "plug/catalogue/sql_escape.h"

namespace plug::import {

namespace {

using Text = ImportText;

// The host's alias table, made when the library has none yet.
constexpr std::string_view kAliasTableDefinition =
    " (\n"
    "  `AliaseId` int(11) NOT NULL auto_increment,\n"
    "  `BadId` int(11) NOT NULL default '0',\n"
    "  `GoodId` int(11) NOT NULL default '0',\n"
    "  PRIMARY KEY  (`AliaseId`),\n"
    "  KEY `u` (`BadId`,`GoodId`),\n"
    "  KEY `BadId` (`BadId`),\n"
    "  KEY `GoodId` (`GoodId`)\n"
    ") ENGINE=MyISAM DEFAULT CHARSET=utf8";

// The columns the conversion script reads from each dump table.
const std::map<std::string, std::vector<std::string>>& ReadColumns() {
    // Table names are lower-case because they are compared with LOWER(TABLE_NAME); column names
    // are lowered at the check and keep their spelling for the message. The map's order makes
    // ConversionReads and the first refusal follow the alphabet.
    static const std::map<std::string, std::vector<std::string>> columns = {
        {"libbook", {"BookId", "FileType", "md5", "Title", "FileSize", "Time", "Lang", "Deleted"}},
        {"libfilename", {"BookId", "FileName"}},
        {"libavtorname", {"AvtorId", "FirstName", "MiddleName", "LastName", "NickName"}},
        {"libavtor", {"BookId", "AvtorId"}},
        {"libgenrelist", {"GenreId", "GenreCode", "GenreDesc", "GenreMeta"}},
        {"libgenre", {"BookId", "GenreId"}},
        {"libseqname", {"SeqId", "SeqName"}},
        {"libseq", {"BookId", "SeqId", "SeqNumb"}},
    };
    return columns;
}

// Lower-cased so that the lower-case constants match on a server that keeps the case of table
// names.
std::set<std::string> LowerTables(catalogue::Connection& db, const std::string& library) {
    std::set<std::string> tables;
    for (const auto& t : db.Tables(library)) tables.insert(platform::AsciiLower(t));
    return tables;
}

int64_t Count(catalogue::Connection& db, const std::string& sql) {
    auto q = db.Open(sql);
    return q.Next() ? q.Int(size_t{0}) : 0;
}

}  // namespace

void DropLeftovers(catalogue::Connection& db, const std::string& library, const StepHook& before) {
    // Has to come before the drops: after a half-done swap a T_old can be the only copy of the
    // live table, and the loop below would delete it.
    PutBackHalfSwap(db, library, before);
    for (auto t : kCatalogueTables)
        for (auto suffix : {kNewSuffix, kOldSuffix}) {
            if (before) before("prepare");
            db.Exec("DROP TABLE IF EXISTS " +
                    catalogue::SqlTable(library, std::string(t) + std::string(suffix)));
        }
    if (before) before("prepare");
    db.Exec("DROP TABLE IF EXISTS " +
            catalogue::SqlTable(library, std::string(kConversionWorkTable)));
}

bool PutBackHalfSwap(catalogue::Connection& db, const std::string& library,
                     const StepHook& before) {
    const std::set<std::string> tables = LowerTables(db, library);
    auto has = [&](std::string_view t, std::string_view suffix = {}) {
        return tables.count(std::string(t) + std::string(suffix)) > 0;
    };
    // The swap renames pair after pair: T to T_old, then T_new to T. It
    // stopped between the two of a pair when a table is gone with its T_old
    // beside it, and between two pairs when one pair is done (T_old, no
    // T_new) while another is not begun (T_new, no T_old). Before a swap
    // no T_old is left (the leftovers go first), and after one no T_new.
    bool gone = false, done = false, not_begun = false;
    // The flags gather over all tables because the second sign needs two of them: svbook with
    // svbook_old but no svbook_new sets `done`, svseq with svseq_new but no svseq_old sets
    // `not_begun`, and only together do they mean a swap that stopped.
    for (auto t : kCatalogueTables) {
        gone = gone || (!has(t) && has(t, kOldSuffix));
        done = done || (has(t) && has(t, kOldSuffix) && !has(t, kNewSuffix));
        not_begun = not_begun || (has(t) && has(t, kNewSuffix) && !has(t, kOldSuffix));
    }
    // `done` alone is a finished swap whose old tables remain, `not_begun` alone a run that ended
    // before its swap. Neither needs mending, and DropLeftovers removes what they left. Past this
    // line at least one table gets a rename, so the statement is not empty.
    if (!gone && !(done && not_begun)) return false;
    std::string rename;
    auto add = [&](const std::string& from, const std::string& to) {
        rename += std::string(rename.empty() ? "RENAME TABLE " : ", ") +
                  catalogue::SqlTable(library, from) + " TO " + catalogue::SqlTable(library, to);
    };
    for (auto name : kCatalogueTables) {
        const std::string t(name), t_old = t + std::string(kOldSuffix),
                                   t_new = t + std::string(kNewSuffix);
        if (!has(t) && has(t_old)) {
            add(t_old, t);  // the first rename done, the second not
        } else if (has(t) && has(t_old) && !has(t_new)) {
            // RENAME TABLE works from left to right, so T has to give up its name before T_old can
            // take it. A pair that was not begun matches neither branch and stays as it is.
            add(t, t_new);  // both done: the new one goes aside again
            add(t_old, t);
        }
    }
    if (before) before("prepare");
    db.Exec(rename);
    return true;
}

std::vector<std::string> ConversionReads() {
    std::vector<std::string> tables;
    for (const auto& [table, columns] : ReadColumns()) tables.push_back(table);
    return tables;
}

std::vector<std::string> StatementWords(std::string_view sql) {
    std::vector<std::string> words;
    auto word_char = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    };
    for (size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        if (c == '`') {
            // A back-quote without its partner ends the scan; the words found so far are still
            // returned.
            const size_t end = sql.find('`', i + 1);
            if (end == std::string_view::npos) break;
            words.push_back(platform::AsciiLower(std::string(sql.substr(i + 1, end - i - 1))));
            i = end + 1;
        } else if (c == '\'' || c == '"') {
            // A backslash skips the character after it, so an escaped quote does not end the
            // string. A doubled quote needs no case of its own: 'it''s' is passed over as 'it' and
            // then 's'. `end` may run past the text, which the loop's size test allows for.
            size_t end = i + 1;
            while (end < sql.size() && sql[end] != c) end += sql[end] == '\\' ? 2 : 1;
            i = end + 1;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            const size_t end = sql.find('\n', i);
            i = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
        } else if (word_char(c)) {
            // A dot is no word character, so a qualified name gives two words: lib.svbook becomes
            // "lib" and "svbook".
            size_t end = i;
            while (end < sql.size() && word_char(sql[end])) ++end;
            words.push_back(platform::AsciiLower(std::string(sql.substr(i, end - i))));
            i = end;
        } else {
            ++i;
        }
    }
    return words;
}

// Walks the words with `k`, testing the bound before each read. For "CREATE TABLE IF NOT EXISTS
// `T_x` (...)" `k` goes from 1 past "create" to 2 past "table" to 5 past "exists", and the result
// is "t_x". A statement that breaks off early gives "".
std::string CreatedTable(std::string_view sql) {
    const std::vector<std::string> w = StatementWords(sql);
    size_t k = 0;
    if (k >= w.size() || w[k++] != "create") return {};
    if (k < w.size() && w[k] == "temporary") ++k;
    if (k >= w.size() || w[k++] != "table") return {};
    if (k + 2 < w.size() && w[k] == "if" && w[k + 1] == "not" && w[k + 2] == "exists") k += 3;
    return k < w.size() ? w[k] : std::string();
}

StatementTables TablesOf(std::string_view sql,
                         const std::function<bool(const std::string& name)>& is_table) {
    StatementTables t;
    const std::vector<std::string> w = StatementWords(sql);
    for (const std::string& word : w)
        if (is_table(word) && std::find(t.named.begin(), t.named.end(), word) == t.named.end())
            t.named.push_back(word);
    const std::string verb = w.empty() ? std::string() : w[0];
    // An empty statement counts as session too, since it names nothing. Such a result returns with
    // `written` and `temporary` empty, though a SET keeps the tables it named.
    t.session = verb == "set" || t.named.empty();
    if (t.session) return t;
    static const std::set<std::string> one_target = {"insert", "replace", "create",
                                                     "drop",   "alter",   "truncate"};
    // `named` is in order of first appearance and these verbs put their target ahead of any
    // source, so the first name is the target: "insert into svbook_new select ... from libbook"
    // writes svbook_new and only reads libbook. For other verbs all names count as written, which
    // is the cautious reading.
    if (one_target.count(verb))
        t.written.push_back(t.named[0]);
    else
        t.written = t.named;
    // Reached only when `is_table` accepted at least one name in the statement; otherwise it has
    // already returned as a session statement.
    if (verb == "create" && w.size() > 1 && w[1] == "temporary") t.temporary = CreatedTable(sql);
    return t;
}

std::vector<catalogue::ColumnDef> ConversionAddedColumns(std::string_view table) {
    if (!platform::EqualsNoCase(table, "libavtorname")) return {};
    catalogue::ColumnDef master;
    master.name = "MasterId";
    master.type = "int";
    master.attributes = {"NOT NULL", "DEFAULT 0"};
    master.cls = catalogue::ColumnClass::kNumber;
    return {master};
}

// Fetches the column names in one query, groups them by table, then walks the required list and
// returns at the first gap, so a message names one table or column even when more are lacking.
std::string CheckDumpColumns(catalogue::Connection& db, const std::string& library,
                             const ImportTexts& texts, const std::string& only) {
    std::map<std::string, std::set<std::string>> present;
    std::string sql =
        "SELECT LOWER(TABLE_NAME), LOWER(COLUMN_NAME) FROM information_schema.COLUMNS "
        "WHERE TABLE_SCHEMA=" +
        catalogue::SqlString(db, library);
    if (!only.empty()) sql += " AND TABLE_NAME=" + catalogue::SqlString(db, only);
    auto q = db.Open(sql);
    while (q.Next()) present[q.Str(size_t{0})].insert(q.Str(size_t{1}));
    q.Close();
    for (const auto& [table, columns] : ReadColumns()) {
        // An `only` that is not among the tables read skips every round and so passes with "".
        if (!only.empty() && table != platform::AsciiLower(only)) continue;
        const auto found = present.find(table);
        if (found == present.end()) return texts[Text::kDumpTableMissing] + " " + table;
        for (const auto& column : columns)
            if (!found->second.count(platform::AsciiLower(column)))
                return texts[Text::kDumpColumnMissing] + " " + table + "." + column;
    }
    return {};
}

std::string CheckBookCount(catalogue::Connection& db, const std::string& library,
                           const ImportTexts& texts) {
    // Without a catalogue in place there is nothing to measure the dump against, so it passes
    // uncounted.
    if (!LowerTables(db, library).count("svbook")) return {};
    const int64_t catalogue =
        Count(db, "SELECT COUNT(*) FROM " + catalogue::SqlTable(library, "svbook"));
    const int64_t dump =
        Count(db, "SELECT COUNT(*) FROM " + catalogue::SqlTable(library, "libbook"));
    // With 100 books in place, a dump of 49 is refused (98 < 100) and one of 50 passes.
    if (catalogue > 0 && dump * 2 < catalogue)
        return texts[Text::kDumpShrunk] + " " + std::to_string(dump) + " / " +
               std::to_string(catalogue);
    return {};
}

NewCatalogue PrepareNewCatalogue(catalogue::Connection& db, const std::string& library,
                                 const ImportTexts& texts, bool alias_loaded,
                                 const StepHook& before) {
    // A snapshot from before anything is made: the loops below judge by it and do not see the
    // tables they create.
    const std::set<std::string> tables = LowerTables(db, library);
    NewCatalogue made;
    for (auto name : kCatalogueTables)
        if (!tables.count(std::string(name)) && name != "svauthoraliase") {
            // The alias table alone may be missing here, because the next loop creates it.
            made.refused = texts[Text::kNoCatalogueTable] + " " + std::string(name);
            return made;
        }
    for (auto name : kCatalogueTables) {
        const std::string t(name), t_new = t + std::string(kNewSuffix);
        const std::string table = catalogue::SqlTable(library, t);
        const std::string table_new = catalogue::SqlTable(library, t_new);
        if (!tables.count(t)) {  // the alias table, which older libraries lack
            if (before) before("prepare");
            db.Exec("CREATE TABLE " + table + std::string(kAliasTableDefinition));
        }
        // Comes after the creation of T on purpose: the swap renames svauthoraliase itself too, so
        // it has to exist even when its T_new comes from the load.
        if (t_new == kNewAliasTable && alias_loaded) continue;
        if (before) before("prepare");
        // LIKE copies columns and keys but no rows.
        db.Exec("CREATE TABLE " + table_new + " LIKE " + table);
        if (std::find(kBuiltTables.begin(), kBuiltTables.end(), name) == kBuiltTables.end()) {
            if (before) before("prepare");
            db.Exec("INSERT INTO " + table_new + " SELECT * FROM " + table);
            continue;
        }
        // Built whole: its plain keys are made after its rows, each by one sort.
        std::string definition;
        {
            auto q = db.Open("SHOW CREATE TABLE " + table_new);
            if (q.Next()) definition = q.Str(size_t{1});
        }
        std::string drop, add;
        for (const std::string& line : PlainKeys(definition)) {
            // For "KEY `BadId` (`BadId`)" `open` is 4 and `close` is 10, which cuts out "`BadId`"
            // with its quotes for DROP KEY, while the whole line goes after ADD. A line of another
            // shape is passed over and its key simply stays on the table.
            const size_t open = line.find('`'), close = line.find("` (");
            if (open == std::string::npos || close == std::string::npos || close <= open) continue;
            drop += std::string(drop.empty() ? "" : ", ") + "DROP KEY " +
                    line.substr(open, close + 1 - open);
            add += std::string(add.empty() ? "" : ", ") + "ADD " + line;
        }
        // With no plain key the ALTER would have nothing to do, and there is nothing to add back.
        if (drop.empty()) continue;
        if (before) before("prepare");
        db.Exec("ALTER TABLE " + table_new + " " + drop);
        // From here the keys exist only in this statement; if it is not run before the swap, the
        // live table goes without them.
        made.add_keys.emplace_back(t_new, "ALTER TABLE " + table_new + " " + add);
    }
    return made;
}

// Relies on SHOW CREATE TABLE putting each definition on its own line.
std::vector<std::string> PlainKeys(const std::string& create_table) {
    std::vector<std::string> keys;
    size_t at = 0;
    while (at < create_table.size()) {
        size_t end = create_table.find('\n', at);
        if (end == std::string::npos) end = create_table.size();
        std::string line = create_table.substr(at, end - at);
        at = end + 1;
        const size_t first = line.find_first_not_of(' ');
        // The match is made at the first non-blank character, so "PRIMARY KEY", "UNIQUE KEY" and
        // "FULLTEXT KEY" lines fail it.
        if (first == std::string::npos || line.compare(first, 5, "KEY `") != 0) continue;
        line.erase(0, first);
        // Only the tail is trimmed: "KEY `u` (`BadId`,`GoodId`)," loses its last comma and keeps
        // the one between the columns, so the callers can join keys with commas of their own.
        while (!line.empty() && (line.back() == ',' || line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        keys.push_back(line);
    }
    return keys;
}

// Needs T and T_new for every catalogue table and no T_old, or the server rejects the statement.
// Within a pair T moves away first to free its name: "svbook TO svbook_old, svbook_new TO svbook".
// Being one statement, it shows other sessions no moment without a table.
void SwapInNewCatalogue(catalogue::Connection& db, const std::string& library,
                        const StepHook& before) {
    std::string rename;
    for (auto name : kCatalogueTables) {
        const std::string t(name);
        rename += std::string(rename.empty() ? "RENAME TABLE " : ", ") +
                  catalogue::SqlTable(library, t) + " TO " +
                  catalogue::SqlTable(library, t + std::string(kOldSuffix)) + ", " +
                  catalogue::SqlTable(library, t + std::string(kNewSuffix)) + " TO " +
                  catalogue::SqlTable(library, t);
    }
    if (before) before("swap");
    db.Exec(rename);
}

// Stopping part way does no harm: the remaining T_old have no T_new beside them, so
// PutBackHalfSwap does not take them for a broken swap and the next DropLeftovers removes them.
void DropOldCatalogue(catalogue::Connection& db, const std::string& library,
                      const StepHook& before) {
    for (auto name : kCatalogueTables) {
        if (before) before("swap");
        db.Exec("DROP TABLE IF EXISTS " +
                catalogue::SqlTable(library, std::string(name) + std::string(kOldSuffix)));
    }
}

}  // namespace plug::import
