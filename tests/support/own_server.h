#pragma once
// A private MariaDB server of one test, which the test may kill (SIGKILL) and
// start again on the same data; every commit is on disk before it returns. While it lives, the
// tests' connections (testing_support::TestServer) reach it.
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testing_support {

class OwnServer {
  public:
    OwnServer();
    ~OwnServer();
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    void Kill();
    // Starts it again and waits until it answers (after its crash recovery).
    void Restart();

    TempDir dir;

  private:
    void Script(const char* what);
    void Durable();
    void ReadEnv();
    std::string dir_, port_, exe_;
    pid_t pid_ = 0;
    bool own_child_ = false;
    std::vector<std::string> argv_;
};

}  // namespace testing_support
