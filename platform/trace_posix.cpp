/*
 * Writes debug text to standard error, flushing after each call.
 */
#include <cstdio>
#include <string>

namespace platform {

void WriteDebugOutput(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace platform
