#pragma once
// The table a downloaded dump loads, by its file's name. The file itself is
// read as data by the dump reader (plug/catalogue/dump_reader.h), which
// refuses anything but the statements a dump of that one table holds.
//
//   const std::string table = DumpTableName("lib.libbook.sql");   // "libbook"
#include <string>
#include <string_view>

namespace plug::import {

// The table a dump file loads: the part before ".sql" after the last other
// dot ("lib.libbook.sql" -> "libbook", "libbook.sql" -> "libbook"); "" when the
// name has no ".sql" ending or nothing before it.
std::string DumpTableName(std::string_view file_name);

// The books' dump table: the largest, whose count the import guards and
// whose keys are the run's longest path.
inline constexpr std::string_view kBookDumpTable = "libbook";

}  // namespace plug::import
