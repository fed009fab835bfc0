#pragma once
// The backup file of the user's data: an SQL script that, replayed, creates the
// staging database `importtmp` and fills it with copies of the exported tables.
// Files of the host's earlier plug-in and ours restore in both directions, so
// the fixed lines below are the format's own and must not change.
//
//     (empty line)
//     DROP DATABASE IF EXISTS importtmp;
//     CREATE DATABASE IF NOT EXISTS importtmp;
//     USE importtmp;
//     (empty line)
//     up to four sections (library tables, download queue, group names, group
//     links), each: preamble, one block per table, footer
//     -- end of backup          (ours only; the earlier restore skips comments)
//
// Every line ends with CR LF.
#include <array>
#include <bitset>
#include <string>
#include <string_view>
#include <vector>

namespace plug::userdata {

// The data sets of the dialog's check group, in item order.
enum DataSet : size_t {
    kRating = 0,
    kKeywords = 1,
    kNotes = 2,
    kDownloaded = 3,
    kNews = 4,
    kQueue = 5,
    kGroups = 6,
};
constexpr size_t kDataSetCount = 7;
using DataSets = std::bitset<kDataSetCount>;

// The tables each data set exports, in the order they are written and applied.
const std::vector<std::string_view>& DataSetTables(size_t set);
// The data set a table of a backup belongs to (kDataSetCount for none).
size_t DataSetOf(std::string_view table);
// Every table a backup file may hold.
const std::vector<std::string_view>& BackupTables();
bool IsBackupTable(std::string_view name);

// The databases a backup or restore works on. The shared and staging names are
// fixed for the host; tests give each run databases of its own.
struct Databases {
    std::string library;                // DBNAME
    std::string main = "svlbr_main";    // the shared download queue and groups
    std::string staging = "importtmp";  // where a backup file is loaded
    // Where the library's tables go while restored ones take their place: a
    // database of its own, since a foreign key's name is unique per database.
    std::string aside() const { return staging + "_old"; }
};

// The staging database's name as every backup file writes it.
inline constexpr std::string_view kFileStaging = "importtmp";

inline constexpr std::string_view kEol = "\r\n";
// The five head lines.
const std::vector<std::string_view>& HeadLines();
// A section's preamble for the exchange's character set, and its footer.
std::vector<std::string> PreambleLines(std::string_view charset);
const std::vector<std::string_view>& FooterLines();
// The last line of a backup file we write: a comment, so that the earlier
// plug-in's restore replays our files unchanged, and the proof that the file
// was not cut short.
inline constexpr std::string_view kEndMarker = "-- end of backup";

// A table or column name as the file writes it: bare when it is made of
// letters, digits, "_" and "$" and starts with a letter, else back-quoted.
std::string DumpName(std::string_view name);

}  // namespace plug::userdata
