// Catalogue commands of the stand-in host: creating a library as the host
// would, and replaying a script on the configured MySQL server.
#include <cstdint>
#include <iostream>
#include <string_view>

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

// The length of the well-formed UTF-8 sequence of a printable character at
// the start of `s`, or 0 (a control character, a stray or overlong byte).
size_t PrintableLength(std::string_view s) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(0);
    if (c >= 0x20 && c < 0x7f) return 1;
    size_t len = c >= 0xc2 && c <= 0xdf   ? 2
                 : c >= 0xe0 && c <= 0xef ? 3
                 : c >= 0xf0 && c <= 0xf4 ? 4
                                          : 0;
    if (len == 0 || s.size() < len) return 0;
    uint32_t code = c & (0x7f >> len);
    for (size_t k = 1; k < len; ++k) {
        if ((b(k) & 0xc0) != 0x80) return 0;
        code = code << 6 | (b(k) & 0x3f);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[len] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return code >= 0x80 && code < 0xa0 ? 0 : len;  // C1 controls
}

// Script text for the terminal, on one line: line breaks and tabs become
// spaces, every other byte that is no printable character is shown as \xNN.
// At most `limit` bytes of the text are shown, "..." marks a cut.
std::string Printable(std::string_view text, size_t limit = std::string_view::npos) {
    std::string out;
    size_t i = 0;
    for (const std::string_view shown = text.substr(0, limit); i < shown.size();) {
        const char c = shown[i];
        if (c == '\n' || c == '\r' || c == '\t') {
            out += ' ';
            ++i;
        } else if (size_t len = PrintableLength(shown.substr(i))) {
            out.append(shown, i, len);
            i += len;
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(c);
            out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
            ++i;
        }
    }
    if (i < text.size()) out += "...";
    return out;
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
                  << (e.code ? "[" + std::to_string(e.code) + "] " : "") << Printable(e.message)
                  << "\n";
        if (!e.text.empty()) std::cout << "  in: " << Printable(e.text, 120) << "\n";
    };
    ScriptCounts r;
    RunScriptFile(conn, a.Positional()[0], options, &r);
    // An unfinished last statement is one of the script's statements too, the
    // failed one it ends in.
    PrintOutput("statements", std::to_string(r.executed + (r.unfinished ? 1 : 0)));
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
