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
        for (int64_t id : {1, 2, 3}) lib.AddBook({id, "n", ""});
        for (int64_t id : {1, 2, 77}) lib.Mark(id);  // 77: gone from the catalogue
        lib.Exec("INSERT INTO " + lib.T("svactual") +
                 " VALUES (1,'fb2','a','t','f','',1),(3,'fb2','a','t','f','',2)");
        auto state = [&lib] {
            return lib.Scalar(
                "SELECT CONCAT(IFNULL((SELECT GROUP_CONCAT(bookid ORDER BY bookid) "
                "FROM " +
                lib.T("svdownloaddata") +
                "), ''), '/', IFNULL((SELECT GROUP_CONCAT(bookid, ':', status "
                "ORDER BY bookid) FROM " +
                lib.T("svactual") + "), ''))");
        };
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
