// Shows a library settings file as the plug-in reads it.
#include <iostream>

#include "plug/config/host_config.h"
#include "plug/config/settings.h"
#include "standin/host/commands.h"

namespace plughost {
namespace {

int ShowSettings(PlugApi*, const Args& a) {
    if (a.Positional().empty()) throw UsageError("missing the settings file");
    platform::IniFile ini(a.Positional()[0]);
    namespace s = plug::settings;
    auto f = s::ReadFormats(ini);
    std::string formats;
    // The schemes are numbered from 1, so index 0 is not looked at. With 1 and 3 on the text is "1
    // 3 ", and with none on it is empty.
    for (int i = 1; i <= 9; ++i) formats += f[i] ? std::to_string(i) + " " : "";
    PrintOutput("file-name schemes on", formats);
    auto net = s::ReadNet(ini);
    PrintOutput("web site", net.liburl);
    PrintOutput("dump server", net.baseurl);
    PrintOutput("download threads", std::to_string(net.thread));
    PrintOutput("time-out (ms)", std::to_string(net.timeout));
    PrintOutput("download folder", s::ReadDlPath(ini));
    PrintOutput("dump folder", s::ReadSqlPath(ini));
    PrintOutput("temporary folder", s::ReadTmpPath(ini));
    int n = 0;
    for (const auto& folder : s::CollectionFolders(ini))
        PrintOutput("collection folder " + std::to_string(++n), folder);
    // Folders that are searched are skipped here; this adds the ones with searched off, which are
    // printed without a number.
    for (const auto& b : s::ReadBookLocations(ini))
        if (!b.searched) PrintOutput("switched-off folder", b.folder);
    // An empty download name marks a table file that is not fetched, such as the conversion script
    // that new-library writes into its settings file.
    for (const auto& [load, download] : s::ReadTables(ini))
        PrintOutput("table " + load, download.empty() ? "(local file)" : download);
    // The server settings do not come from the INI given on the command line but from the host
    // configuration, so they are the same for every library file. The password is left out of the
    // output.
    auto mysql = plug::ReadMySqlSettings();
    PrintOutput("MySQL server", mysql.user + "@" + mysql.server + ":" + std::to_string(mysql.port));
    PrintOutput("language file", plug::LanguageFilePath());
    return 0;
}

Register r{{"settings", "INI", "shows a library settings file as the plug-in reads it", false,
            ShowSettings}};

}  // namespace
}  // namespace plughost
