// Catalogue commands of the stand-in host: creating a library as the host
// would, and replaying a script on the configured MySQL server.
#include <iostream>

#include "platform/ini.h"
#include "platform/text.h"
#include "plug/catalogue/connection.h"
#include "plug/catalogue/script.h"
#include "plug/config/host_config.h"
#include "plug/config/settings.h"
#include "standin/host/commands.h"
#include "standin/schema/schema.h"

namespace plughost {
namespace {

using namespace plug::catalogue;

// The host configuration's server (the password only from there), with
// --server, --port and --user taking precedence.
ConnectionSettings ServerSettings(const Args& a, std::string database) {
    ConnectionSettings s = plug::ReadMySqlSettings(std::move(database));
    s.server = a.Get("server", s.server);
    s.user = a.Get("user", s.user);
    if (auto port = a.Get("port")) {
        auto n = platform::ParseInteger(*port);
        if (!n || *n <= 0 || *n > 65535) throw UsageError("--port must be a number");
        s.port = static_cast<int>(*n);
    }
    return s;
}

int Replay(PlugApi*, const Args& a) {
    std::string db = a.Require("db");
    if (a.Positional().size() != 1) throw UsageError("one script file expected");
    Connection conn(ServerSettings(a, db));
    conn.Open();
    ScriptOptions options;
    options.on_error = a.Flag("stop") ? OnScriptError::kStop : OnScriptError::kContinue;
    options.progress = [](int percent) { PrintOutput("progress", std::to_string(percent) + "%"); };
    options.error = [](const ScriptError& e) {
        std::cout << "error: statement " << e.statement << " at line " << e.line << ": "
                  << (e.code ? "[" + std::to_string(e.code) + "] " : "") << e.message << "\n";
        if (!e.text.empty()) {
            std::string head = e.text.substr(0, 120);
            for (char& c : head)
                if (c == '\n' || c == '\r') c = ' ';
            std::cout << "  in: " << head << (e.text.size() > head.size() ? "..." : "") << "\n";
        }
    };
    ScriptResult r = RunScriptFile(conn, a.Positional()[0], options);
    PrintOutput("statements", std::to_string(r.executed));
    PrintOutput("failed", std::to_string(r.failed));
    if (r.stopped) PrintOutput("stopped", "yes");
    return r.failed == 0 ? 0 : 1;
}

int NewLibrary(PlugApi*, const Args& a) {
    const auto& pos = a.Positional();
    if (pos.empty() || pos.size() > 2) throw UsageError("NAME [INI] expected");
    const std::string& name = pos[0];
    Connection conn(ServerSettings(a, ""));
    conn.Open();
    standin::schema::CreateLibrary(conn, name);
    PrintOutput("library database", name);
    PrintOutput("shared database", std::string(standin::schema::kMainDatabase));
    PrintOutput("tables", std::to_string(conn.Tables(name).size()));
    if (pos.size() == 2) {
        // The entries the host's library set-up writes; ones already there stay.
        platform::IniFile ini(pos[1]);
        namespace s = plug::settings;
        auto put = [&](std::string_view key, std::string_view value) {
            if (!ini.doc().HasKey(s::kMainSection, key))
                ini.WriteString(s::kMainSection, key, value);
        };
        put("Regex", s::kDefaultRegex);
        put("Replacement", s::kDefaultReplacement);
        // plughost's plugins folder is its own: the plug-in and its scripts lie beside it.
        put("plugfilename", a.Get("plugfilename").value_or("..\\plug.dll"));
        if (!ini.doc().HasSection(s::kTablesSection)) {
            // The dumps the catalogue is made of, as the online library publishes
            // them, and then our conversion script (no compressed name: it comes
            // with the plug-in).
            std::vector<std::pair<std::string, std::string>> tables;
            for (std::string t : {"libbook", "libfilename", "libavtor", "libavtorname", "libgenre",
                                  "libgenrelist", "libseq", "libseqname"})
                tables.emplace_back("lib." + t + ".sql", "lib." + t + ".sql.gz");
            // The older dump sets publish the author alias table beside them.
            if (a.Flag("aliases"))
                tables.emplace_back("lib.libavtoraliase.sql", "lib.libavtoraliase.sql.gz");
            tables.emplace_back("flibusta_catalogue.sql", "");
            ini.WriteSection(s::kTablesSection, tables);
        }
        PrintOutput("settings file", pos[1]);
    }
    return 0;
}

Register replay{{"replay", "--db NAME [--stop] [--server HOST] [--port N] [--user U] FILE",
                 "replays a MySQL script on the configured server into database NAME", false,
                 Replay}};
Register new_library{
    {"new-library",
     "NAME [INI] [--plugfilename F] [--aliases] [--server HOST] [--port N] [--user U]",
     "creates library database NAME and svlbr_main from the host's schema, and its settings "
     "file INI (its Tables section names the published dumps, --aliases adds the older alias "
     "table, and then the conversion script)",
     false, NewLibrary}};

}  // namespace
}  // namespace plughost
