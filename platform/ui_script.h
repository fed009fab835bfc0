#pragma once
// The language of user-action scripts, shared by the views that act as the user:
// the headless view (tests, plughost on Linux) and the window driver (the Windows
// build's tests and plughost). A script is actions separated by ";" or new lines;
// an action is a verb and an argument, "VERB TARGET" or "VERB TARGET=VALUE".
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

// The trimmed, non-empty actions of a script, in order.
std::vector<std::string> SplitScript(std::string_view script);

struct ScriptAction {
    std::string verb;    // lower case
    std::string arg;     // everything after the verb, trimmed
    std::string target;  // arg up to "=" (trimmed), or all of it
    std::string value;   // after the first "=", as written
};
ScriptAction ParseAction(std::string_view action);

}  // namespace platform::ui
