/*
 * Turns the table list into full paths, choosing the folder for each entry by whether its packed
 * name is empty. The names are appended directly to the folders, so both must already end in a
 * delimiter, as PluginFolder's result does.
 */
#include "plug/import/load_plan.h"

#include "platform/fs.h"
#include "plug/config/settings.h"
#include "plug/import/download_stage.h"
#include "plug/misc/paths.h"

namespace plug::import {

std::string PluginFolder(const platform::IniFile& ini) {
    std::string plugfile = settings::ReadPlugFileName(ini);
    // The host names the plug-in relative to its plugins folder, with back-slashes.
#ifndef _WIN32
    for (char& c : plugfile)
        if (c == '\\') c = '/';
#endif
    const std::string rel = std::string(".") + platform::kPathDelim + "plugins" +
                            platform::kPathDelim + platform::ExtractFilePath(plugfile);
    // Normalising works on the text alone, so a "." or ".." part goes without the folder having to
    // exist.
    std::string folder = platform::FromPath(platform::ToPath(ExpandPath(rel)).lexically_normal());
    return platform::IncludeTrailingDelim(folder);
}

std::vector<std::string> LoadList(const LoadPlan& plan, const ImportTexts& texts) {
    std::vector<std::string> list;
    for (size_t i = 0; i < plan.table_files.size(); ++i) {
        // The two lists are paired by index, so packed_files needs an entry, even an empty one,
        // for each table file.
        const std::string& t = plan.table_files[i];
        if (!IsPlainFileName(t)) throw FileIoError(texts[ImportText::kBadTableName] + " " + t);
        list.push_back((plan.packed_files[i].empty() ? plan.plugin_folder : plan.sql_folder) + t);
    }
    return list;
}

}  // namespace plug::import
