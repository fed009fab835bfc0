/*
 * Derives a dump's table name by trimming a view of its path from both ends, copying only the
 * result.
 */
#include "plug/import/dump_check.h"

#include "platform/text.h"

namespace plug::import {

std::string DumpTableName(std::string_view file_name) {
    const size_t slash = file_name.find_last_of("/\\");
    if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
    // A bare ".sql" fails the size test, so it gives "" too.
    if (file_name.size() <= 4 ||
        !platform::EqualsNoCase(file_name.substr(file_name.size() - 4), ".sql"))
        return {};
    file_name.remove_suffix(4);
    const size_t dot = file_name.rfind('.');
    if (dot != std::string_view::npos) file_name.remove_prefix(dot + 1);
    return std::string(file_name);
}

}  // namespace plug::import
