/*
 * Turns a script of user actions into trimmed action strings, and each of those into a lower-case
 * verb with its argument; neither step checks whether a verb is known.
 */
#include "platform/ui_script.h"

#include "platform/text.h"

namespace platform::ui {

std::vector<std::string> SplitScript(std::string_view script) {
    std::vector<std::string> actions;
    size_t start = 0;
    while (start <= script.size()) {
        size_t end = script.find_first_of(";\n", start);
        if (end == std::string_view::npos) end = script.size();
        std::string a = platform::Trim(script.substr(start, end - start));
        if (!a.empty()) actions.push_back(std::move(a));
        start = end + 1;
    }
    return actions;
}

ScriptAction ParseAction(std::string_view action) {
    std::string a = platform::Trim(action);
    size_t sp = a.find(' ');
    ScriptAction r;
    // Without a space, sp is npos and substr takes everything: "Close" gives the verb "close" and
    // an empty arg.
    r.verb = platform::AsciiLower(a.substr(0, sp));
    r.arg = sp == std::string::npos ? "" : platform::Trim(a.substr(sp + 1));
    r.target = r.arg;
    if (size_t eq = r.arg.find('='); eq != std::string::npos) {
        r.target = platform::Trim(r.arg.substr(0, eq));
        r.value = r.arg.substr(eq + 1);
    }
    return r;
}

}  // namespace platform::ui
