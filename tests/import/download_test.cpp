// Downloading one file from plugsite over loopback HTTP: parallel ranges give
// the file byte for byte, every fault mode ends in the right error or a
// successful retry (the file's start handed over in order all the while), a
// dropped transfer resumes where it stopped, a cancel ends it, and the date
// request reads Last-Modified.
#include "plug/import/download.h"

#include <gtest/gtest.h>

#include "tests/import/gzip_fixture.h"
#include "tests/support/site_process.h"
#include "tests/support/temp_dir.h"

namespace {

using plug::import::DownloadFile;
using plug::import::DownloadOptions;
using testing_support::ReadAll;
using testing_support::ReadLines;
using testing_support::SiteProcess;
using testing_support::TempDir;

// Options for the DownloadFile tests: three tries with a 20 ms pause, and a 700 ms stall limit, so
// that a fault which uses up its tries still ends quickly. The number of connections is the
// caller's, as it decides which requests the tests expect in the log.
DownloadOptions Quick(int connections) {
    DownloadOptions o;
    o.connections = connections;
    o.tries = 3;
    o.reconnect_after_ms = 20;
    o.http.connect_timeout_ms = 2000;
    o.http.stall_timeout_ms = 700;
    return o;
}

// Counts lines, not occurrences: the comparison adds 0 or 1 for a line, however often the part
// appears in it.
size_t CountMatching(const std::vector<std::string>& lines, const std::string& part) {
    size_t n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
}

// The member order matters: log is built from dir, and the constructor body writes data once both
// exist. The size, 1048909 bytes, divides evenly by neither 2 nor 4, so a split into ranges has to
// place a leftover byte. Tests declare the fixture before the site, so the folder outlives the
// server reading from it.
struct Fixture {
    TempDir dir;
    std::string data = import_test::NoiseBytes(1024 * 1024 + 333, 11);
    std::string log = dir.str() + "access.log";
    Fixture() { dir.Write("www/f.gz", data); }
};

TEST(Download, ParallelRangesGiveTheFileByteForByte) {
    Fixture f;
    SiteProcess site({"--root", f.dir.str() + "www", "--log", f.log});
    std::vector<plug::net::Progress> seen;
    const std::string out = f.dir.str() + "f.gz.dnl";
    auto r = DownloadFile(site.Url("/f.gz"), out, Quick(4),
                          [&](const plug::net::Progress& p) { seen.push_back(p); });
    ASSERT_TRUE(r.done()) << r.message;
    // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of a megabyte each.
    EXPECT_TRUE(ReadAll(out) == f.data);
    const auto lines = ReadLines(f.log);
    EXPECT_EQ(CountMatching(lines, "HEAD /f.gz"), 1u);
    // One partial answer for each of the four connections; a range asked for twice would raise the
    // count.
    EXPECT_EQ(CountMatching(lines, "status=206"), 4u);
    // Stops the test here if no progress was reported, since back() on an empty vector is
    // undefined.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().received, static_cast<int64_t>(f.data.size()));
    EXPECT_EQ(seen.back().total, static_cast<int64_t>(f.data.size()));
}

TEST(Download, FaultModes) {
    struct Case {
        const char* fault;
        int connections;
        bool ok;
        const char* error;  // part of the error text
        long code;
    } cases[] = {
        {"404", 1, false, "HTTP 404", 404},  {"404", 4, false, "HTTP 404", 404},
        {"500", 1, false, "HTTP 500", 500},  {"html", 1, false, "web page", 200},
        {"html", 4, false, "web page", 200}, {"drop", 1, false, "", 0},
        {"drop", 4, false, "", 0},           {"badlength", 1, false, "", 0},
        {"stall", 2, false, "No data", 0},   {"trickle", 1, false, "fewer than", 0},
        {"norange", 4, true, "", 0},         {"once:500", 4, true, "", 0},
        {"once:drop", 4, true, "", 0},       {"once:stall", 1, true, "", 0},
    };
    // Each case gets its own folder, server and log, so the request counts below belong to one
    // download and a "once:" fault starts afresh.
    for (const auto& c : cases) {
        Fixture f;
        SiteProcess site({"--root", f.dir.str() + "www", "--log", f.log, "--fault",
                          std::string("/f.gz=") + c.fault});
        const std::string out = f.dir.str() + "f.gz.dnl";
        // The bytes handed over in order from the start, as a decoder takes them.
        std::string streamed;
        // No real length is negative, so the check against the file size below also shows that the
        // stream callback ran.
        int64_t length = -2;
        bool in_order = true;
        DownloadOptions o = Quick(c.connections);
        o.stream = [&](int64_t offset, const char* data, size_t size, int64_t len) {
            // Offset 0 means a start from the beginning, which is allowed and drops what came
            // before. Any other offset must equal the bytes held so far; a gap or a repeat leaves
            // in_order false for the rest of the case.
            if (offset == 0) streamed.clear();
            in_order = in_order && offset == static_cast<int64_t>(streamed.size());
            streamed.append(data, size);
            length = len;
        };
        long code = 0;
        auto r = DownloadFile(site.Url("/f.gz"), out, o, {}, &code);
        const std::string what = std::string(c.fault) + " x" + std::to_string(c.connections);
        EXPECT_EQ(r.done(), c.ok) << what << ": " << r.message;
        EXPECT_TRUE(in_order) << what;
        if (c.ok) {
            EXPECT_TRUE(ReadAll(out) == f.data) << what;
            // One connection hands over the whole file; several, the first range.
            const bool one = c.connections == 1 || std::string(c.fault) == "norange";
            // With four connections the first range is 1048909 / 4 = 262227 bytes, rounded down.
            // With "norange" the expected size is the full 1048909 despite the four connections.
            EXPECT_EQ(streamed.size(), one ? f.data.size() : f.data.size() / c.connections) << what;
            EXPECT_EQ(f.data.compare(0, streamed.size(), streamed), 0) << what;
            // The length handed over is the whole file's, even where the stream carries the first
            // range alone.
            EXPECT_EQ(length, static_cast<int64_t>(f.data.size())) << what;
        } else {
            EXPECT_FALSE(r.message.empty()) << what;
            // An empty error in the table matches any text, as find("") gives 0; those cases
            // require just some message.
            EXPECT_NE(r.message.find(c.error), std::string::npos) << what << ": " << r.message;
            // A code of 0 in the table means that the status is not checked.
            if (c.code) {
                EXPECT_EQ(code, c.code) << what;
            }
        }
        const auto lines = ReadLines(f.log);
        // A 404 or a web page is final: no second try.
        if (std::string(c.fault) == "404" || std::string(c.fault) == "html") {
            // An upper bound, because a download that ends at its HEAD request may send no GET at
            // all.
            EXPECT_LE(CountMatching(lines, "GET "), 1u) << what;
            EXPECT_LE(CountMatching(lines, "HEAD "), 1u) << what;
        }
    }
}

TEST(Download, ResumesAfterADropWhereItStopped) {
    Fixture f;
    SiteProcess site({"--root", f.dir.str() + "www", "--log", f.log, "--fault", "/f.gz=once:drop"});
    const std::string out = f.dir.str() + "f.gz.dnl";
    auto r = DownloadFile(site.Url("/f.gz"), out, Quick(1));
    ASSERT_TRUE(r.done()) << r.message;
    EXPECT_TRUE(ReadAll(out) == f.data);
    const auto lines = ReadLines(f.log);
    // Two requests in total: with one connection no HEAD comes first. The assertion also guards
    // the indexing below.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("range=- "), std::string::npos) << lines[0];
    // The second request asks for the rest only: from the half that came.
    const std::string half = std::to_string(f.data.size() / 2);
    // Half of 1048909 is 524454, so the log must show "range=bytes=524454- ". The space after the
    // dash makes sure that the range has no end.
    EXPECT_NE(lines[1].find("range=bytes=" + half + "- "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("status=206"), std::string::npos) << lines[1];
}

TEST(Download, CancelEndsTheDownload) {
    Fixture f;
    SiteProcess site({"--root", f.dir.str() + "www", "--rate", "20000"});
    plug::run::CancelToken cancel;
    DownloadOptions o = Quick(2);
    // The options keep a pointer, so the token has to live until DownloadFile returns.
    o.http.cancel = &cancel;
    const auto start = plug::net::NowMs();
    auto r = DownloadFile(site.Url("/f.gz"), f.dir.str() + "f.gz.dnl", o,
                          [&](const plug::net::Progress& p) {
                              // Cancelling once bytes have arrived makes the cancel hit a running
                              // transfer, not one that has yet to start.
                              if (p.received > 0) cancel.Cancel();
                          });
    EXPECT_FALSE(r.done());
    EXPECT_TRUE(r.cancelled());
    // The whole file would take close to a minute at this rate.
    EXPECT_LT(plug::net::NowMs() - start, 10000);
}

TEST(Download, DateRequest) {
    Fixture f;
    SiteProcess site({"--root", f.dir.str() + "www", "--log", f.log, "--fault", "/gone.gz=404"});
    // 2015-06-01 12:00:00 UTC
    const auto when =
        std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(1433160000));
    // The file clock may count from another epoch than the system clock, hence the conversion
    // above before the time is set.
    std::filesystem::last_write_time(f.dir.path() / "www/f.gz", when);
    time_t modified = 0;
    auto r = plug::import::RequestFileDate(site.Url("/f.gz"), {}, modified, 3, 20);
    ASSERT_TRUE(r.done()) << r.message;
    EXPECT_EQ(modified, 1433160000);

    auto gone = plug::import::RequestFileDate(site.Url("/gone.gz"), {}, modified, 3, 20);
    EXPECT_FALSE(gone.done());
    EXPECT_NE(gone.message.find("404"), std::string::npos);
    // One logged request shows that a 404 ends the date request without another try.
    EXPECT_EQ(CountMatching(ReadLines(f.log), "/gone.gz"), 1u);
}

}  // namespace
