// The server killed in the middle of a restore: during the replay, the group
// merge, a table swap and a shared table's transfer. The test runs a server of
// its own (scripts/test-db in a folder of the test), kills it with SIGKILL at
// the chosen step and starts it again on the same data. Afterwards every
// library table holds its old or its new rows, no row of the shared tables is
// lost, and a second run of the same file completes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "plug/userdata/restore.h"
#include "tests/userdata/fixture.h"

namespace userdata_test {
namespace {

using Text = ud::BackupText;

// A private server whose process the test may kill and start again.
class OwnServer {
  public:
    OwnServer() {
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
    }
    ~OwnServer() {
        unsetenv("TEST_DB_PORT");
        unsetenv("TEST_DB_HOST");
        if (own_child_) {  // ours to stop and reap; the script then only clears the folder
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        Script("stop");
    }

    void Kill() {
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

    void Restart() {
        pid_t child = fork();
        if (child == 0) {
            setsid();
            std::vector<char*> args;
            for (auto& a : argv_) args.push_back(a.data());
            args.push_back(nullptr);
            if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
                _exit(126);
            execv(exe_.c_str(), args.data());
            _exit(127);
        }
        pid_ = child;
        own_child_ = true;
        // Until it answers (crash recovery first).
        for (;;) {
            try {
                Connection c(testing_support::TestServer());
                c.Open();
                return;
            } catch (const plug::catalogue::DbError&) {
                ASSERT_EQ(waitpid(child, nullptr, WNOHANG), 0) << "the server did not start again";
                usleep(50000);
            }
        }
    }

    testing_support::TempDir dir;

  private:
    void Script(const char* what) {
        std::string cmd = "TEST_DB_DIR='" + dir_ + "' " PLUG_TEST_SRC "/scripts/test-db " + what +
                          " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    void ReadEnv() {
        std::ifstream env(dir_ + "/env");
        std::string line;
        while (std::getline(env, line)) {
            if (line.rfind("TEST_DB_PORT=", 0) == 0) port_ = line.substr(13);
            if (line.rfind("TEST_DB_PID=", 0) == 0) pid_ = std::stoi(line.substr(12));
        }
        ASSERT_FALSE(port_.empty());
    }
    std::string dir_, port_, exe_;
    pid_t pid_ = 0;
    bool own_child_ = false;
    std::vector<std::string> argv_;
};

TEST(ServerKilled, EveryTableKeepsItsOldOrNewRowsAndASecondRunCompletes) {
    OwnServer server;
    // step, which of its calls the server dies at
    const std::pair<std::string, int> cases[] = {
        {"replay", 20}, {"merge", 2}, {"swap", 3}, {"transfer", 2}, {"transfer", 4}};
    for (const auto& [step, at] : cases) {
        SCOPED_TRACE(step + " " + std::to_string(at));
        std::string file;
        std::vector<std::string> old_state, new_state;
        {
            World w;
            w.FillA();
            const std::string lib_b = plug::catalogue::SqlString(w.conn(), w.b.library);
            w.Exec("INSERT INTO " + w.T(w.b.library, "svrating") + " VALUES (50,2)");
            w.Exec("INSERT INTO " + w.T(w.b.library, "svnews") + " VALUES (51,2)");
            w.Exec("INSERT INTO " + w.T(w.a.main, "svdownload") +
                   " (bookid,library,dl_position) VALUES (77," + lib_b + ",1)");
            w.Exec("INSERT INTO " + w.T(w.a.main, "svgroup") + " VALUES (NULL,77,2," + lib_b +
                   ",NULL)");
            // Into an empty group tree, so that the merge creates groups.
            file = w.dir.str() + "k.sql";
            ASSERT_TRUE(w.Backup(w.a, file));
            w.Exec("DELETE FROM " + w.T(w.a.main, "svgroupname"));

            // What each table of B holds, as one text per table.
            auto state = [&w, &lib_b] {
                std::vector<std::string> s;
                for (const char* t : {"svrating", "svuserkeyword", "svuserprim", "svdownloaddata",
                                      "svnews", "svnewsname"}) {
                    const char* key = std::string_view(t) == "svnewsname" ? "critid" : "bookid";
                    s.push_back(w.Scalar("SELECT CONCAT(COUNT(*), ':', IFNULL(GROUP_CONCAT(" +
                                         std::string(key) + " ORDER BY 1), '')) FROM " +
                                         w.T(w.b.library, t)));
                }
                for (const char* t : {"svdownload", "svgroup"})
                    s.push_back(w.Scalar("SELECT GROUP_CONCAT(bookid ORDER BY bookid) FROM " +
                                         w.T(w.a.main, t) + " WHERE library=" + lib_b));
                s.push_back(w.Scalar("SELECT COUNT(*) FROM " + w.T(w.a.main, "svdownload") +
                                     " WHERE library<>" + lib_b));
                return s;
            };
            old_state = state();

            int calls = 0;
            ud::RestoreHooks hooks;
            hooks.before = [&](std::string_view s) {
                if (s == step && ++calls == at) server.Kill();
            };
            Log log;
            EXPECT_TRUE(ud::RestoreBackup(w.conn(), w.b, ~ud::DataSets(), file, w.texts, log, hooks)
                            .failed());
            EXPECT_EQ(calls, at);
            EXPECT_FALSE(log.Has(w.texts[Text::kRestoreDone])) << log.All();
            EXPECT_TRUE(log.Has(ud::BackupTexts()[Text::kRestoreFailed])) << log.All();

            server.Restart();
            w.conn().Reopen();
            const auto after = state();
            // Each table as it was or as the file has it; nothing lost, nothing half.
            ASSERT_TRUE(w.Restore(w.b, file));
            new_state = state();
            for (size_t i = 0; i < after.size(); ++i)
                EXPECT_TRUE(after[i] == old_state[i] || after[i] == new_state[i])
                    << i << ": " << after[i] << " is neither " << old_state[i] << " nor "
                    << new_state[i];
            EXPECT_EQ(new_state.back(), old_state.back());  // other libraries' rows
            EXPECT_EQ(new_state[0], "3:1,2,100");
            EXPECT_EQ(new_state[6], "1,2,3,4");
            EXPECT_EQ(new_state[7], "1,1,2");
            // No group twice, whatever the first run had created.
            EXPECT_EQ(w.Scalar("SELECT COUNT(*) FROM " + w.T(w.a.main, "svgroupname")), "3");
        }
    }
}

}  // namespace
}  // namespace userdata_test
