// The online exports: a book's download address (optionally broken off from
// another thread after a while, as the host's cancel button does) and its page.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "standin/host/commands.h"

namespace plughost {
namespace {

int BookUrl(PlugApi* p, const Args& a) {
    std::string err, url;
    const auto break_after = a.Get("break-after");
    std::thread breaker;
    if (break_after) {
        // Text that is no number gives 0 here, so the break is then sent at once.
        const int ms = std::atoi(break_after->c_str());
        breaker = std::thread([p, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            p->BreakGetBookUrl();
        });
    }
    // The steady clock is not moved by changes to the system time, so the difference is a true
    // duration.
    const auto start = std::chrono::steady_clock::now();
    p->GetBookUrl(a.Require("id"), a.Require("ini"), err, url);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    // The join waits out the whole sleep even if the lookup has returned. With --break-after 5000
    // and a lookup of 200 ms, Took says about 200 ms, as it was measured before this line, but the
    // command lasts about five seconds.
    if (breaker.joinable()) breaker.join();
    PrintOutput("ErrMsg", err);
    PrintOutput("Url", url);
    PrintOutput("Took", std::to_string(took) + " ms");
    return 0;
}

int PageUrl(PlugApi* p, const Args& a) {
    std::string url;
    p->GetBookPageUrl(a.Require("id"), a.Require("ini"), url);
    PrintOutput("Url", url);
    return 0;
}

Register r1{{"book-url", "--id ID --ini INI [--break-after MS]",
             "GetBookUrl: a book's download address (BreakGetBookUrl after MS ms)", true, BookUrl}};
Register r2{
    {"book-page-url", "--id ID --ini INI", "GetBookPageUrl: a book's page address", true, PageUrl}};

}  // namespace
}  // namespace plughost
