#pragma once
// plughost's subcommands. Each lives in a file of its own and registers itself:
//   static plughost::Register reg{{"name", "usage", "summary", needs_plug, &Run}};
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "standin/host/plug_api.h"

namespace plughost {

// Command-line arguments after the subcommand: "--key value" options, "--flag"
// switches and positional words.
class Args {
  public:
    Args(int argc, char** argv, int first);
    std::optional<std::string> Get(const std::string& key) const;
    std::string Get(const std::string& key, const std::string& def) const;
    // The option's value; throws UsageError naming it when absent.
    std::string Require(const std::string& key) const;
    bool Flag(const std::string& key) const;
    const std::vector<std::string>& Positional() const { return positional_; }

  private:
    std::map<std::string, std::string> options_;
    std::vector<std::string> positional_;
};

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Command {
    std::string name;
    std::string usage;    // arguments after the name
    std::string summary;  // one line
    bool needs_plug = true;
    // `plug` is null when needs_plug is false. Returns the exit code.
    std::function<int(PlugApi* plug, const Args& args)> run;
};

std::vector<Command>& Commands();
struct Register {
    explicit Register(Command c) { Commands().push_back(std::move(c)); }
};

// Prints "Name: value" lines, the way every subcommand shows the outputs.
void PrintOutput(const std::string& name, const std::string& value);

}  // namespace plughost
