// The apply stopped by its token before each kind: the kinds before the stop
// took effect, together with their rows of svactual; the rest did not.
#include "plug/actual/apply.h"

#include "tests/actual/fixture.h"

namespace actual_test {
namespace {

struct Yes : testing_support::RecordingReport<act::ApplyReport> {
    bool AskRemoveOrphans() override { return true; }
};

TEST(Apply, StoppedByItsTokenBeforeEachKind) {
    // Stopped at the window's turn before the missing books, the new books and
    // the orphans: the marks and svactual rows then.
    const std::pair<int, std::string> cases[] = {
        {1, "1,2,77/1:1,3:2"},
        {2, "2,77/3:2"},
        {3, "2,3,77/"},
    };
    for (const auto& [turn, state_then] : cases) {
        SCOPED_TRACE(turn);
        Library lib;
        SeedApplyCase(lib);
        auto state = [&lib] { return ApplyState(lib); };
        Yes stopped;
        stopped.on_pump = [&, turn = turn] { stopped.stop = stopped.pumps == turn; };
        EXPECT_TRUE(act::RunApply({lib.conn(), lib.db.name(), {true, true}, DefaultTexts()},
                                  stopped, stopped.cancel)
                        .cancelled())
            << stopped.All();
        EXPECT_EQ(state(), state_then);

        Yes again;
        EXPECT_TRUE(act::RunApply({lib.conn(), lib.db.name(), {true, true}, DefaultTexts()}, again,
                                  again.cancel)
                        .done())
            << again.All();
        EXPECT_EQ(state(), "2,3/");
    }
}

}  // namespace
}  // namespace actual_test
