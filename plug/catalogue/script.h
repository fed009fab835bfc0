#pragma once
// Replays a MySQL script of our own (the import's conversion script, the
// stand-in host's schema and scripts) statement by statement on a connection,
// as the command-line client does: a loop over the statements a
// StatementReader (statement_reader.h) yields, with the server's backslash
// mode followed from one statement to the next. Files from outside (the
// downloaded dumps, a backup to restore) are never replayed: dump_reader.h
// reads them as data.
//
//   ScriptCounts counts;
//   const run::Outcome o = RunScriptFile(conn, path, options, &counts);
//   if (o.failed()) ... o.message (the first failure), counts.failed ...
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "plug/run/run.h"

namespace plug::catalogue {

class Connection;

enum class OnScriptError {
    kContinue,  // report the failing statement and go on with the next one
    kStop,      // report it and end the replay
};

struct ScriptError {
    uint64_t statement = 0;  // number of the statement in the script, from 1
    uint64_t line = 0;       // where it starts, from 1
    uint64_t column = 0;     // byte column on that line, from 1
    uint64_t offset = 0;     // byte offset in the script
    std::string text;        // its first bytes (at most 300)
    unsigned code = 0;       // the server's error number; 0 for a fault of the script itself
    std::string message;     // the server's message, or what is wrong with the script
};

struct ScriptOptions {
    OnScriptError on_error = OnScriptError::kContinue;
    // Called with each failing statement, and with an unterminated quote or
    // comment at the end of the script (code 0).
    std::function<void(const ScriptError&)> error;
    // Called when the percentage of the script read changes (0..100).
    std::function<void(int percent)> progress;
    // Set from another thread to end the replay after the running statement.
    const run::CancelToken* cancel = nullptr;
    // Asked before each statement is sent: an outcome other than done ends
    // the replay before it, with that outcome.
    std::function<run::Outcome(std::string_view statement)> gate;
    // Called as each statement passed the gate, with the byte offset where it
    // ends (a source that bounds a statement's length counts from there), and
    // with its number just before it is sent.
    std::function<void(uint64_t end)> passed;
    std::function<void(uint64_t statement)> before;
};

// What a replay counts, beside its outcome.
struct ScriptCounts {
    uint64_t executed = 0;  // statements sent to the server
    uint64_t failed = 0;    // failing statements (and a final syntax fault)
    // The script ended inside a quote or comment: its unfinished last statement
    // is counted in `failed` but was not sent, so not in `executed`.
    bool unfinished = false;
    // Ended before the end of the script: a failure in kStop mode, a lost
    // connection, a cancel or the gate.
    bool stopped = false;
    bool gated = false;  // ended by the gate: the outcome is what it answered
};

// A replay's outcome: cancelled when the token was found cancelled before a
// statement; what the gate answered when it ended the replay; failed (the
// first failure's message) when any statement failed or the script ended
// inside a quote or comment, whether or not the replay went on; else done.
// Replays a script file. Throws plug::FileIoError when the file cannot be read
// and DbError when the connection cannot be opened; everything else goes to
// the error callback.
run::Outcome RunScriptFile(Connection& conn, std::string_view path,
                           const ScriptOptions& options = {}, ScriptCounts* counts = nullptr);
// The same for a script held in memory.
run::Outcome RunScriptText(Connection& conn, std::string_view text,
                           const ScriptOptions& options = {}, ScriptCounts* counts = nullptr);
// The same for the bytes of any source (statement_reader.h). Throws what the
// source throws.
class ByteSource;
run::Outcome RunScript(Connection& conn, ByteSource& source, const ScriptOptions& options = {},
                       ScriptCounts* counts = nullptr);

}  // namespace plug::catalogue
