// plughost: the stand-in host. Loads the plug-in (given with --plug, or found
// beside this program) and calls its exports from a terminal.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "standin/host/commands.h"

#ifdef _WIN32
#include "platform/text.h"
#endif

namespace plughost {

Args::Args(int argc, char** argv, int first) {
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        // A lone "--" is too short to name an option and is kept as a positional word.
        if (a.rfind("--", 0) == 0 && a.size() > 2) {
            std::string key = a.substr(2);
            size_t eq = key.find('=');
            if (eq != std::string::npos) {
                // Only the first "=" splits, so "--do=type A=b" gives key "do" and value "type
                // A=b". This form also allows a value that itself starts with "--". A repeated key
                // keeps its last value.
                options_[key.substr(0, eq)] = key.substr(eq + 1);
            } else if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
                // The next word is taken as the value unless it starts with "--", so "--tries -1"
                // stores "-1". A bare switch must therefore follow the positional words or stand
                // before another option.
                options_[key] = argv[++i];
            } else {
                // The empty entry lets Flag see the switch; Get then returns an empty string, not
                // nullopt.
                options_[key] = "";
            }
        } else {
            positional_.push_back(a);
        }
    }
}

std::optional<std::string> Args::Get(const std::string& key) const {
    auto it = options_.find(key);
    if (it == options_.end()) return std::nullopt;
    return it->second;
}
std::string Args::Get(const std::string& key, const std::string& def) const {
    // The default applies only to an absent key; a bare "--key" yields the empty string.
    return Get(key).value_or(def);
}
std::string Args::Require(const std::string& key) const {
    auto v = Get(key);
    if (!v) throw UsageError("missing --" + key);
    return *v;
}
// Only presence counts, so "--progress=0" still switches the flag on.
bool Args::Flag(const std::string& key) const { return options_.count(key) != 0; }

std::vector<Command>& Commands() {
    // Built on first use, because Register objects in other source files call this during static
    // initialization, whose order across files is not fixed.
    static std::vector<Command> commands;
    return commands;
}

void PrintOutput(const std::string& name, const std::string& value) {
    std::cout << name << ": " << value << "\n";
}

}  // namespace plughost

namespace {

void Usage() {
    // Sorts a copy, leaving the registry in its registration order.
    auto cmds = plughost::Commands();
    std::sort(cmds.begin(), cmds.end(), [](auto& a, auto& b) { return a.name < b.name; });
    std::cout << "usage: plughost [--plug PATH] COMMAND [ARGS]\n\ncommands:\n";
    for (const auto& c : cmds) {
        std::string head = "  " + c.name + " " + c.usage;
        std::cout << head << "\n      " << c.summary << "\n";
    }
}

}  // namespace

// Exit codes: 2 for a usage error or unknown command, 3 when the plug-in cannot be loaded, 1 for
// any other exception, otherwise what the command returns.
int main(int argc, char** argv) {
    using namespace plughost;
#ifdef _WIN32
    // The arguments in UTF-8, as everything here speaks.
    static std::vector<std::string> utf8 = platform::CommandLineArguments();
    // The pointers refer to the strings in utf8, so that vector must stay unchanged while argv is
    // in use.
    static std::vector<char*> utf8_argv;
    // If the counts differ, the original argv stays, since argc would not fit the new array.
    if (static_cast<int>(utf8.size()) == argc) {
        for (auto& a : utf8) utf8_argv.push_back(a.data());
        argv = utf8_argv.data();
    }
#endif
    // An error the plug-in catches inside an export is shown in the terminal
    // (plug: WHERE: WHAT) unless PLUG_DEBUG says otherwise.
    if (!std::getenv("PLUG_DEBUG")) {
#ifdef _WIN32
        _putenv_s("PLUG_DEBUG", "stderr");
#else
        setenv("PLUG_DEBUG", "stderr", 1);
#endif
    }
    std::string plug_path;
    int i = 1;
    // --plug is recognised only before the command name, and the last of several wins. Without a
    // path after it, it is looked up as a command and rejected.
    while (i < argc && std::strcmp(argv[i], "--plug") == 0 && i + 1 < argc) {
        plug_path = argv[i + 1];
        i += 2;
    }
    if (i >= argc || std::strcmp(argv[i], "help") == 0 || std::strcmp(argv[i], "--help") == 0) {
        Usage();
        return i >= argc ? 2 : 0;
    }
    std::string name = argv[i];
    auto& cmds = Commands();
    auto it = std::find_if(cmds.begin(), cmds.end(), [&](auto& c) { return c.name == name; });
    if (it == cmds.end()) {
        std::cerr << "plughost: unknown command '" << name << "' (see plughost help)\n";
        return 2;
    }
    try {
        Args args(argc, argv, i + 1);
        std::unique_ptr<PlugApi> plug;
        if (it->needs_plug) {
            std::string error;
            plug = PlugApi::Load(plug_path.empty() ? PlugApi::DefaultPath() : plug_path, error);
            if (!plug) {
                std::cerr << "plughost: " << error << "\n";
                return 3;
            }
        }
        return it->run(plug.get(), args);
    } catch (const UsageError& e) {
        // UsageError derives from std::runtime_error, so this handler must precede the general
        // one, or the usage line would be lost and the exit code become 1.
        std::cerr << "plughost " << name << ": " << e.what() << "\nusage: plughost " << name << " "
                  << it->usage << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "plughost " << name << ": " << e.what() << "\n";
        return 1;
    }
}
