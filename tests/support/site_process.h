#pragma once
// plugsite (standin/site) run as a process of its own for one test: started
// from the build's bin/ folder on a free loopback port, stopped with the object.
#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

class SiteProcess {
  public:
    // `args` follow the program name ("--root", dir, "--fault", ...). Fails the
    // calling test (throws) when the program does not start.
    explicit SiteProcess(const std::vector<std::string>& args);
    ~SiteProcess();
    SiteProcess(const SiteProcess&) = delete;
    SiteProcess& operator=(const SiteProcess&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" + path.
    std::string Url(const std::string& path) const;

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// The lines of a text file ("" lines left out), for plugsite's access log.
std::vector<std::string> ReadLines(const std::string& file);

}  // namespace testing_support
