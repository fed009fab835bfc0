// The server killed while the apply changes the marks, just before each kind
// takes effect, with the tables on an engine with transactions and on one
// without (where the kind runs on copies swapped in by one RENAME). The test
// runs a server of its own, kills it with SIGKILL and starts it again on the
// same data: the marks and svactual are both as before that kind, and a
// second apply completes.
#include "plug/actual/apply.h"
#include "tests/actual/fixture.h"
#include "tests/support/own_server.h"

namespace actual_test {
namespace {

struct Yes : testing_support::RecordingReport<act::ApplyReport> {
    bool AskRemoveOrphans() override { return true; }
};

TEST(ApplyKilled, MarksAndTheListChangeTogether) {
    testing_support::OwnServer server;
    // The kind the server dies before, and the marks and svactual rows then.
    const std::pair<std::string, std::string> cases[] = {
        {"missing", "1,2,77/1:1,3:2"},
        {"added", "2,77/3:2"},
        {"orphans", "2,3,77/"},
    };
    for (const std::string engine : {"InnoDB", "MyISAM"}) {
        for (const auto& [step, at_kill] : cases) {
            SCOPED_TRACE(engine + " " + step);
            Library lib;
            for (const char* t : {"svbook", "svdownloaddata", "svactual"})
                lib.Exec("ALTER TABLE " + lib.T(t) + " ENGINE=" + engine);
            SeedApplyCase(lib);
            auto state = [&lib] { return ApplyState(lib); };

            Yes killed;
            const auto outcome = act::RunApply({lib.conn(),
                                                lib.db.name(),
                                                {true, true},
                                                DefaultTexts(),
                                                [&](std::string_view s) {
                                                    if (s == step) server.Kill();
                                                }},
                                               killed, killed.cancel);
            EXPECT_TRUE(outcome.failed()) << killed.All();
            server.Restart();
            lib.conn().Reopen();
            EXPECT_EQ(state(), at_kill);

            Yes again;
            EXPECT_TRUE(act::RunApply({lib.conn(), lib.db.name(), {true, true}, DefaultTexts()},
                                      again, again.cancel)
                            .done())
                << again.All();
            EXPECT_EQ(state(), "2,3/");
            // No copy is left beside the tables.
            EXPECT_EQ(lib.Scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                                 "TABLE_SCHEMA='" +
                                 lib.db.name() + "' AND TABLE_NAME LIKE '%#%'"),
                      "0");
        }
    }
}

}  // namespace
}  // namespace actual_test
