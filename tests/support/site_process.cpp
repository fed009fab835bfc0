/*
 * Starts plugsite as a child process and learns its port from the first line it prints, which also
 * tells the constructor that the program is up. The port then goes into the URLs, and the
 * destructor ends and reaps the child.
 */
#include "tests/support/site_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testing_support {

SiteProcess::SiteProcess(const std::vector<std::string>& args) {
    // The test programs are built into bin/ beside plugsite.
    std::string program;
    if (const char* b = std::getenv("PLUG_TEST_BIN"); b && *b) {
        program = std::string(b) + "/bin/plugsite";
    } else {
        program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "plugsite";
    }
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The child now holds the sole write end, so if it exits without printing a line, read sees
    // the end of the pipe instead of waiting forever.
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    port_ = std::atoi(line.c_str());
    // atoi gives 0 for an empty or non-numeric line, as after a failed execv. The child is reaped
    // here because the destructor does not run when a constructor throws.
    if (port_ <= 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error("plugsite did not start: " + program);
    }
}

SiteProcess::~SiteProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::string SiteProcess::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> ReadLines(const std::string& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace testing_support
