#include "tests/support/own_server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "plug/catalogue/connection.h"
#include "tests/support/test_db.h"

namespace testing_support {

OwnServer::OwnServer() {
    dir_ = dir.str() + "db";
    Script("start");
    ReadEnv();
    // The same command line brings it back on the same data after a kill.
    std::ifstream cmd("/proc/" + std::to_string(pid_) + "/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(cmd, arg, '\0')) argv_.push_back(arg);
    char exe[4096] = {};
    if (readlink(("/proc/" + std::to_string(pid_) + "/exe").c_str(), exe, sizeof exe - 1) > 0)
        exe_ = exe;
    setenv("TEST_DB_PORT", port_.c_str(), 1);
    setenv("TEST_DB_HOST", "127.0.0.1", 1);
    Durable();
}

void OwnServer::Durable() {
    // The shared test server trades the last second of commits for speed; a
    // server that is killed on purpose keeps every commit, as a real one does.
    plug::catalogue::Connection c(TestServer());
    c.Open();
    c.Exec("SET GLOBAL innodb_flush_log_at_trx_commit=1");
}

OwnServer::~OwnServer() {
    unsetenv("TEST_DB_PORT");
    unsetenv("TEST_DB_HOST");
    if (own_child_) {  // ours to stop and reap; the script then only clears the folder
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Script("stop");
}

void OwnServer::Kill() {
    kill(pid_, SIGKILL);
    if (own_child_) {
        waitpid(pid_, nullptr, 0);
        return;
    }
    // Started by the script, it is not our child: gone once its process is
    // (or only its exit status is left).
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string pid, name, state;
        if (!(stat >> pid >> name >> state) || state == "Z") return;
        usleep(10000);
    }
}

void OwnServer::Restart() {
    pid_t child = fork();
    if (child == 0) {
        setsid();
        std::vector<char*> args;
        for (auto& a : argv_) args.push_back(a.data());
        args.push_back(nullptr);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        execv(exe_.c_str(), args.data());
        _exit(127);
    }
    pid_ = child;
    own_child_ = true;
    // Until it answers (crash recovery first).
    for (;;) {
        try {
            plug::catalogue::Connection c(TestServer());
            c.Open();
            c.Close();
            Durable();
            return;
        } catch (const plug::catalogue::DbError&) {
            ASSERT_EQ(waitpid(child, nullptr, WNOHANG), 0) << "the server did not start again";
            usleep(50000);
        }
    }
}

void OwnServer::Script(const char* what) {
    std::string cmd = "TEST_DB_DIR='" + dir_ + "' " PLUG_SOURCE_DIR "/scripts/test-db " + what +
                      " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

void OwnServer::ReadEnv() {
    std::ifstream env(dir_ + "/env");
    std::string line;
    while (std::getline(env, line)) {
        if (line.rfind("TEST_DB_PORT=", 0) == 0) port_ = line.substr(13);
        if (line.rfind("TEST_DB_PID=", 0) == 0) pid_ = std::stoi(line.substr(12));
    }
    ASSERT_FALSE(port_.empty());
}

}  // namespace testing_support
