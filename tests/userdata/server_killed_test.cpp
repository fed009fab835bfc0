// The server killed in the middle of a restore: during the replay, the group
// merge, a table swap, a shared table's transfer and just before it takes
// effect, with the tables on an engine with transactions and on one without.
// The test runs a server of its own, kills it with SIGKILL at the chosen step
// and starts it again on the same data. Afterwards every library table holds
// its old or its new rows, no row of the shared tables is lost, and a second
// run of the same file completes.
#include "plug/userdata/restore.h"
#include "tests/support/own_server.h"
#include "tests/userdata/fixture.h"

namespace userdata_test {
namespace {

using Text = ud::BackupText;

TEST(ServerKilled, EveryTableKeepsItsOldOrNewRowsAndASecondRunCompletes) {
    testing_support::OwnServer server;
    // step, which of its calls the server dies at
    const std::pair<std::string, int> cases[] = {{"replay", 20},  {"merge", 2},    {"swap", 3},
                                                 {"transfer", 2}, {"transfer", 4}, {"commit", 1},
                                                 {"commit", 2}};
    for (const std::string engine : {"InnoDB", "MyISAM"})
        for (const auto& [step, at] : cases) {
            SCOPED_TRACE(engine + " " + step + " " + std::to_string(at));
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
                // MyISAM keys hold at most 1000 bytes: the two text keys made to fit.
                w.Exec("ALTER TABLE " + w.T(w.b.library, "svuserkeyword") +
                       " MODIFY keyword VARCHAR(200) NOT NULL");
                w.Exec("ALTER TABLE " + w.T(w.a.main, "svgroupname") +
                       " MODIFY groupname VARCHAR(200) NOT NULL DEFAULT ''");
                for (const char* t : {"svrating", "svuserkeyword", "svuserprim", "svdownloaddata",
                                      "svnews", "svnewsname"})
                    w.Exec("ALTER TABLE " + w.T(w.b.library, t) + " ENGINE=" + engine);
                for (const char* t : {"svdownload", "svgroupname", "svgroup"})
                    w.Exec("ALTER TABLE " + w.T(w.a.main, t) + " ENGINE=" + engine);
                // Into an empty group tree, so that the merge creates groups.
                file = w.dir.str() + "k.sql";
                ASSERT_TRUE(w.Backup(w.a, file));
                w.Exec("DELETE FROM " + w.T(w.a.main, "svgroupname"));

                // What each table of B holds, as one text per table.
                auto state = [&w, &lib_b] {
                    std::vector<std::string> s;
                    for (const char* t : {"svrating", "svuserkeyword", "svuserprim",
                                          "svdownloaddata", "svnews", "svnewsname"}) {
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
                plug::run::CancelToken cancel;
                EXPECT_TRUE(ud::RunRestore({w.conn(), w.b, ~ud::DataSets(), file, w.texts, hooks},
                                           log, cancel)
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
