#pragma once
// The alias dump file: a MySQL dump script of 54 lines (40 header lines, one
// data line with the resolved pairs, 13 footer lines) that recreates the
// alias table, in the system's ANSI code page with CR LF after every line.
// The import writes it for the host's table `svauthoraliase`; the aliasdump
// tool writes the same layout for `libavtoraliase` with its own table line
// and a plain INSERT, so both come from these writers.
#include <string>
#include <string_view>
#include <vector>

#include "plug/alias/resolve.h"

namespace plug::alias {

// What differs between the files that share the layout.
struct AliasDumpLayout {
    std::string table;      // named in header lines 19, 22, 25, 37, 39, 40, the data line, line 42
    std::string line33;     // the line that closes the table definition
    std::string insert_op;  // the data line's statement word(s) before "INTO"
};

// The import's file: `table` (the host's `svauthoraliase`, or the table the
// import builds beside it), "INSERT ignore".
AliasDumpLayout ImportAliasLayout(std::string table = "svauthoraliase");

// The online library's alias table: a dump file whose name holds it is the alias dump.
inline constexpr std::string_view kAliasDumpTable = "libavtoraliase";
// The file the import writes over the downloaded alias dump, in `sqlpath`.
inline constexpr std::string_view kAliasDumpName = "lib.libavtoraliase.sql";
inline constexpr std::string_view kAliasDumpOldName = "lib.libavtoraliase.sql.old";

// The texts of the lines, without line ends, as UTF-8.
std::vector<std::string> AliasHeaderLines(const AliasDumpLayout& layout);  // lines 1 to 40
std::vector<std::string> AliasFooterLines(const AliasDumpLayout& layout);  // lines 42 to 54
// Line 41: "<insert_op> INTO `<table>` VALUES " and one "(position,BadId,GoodId)"
// per kept entry, separated by "," and closed by ";". With no entry kept the
// INSERT would have no tuple, which the server rejects; the line is then
// "<insert_op> INTO `<table>` SELECT 0,0,0 FROM DUAL WHERE 0;", which loads
// and adds nothing.
std::string AliasDataLine(const AliasDumpLayout& layout, const std::vector<AliasTuple>& kept);

// The three writers each open and close the file themselves and throw
// plug::FileIoError when it cannot be created or appended to.
// saveheader creates `fn` (truncating an existing file) with lines 1 to 40.
void saveheader(const std::string& fn, const AliasDumpLayout& layout);
// savedata appends the data line.
void savedata(const std::string& fn, const AliasDumpLayout& layout,
              const std::vector<AliasTuple>& kept);
// savefootter appends lines 42 to 54.
void savefootter(const std::string& fn, const AliasDumpLayout& layout);
// The whole file: header, data line, footer, in that order.
void WriteAliasDump(const std::string& fn, const AliasDumpLayout& layout,
                    const std::vector<AliasTuple>& kept);

// The log line of a resolution: passes_text + ": " + passes + " - " +
// replacements_text + ":" + replacements.
std::string AliasCounterLine(std::string_view passes_text, std::string_view replacements_text,
                             const AliasCounters& counters);

// Keeps the downloaded alias dump before the generated one is written:
// `sqlpath` + kAliasDumpName becomes kAliasDumpOldName when that name is
// free. An existing ".old" is never replaced; the rename then fails (false,
// no message) and the generated file overwrites the download.
bool KeepDownloadedAliasDump(std::string_view sqlpath);
// Puts the download back after the generated file was loaded: when the
// ".old" exists, the generated file is deleted and the ".old" renamed back.
// False when there was nothing to put back or a step failed; no message.
bool PutBackAliasDump(std::string_view sqlpath);

}  // namespace plug::alias
