/*
 * Holds the fixed vocabulary of a backup file: the tables behind each data set, the literal lines
 * around the sections, and the spelling of names. DataSetTables is the one table list;
 * BackupTables flattens it, and DataSetOf and IsBackupTable search it. The writer emits these
 * lines and the reader takes its admitted tables from the same list, so a change here alters both
 * what is written and what is accepted.
 */
#include "plug/userdata/backup_format.h"

#include <algorithm>

#include "platform/text.h"
#include "plug/catalogue/sql_escape.h"

namespace plug::userdata {

// The rows stand in DataSet order, so set 4 (kNews) gives svnews and svnewsname. Names must be
// lower case, since the lookups lower only their argument. A set of 7 or more makes at() throw
// std::out_of_range.
const std::vector<std::string_view>& DataSetTables(size_t set) {
    static const std::array<std::vector<std::string_view>, kDataSetCount> tables = {{
        {"svrating"},
        {"svuserkeyword"},
        {"svuserprim"},
        {"svdownloaddata"},
        {"svnews", "svnewsname"},
        {"svdownload"},
        {"svgroupname", "svgroup"},
    }};
    return tables.at(set);
}

const std::vector<std::string_view>& BackupTables() {
    static const std::vector<std::string_view> all = [] {
        std::vector<std::string_view> v;
        for (size_t i = 0; i < kDataSetCount; ++i)
            for (auto t : DataSetTables(i)) v.push_back(t);
        return v;
    }();
    return all;
}

size_t DataSetOf(std::string_view table) {
    const std::string lower = platform::AsciiLower(table);
    for (size_t s = 0; s < kDataSetCount; ++s) {
        const auto& tables = DataSetTables(s);
        if (std::find(tables.begin(), tables.end(), lower) != tables.end()) return s;
    }
    // This value is no valid index: test for it before calling DataSetTables.
    return kDataSetCount;
}

bool IsBackupTable(std::string_view name) {
    const std::string lower = platform::AsciiLower(name);
    const auto& all = BackupTables();
    return std::find(all.begin(), all.end(), lower) != all.end();
}

const std::vector<std::string_view>& HeadLines() {
    static const std::vector<std::string_view> lines = {
        "",
        "DROP DATABASE IF EXISTS importtmp;",
        "CREATE DATABASE IF NOT EXISTS importtmp;",
        "USE importtmp;",
        "",
    };
    return lines;
}

// The old values are saved in user variables before SET NAMES overwrites them, and FooterLines
// reads the same variables back, so both lists must change together. NO_AUTO_VALUE_ON_ZERO keeps a
// stored 0 in an auto-increment column from becoming a new number.
std::vector<std::string> PreambleLines(std::string_view charset) {
    return {
        "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;",
        "/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;",
        "/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;",
        "/*!40101 SET NAMES " + std::string(charset) + " */;",
        "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;",
        "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;",
    };
}

const std::vector<std::string_view>& FooterLines() {
    static const std::vector<std::string_view> lines = {
        "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;",
        "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;",
        "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;",
        "/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;",
        "/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;",
    };
    return lines;
}

std::string DumpName(std::string_view name) {
    auto letter = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // An empty name, a leading digit or underscore, or any non-ASCII byte leads to quoting:
    // dl_date stays bare, _date does not.
    bool bare = !name.empty() && letter(static_cast<unsigned char>(name[0]));
    for (unsigned char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$') bare = false;
    return bare ? std::string(name) : catalogue::SqlIdent(name);
}

}  // namespace plug::userdata
