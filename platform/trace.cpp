/*
 * Keeps the text of the last error behind a mutex and, if PLUG_DEBUG asks for it, writes each
 * error out as well. TraceCurrentException turns the exception being handled into text and passes
 * it to TraceError.
 */
#include "platform/trace.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace platform {

// The system's debugger output (trace_win.cpp), standard error elsewhere.
void WriteDebugOutput(const std::string& line);

namespace {

std::mutex& TraceMutex() {
    static std::mutex m;
    return m;
}
std::string& Last() {
    static std::string last;
    return last;
}

}  // namespace

void TraceError(std::string_view where, std::string_view what) {
    std::string line = std::string(where) + ": " + std::string(what);
    {
        std::lock_guard lock(TraceMutex());
        Last() = line;
    }
    // The lock is already released here, so slow output does not hold up a thread reading the last
    // error.
    const char* debug = std::getenv("PLUG_DEBUG");
    if (!debug || !*debug || std::string_view(debug) == "0") return;
    if (std::string_view(debug) == "stderr") {
        std::fprintf(stderr, "plug: %s\n", line.c_str());
        std::fflush(stderr);
    } else {
        WriteDebugOutput("plug: " + line + "\n");
    }
}

void TraceCurrentException(std::string_view where) {
    try {
        // Rethrows the exception being handled; with none, this would end the program through
        // std::terminate.
        throw;
    } catch (const std::exception& e) {
        TraceError(where, e.what());
    } catch (...) {
        TraceError(where, "unknown error");
    }
}

std::string LastError() {
    std::lock_guard lock(TraceMutex());
    return Last();
}

void ClearLastError() {
    std::lock_guard lock(TraceMutex());
    Last().clear();
}

}  // namespace platform
