#include "plug/import/conversion.h"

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
    for (auto t : kCatalogueTables)
        for (auto suffix : {kNewSuffix, kOldSuffix}) {
            if (before) before("prepare");
            db.Exec("DROP TABLE IF EXISTS " +
                    catalogue::SqlTable(library, std::string(t) + std::string(suffix)));
        }
}

void CheckDumpColumns(catalogue::Connection& db, const std::string& library,
                      const ImportTexts& texts) {
    std::map<std::string, std::set<std::string>> present;
    auto q = db.Open(
        "SELECT LOWER(TABLE_NAME), LOWER(COLUMN_NAME) FROM information_schema.COLUMNS "
        "WHERE TABLE_SCHEMA=" +
        catalogue::SqlString(db, library));
    while (q.Next()) present[q.Str(size_t{0})].insert(q.Str(size_t{1}));
    q.Close();
    for (const auto& [table, columns] : ReadColumns()) {
        const auto found = present.find(table);
        if (found == present.end())
            throw ImportRefused(texts[Text::kDumpTableMissing] + " " + table);
        for (const auto& column : columns)
            if (!found->second.count(platform::AsciiLower(column)))
                throw ImportRefused(texts[Text::kDumpColumnMissing] + " " + table + "." + column);
    }
}

void CheckBookCount(catalogue::Connection& db, const std::string& library,
                    const ImportTexts& texts) {
    if (!LowerTables(db, library).count("svbook")) return;
    const int64_t catalogue =
        Count(db, "SELECT COUNT(*) FROM " + catalogue::SqlTable(library, "svbook"));
    const int64_t dump =
        Count(db, "SELECT COUNT(*) FROM " + catalogue::SqlTable(library, "libbook"));
    if (catalogue > 0 && dump * 2 < catalogue)
        throw ImportRefused(texts[Text::kDumpShrunk] + " " + std::to_string(dump) + " / " +
                            std::to_string(catalogue));
}

void PrepareNewCatalogue(catalogue::Connection& db, const std::string& library,
                         const StepHook& before) {
    const std::set<std::string> tables = LowerTables(db, library);
    for (auto name : kCatalogueTables) {
        const std::string t(name), t_new = t + std::string(kNewSuffix);
        const std::string table = catalogue::SqlTable(library, t);
        const std::string table_new = catalogue::SqlTable(library, t_new);
        if (!tables.count(t)) {
            if (t != "svauthoraliase") throw ImportRefused("The library has no table " + t);
            if (before) before("prepare");
            db.Exec("CREATE TABLE " + table + std::string(kAliasTableDefinition));
        }
        if (t_new == kNewAliasTable && tables.count(t_new)) continue;  // loaded by this run
        if (before) before("prepare");
        db.Exec("CREATE TABLE " + table_new + " LIKE " + table);
        if (before) before("prepare");
        db.Exec("INSERT INTO " + table_new + " SELECT * FROM " + table);
    }
}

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

void DropOldCatalogue(catalogue::Connection& db, const std::string& library,
                      const StepHook& before) {
    for (auto name : kCatalogueTables) {
        if (before) before("swap");
        db.Exec("DROP TABLE IF EXISTS " +
                catalogue::SqlTable(library, std::string(name) + std::string(kOldSuffix)));
    }
}

}  // namespace plug::import
