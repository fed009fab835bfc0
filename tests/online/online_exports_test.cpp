// The three online exports through the loaded libplug.so with OLE strings, and
// plughost's book-url with its break, against plugsite.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include "standin/host/plug_api.h"
#include "tests/online/online_fixture.h"
#include "tests/support/site_process.h"

namespace {

using online_test::Library;
using testing_support::ReadLines;
using testing_support::SiteProcess;

std::string BinDir() { return std::string(PLUG_TEST_BIN) + "/bin/"; }

std::string Output(const std::string& cmd) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    std::array<char, 512> buf;
    while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    // Requires exit status 0, and this holds for the broken lookup below as well: plughost reports
    // a cancelled transfer in its text, not in its status.
    EXPECT_EQ(pclose(p), 0) << out;
    return out;
}

TEST(OnlineExports, AddressesThroughTheLoadedPlugIn) {
    std::string error;
    auto api = plughost::PlugApi::Load(BinDir() + "libplug.so", error);
    ASSERT_TRUE(api) << error;
    Library lib;
    SiteProcess site(lib.SiteArgs({}));
    lib.WriteNet({{"http_liburl", site.Url("/")}});

    // The seeds show that the call overwrites both strings, the error also on success.
    std::string err = "old", url = "old";
    api->GetBookUrl("4321", lib.ini, err, url);
    EXPECT_EQ(err, "");
    EXPECT_EQ(url, site.Url("/files/4321.fb2.zip"));
    api->GetBookPageUrl("4321", lib.ini, url);
    EXPECT_EQ(url, site.Url("/b/4321"));
    api->BreakGetBookUrl();  // nothing runs

    // A call stalled in the book request, broken from another thread.
    Library stalled;
    SiteProcess stall(stalled.SiteArgs({"--book-fault", "stall"}));
    // With a time-out of 60 seconds, only the break can end the call soon.
    stalled.WriteNet({{"http_liburl", stall.Url("/")}, {"http_timeout", "60000"}});
    // The thread writes err and url by reference, so they must not be read before the join.
    std::thread call([&] { api->GetBookUrl("1", stalled.ini, err, url); });
    // Waits up to 1000 x 10 ms for the first logged request, the login. The further 100 ms below
    // give the call time to enter the book request, which stalls.
    for (int i = 0; i < 1000 && ReadLines(stalled.log).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    api->BreakGetBookUrl();
    call.join();
    EXPECT_EQ(err, "The transfer was cancelled");
    EXPECT_EQ(url, "");
}

TEST(OnlineExports, PlughostShowsTheAddressesAndBreaks) {
    Library lib;
    SiteProcess site(lib.SiteArgs({}));
    lib.WriteNet({{"http_liburl", site.Url("")}, {"http_timeout", "60000"}});
    const std::string host = BinDir() + "plughost ";
    std::string out = Output(host + "book-url --id 8 --ini " + lib.ini);
    EXPECT_NE(out.find("ErrMsg: \nUrl: " + site.Url("/files/8.fb2.zip") + "\n"), std::string::npos)
        << out;
    // Here the whole output is compared, so the command may print nothing beyond the address line.
    EXPECT_EQ(Output(host + "book-page-url --id 8 --ini " + lib.ini),
              "Url: " + site.Url("/b/8") + "\n");

    Library stalled;
    SiteProcess stall(stalled.SiteArgs({"--book-fault", "stall"}));
    stalled.WriteNet({{"http_liburl", stall.Url("/")}, {"http_timeout", "60000"}});
    // The lookup would stall in the book request; the break makes plughost print the error with an
    // empty address.
    out = Output(host + "book-url --id 8 --ini " + stalled.ini + " --break-after 300");
    EXPECT_NE(out.find("ErrMsg: The transfer was cancelled\nUrl: \n"), std::string::npos) << out;
}

}  // namespace
