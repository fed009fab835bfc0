// The HTTP layer against plugsite over real loopback HTTP: login, proxy (and
// the environment's proxy ignored when ours is off), no login after a redirect
// to another host, stall and trickle ending in errors, cancel, and the names
// in addresses.
#include "plug/net/http.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/site_process.h"
#include "tests/support/temp_dir.h"

namespace {

using plug::net::HttpOptions;
using plug::net::Method;
using plug::net::Transfer;
using testing_support::ReadLines;
using testing_support::SiteProcess;
using testing_support::TempDir;

// Runs one GET and returns the body.
std::string Get(Transfer& t, const HttpOptions& o) {
    std::string body;
    // The sink holds a reference to the local body, so a Transfer given to Get must not run again
    // with this sink after Get has returned.
    t.sink = [&body](const char* d, size_t n) {
        body.append(d, n);
        return true;
    };
    plug::net::RunTransfers({&t}, o);
    return body;
}

// A web root with one 12-byte file, and the path of the access log. dir must stay declared before
// log, whose initializer reads it. Tests create a Site before their SiteProcess, so the folder
// outlives the server that uses it.
struct Site {
    TempDir dir;
    std::string log = dir.str() + "access.log";
    Site() { dir.Write("www/sql/a.gz", "payload-of-a"); }
    std::vector<std::string> Args(std::vector<std::string> more) const {
        std::vector<std::string> a{"--root", dir.str() + "www", "--log", log};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
};

TEST(Http, BasicLogin) {
    Site s;
    SiteProcess site(s.Args({"--login", "reader:Secr3t-pass"}));
    struct Case {
        const char *login, *password;
        long status;
    } cases[] = {{"reader", "Secr3t-pass", 200}, {"reader", "wrong-pass", 401}, {"", "", 401}};
    for (const auto& c : cases) {
        HttpOptions o;
        o.login = c.login;
        o.password = c.password;
        Transfer t(site.Url("/sql/a.gz"));
        const std::string body = Get(t, o);
        EXPECT_EQ(t.outcome.status, c.status) << c.password;
        EXPECT_EQ(t.outcome.ok(), c.status == 200);
        if (c.status == 200) {
            EXPECT_EQ(body, "payload-of-a");
        } else {
            // A refused login counts as a permanent failure, and Code() then carries the HTTP
            // status.
            EXPECT_TRUE(t.outcome.Permanent());
            EXPECT_EQ(t.outcome.Code(), 401);
            // Searching for an empty string finds it at position 0, so the check that the password
            // does not leak into the error makes sense only for a non-empty one.
            if (*c.password) {
                EXPECT_EQ(t.outcome.error.find(c.password), std::string::npos);
            }
        }
    }
}

TEST(Http, LoginIsNotSentToTheHostARedirectLeadsTo) {
    Site s;
    // Only this server writes to s.log; the redirecting one is started without --log. The single
    // line expected below is therefore the request that followed the redirect.
    SiteProcess other(s.Args({}));
    // "localhost" is another host name than "127.0.0.1" for the client.
    SiteProcess site(
        {"--root", s.dir.str() + "www", "--fault",
         "/sql/moved.gz=redirect:http://localhost:" + std::to_string(other.port()) + "/sql/a.gz"});
    HttpOptions o;
    o.login = "reader";
    o.password = "Secr3t-pass";
    Transfer t(site.Url("/sql/moved.gz"));
    EXPECT_EQ(Get(t, o), "payload-of-a");
    const auto lines = ReadLines(s.log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("GET /sql/a.gz"), std::string::npos);
    EXPECT_NE(lines[0].find("auth=no"), std::string::npos) << lines[0];
}

TEST(Http, ProxyWithLoginAndTheEnvironmentsProxyIgnoredWhenOff) {
    Site s;
    SiteProcess site(s.Args({}));
    TempDir pdir;
    const std::string plog = pdir.str() + "proxy.log";
    SiteProcess proxy({"--proxy", "--login", "via:Pr0xy-pass", "--log", plog});
    // A proxy named by the environment: used by a client that does not switch it off.
    setenv("http_proxy", proxy.Url("").c_str(), 1);
    // Both spellings are set, since programs differ in which one they read.
    setenv("HTTP_PROXY", proxy.Url("").c_str(), 1);

    HttpOptions off;  // proxy switched off: straight to the site
    Transfer direct(site.Url("/sql/a.gz"));
    EXPECT_EQ(Get(direct, off), "payload-of-a");
    // An empty proxy log shows that the request went straight to the site; the right body alone
    // would not, because the proxy delivers the same one.
    EXPECT_TRUE(ReadLines(plog).empty());

    HttpOptions on;
    on.proxy.enabled = true;
    on.proxy.host = "127.0.0.1";
    on.proxy.port = proxy.port();
    on.proxy.login = "via";
    on.proxy.password = "Pr0xy-pass";
    Transfer via(site.Url("/sql/a.gz"));
    EXPECT_EQ(Get(via, on), "payload-of-a");

    on.proxy.password = "bad-proxy-pass";
    Transfer refused(site.Url("/sql/a.gz"));
    Get(refused, on);
    EXPECT_FALSE(refused.outcome.ok());
    EXPECT_EQ(refused.outcome.error.find("bad-proxy-pass"), std::string::npos);
    // The variables are removed before the ASSERT below, which leaves the test at once when it
    // fails and would otherwise let them reach later tests in this process.
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");

    const auto lines = ReadLines(plog);
    // One line for the accepted login and one for the refused one; the direct transfer adds none.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("auth=yes status=200"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("auth=bad status=407"), std::string::npos) << lines[1];
}

TEST(Http, StalledAndTricklingTransfersEndInErrors) {
    Site s;
    // At 16 bytes every half second this body would need about 3125 seconds, so the trickling
    // transfer cannot finish before the speed check ends it.
    s.dir.Write("www/sql/big.gz", std::string(100000, 'x'));
    SiteProcess site(s.Args({"--fault", "/sql/a.gz=stall", "--fault", "/sql/big.gz=trickle"}));
    HttpOptions o;
    // 16 bytes every half second trickle: far below 1 KB per window, yet never
    // a whole window without a byte, even on a loaded machine.
    o.stall_timeout_ms = 2000;
    // A window of 2000 ms brings about 4 x 16 = 64 bytes, too few for this limit but enough to
    // keep the transfer from counting as stalled.
    o.min_bytes_per_window = 1024;
    Transfer stalled(site.Url("/sql/a.gz")), trickling(site.Url("/sql/big.gz"));
    // Both run in one call, which shows that each transfer is judged on its own and gets its own
    // kind of error.
    plug::net::RunTransfers({&stalled, &trickling}, o);
    EXPECT_TRUE(stalled.outcome.stalled);
    EXPECT_NE(stalled.outcome.error.find("No data"), std::string::npos);
    EXPECT_TRUE(trickling.outcome.too_slow);
    EXPECT_GT(trickling.received, 0);
    // Slowness, unlike a refused login, is not a permanent failure.
    EXPECT_FALSE(trickling.outcome.Permanent());
}

TEST(Http, CancelEndsEveryTransfer) {
    Site s;
    SiteProcess site(s.Args({"--fault", "/sql/a.gz=stall"}));
    plug::run::CancelToken cancel;
    int idles = 0;
    HttpOptions o;
    o.cancel = &cancel;
    o.idle = [&] {
        // Cancels from inside the run, once the transfers have had a few turns. The equality makes
        // it fire only on the third call, however often idle is called afterwards.
        if (++idles == 3) cancel.Cancel();
    };
    Transfer a(site.Url("/sql/a.gz")), b(site.Url("/sql/a.gz"));
    const auto start = plug::net::NowMs();
    EXPECT_FALSE(plug::net::RunTransfers({&a, &b}, o));
    EXPECT_TRUE(a.outcome.cancelled && b.outcome.cancelled);
    // Far below the stall time-out (10 s) that would end it otherwise.
    EXPECT_LT(plug::net::NowMs() - start, 5000);
    // The token stays cancelled after the run, so a pause with the same options reports false too.
    EXPECT_FALSE(plug::net::PauseFor(60000, o));
}

TEST(Http, HeadGivesLengthAndDate) {
    Site s;
    SiteProcess site(s.Args({}));
    const auto file = s.dir.path() / "www/sql/a.gz";
    // A date 400 days back cannot be confused with the time at which the file was written or
    // served.
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    std::filesystem::last_write_time(file, when);
    Transfer t(site.Url("/sql/a.gz"));
    t.method = Method::kHead;
    plug::net::RunTransfers({&t}, HttpOptions{});
    ASSERT_TRUE(t.outcome.ok()) << t.outcome.error;
    EXPECT_EQ(t.outcome.content_length, 12);
    // The file clock may have another epoch than the system clock, so the time is converted first.
    // It is then cut to whole seconds, the precision of an HTTP date.
    const auto expect = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::file_clock::to_sys(when).time_since_epoch())
                            .count();
    EXPECT_EQ(t.outcome.filetime, expect);
}

// A self-signed certificate for `names` (subjectAltName entries), written into dir.
std::string MakeCertificate(const TempDir& dir, const std::string& stem, const std::string& names) {
    // The stem names both files, so a second call with the same stem in the same folder replaces
    // the first pair.
    const std::string cert = dir.str() + stem + ".pem", key = dir.str() + stem + ".key";
    const std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=plugsite"
        " -addext subjectAltName=" +
        names + " -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
    // ASSERT_EQ works only in functions that return void, so a failed openssl run is recorded here
    // and the path is returned all the same.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return cert;
}

TEST(Http, HttpsChecksTheCertificateAndTheHostName) {
    Site s;
    // The cases separate the two checks: the second certificate is trusted but names another host,
    // while the third names the right address but is not trusted. Either fault alone must end the
    // transfer.
    struct Case {
        const char* what;
        const char* names;  // the certificate's
        bool trusted;       // given as the trusted certificate
        bool ok;
    } cases[] = {
        {"trusted, right address", "IP:127.0.0.1", true, true},
        {"trusted, another host's", "DNS:dumps.example", true, false},
        {"not trusted", "IP:127.0.0.1", false, false},
    };
    for (const auto& c : cases) {
        // The pair must exist before the server starts with it, and each round writes it anew
        // under the same stem.
        const std::string cert = MakeCertificate(s.dir, "c", c.names);
        SiteProcess site(s.Args({"--tls", cert, s.dir.str() + "c.key"}));
        HttpOptions o;
        // Another certificate stands in for the system's store when this one is not trusted.
        o.ca_file = c.trusted ? cert : MakeCertificate(s.dir, "other", "IP:127.0.0.1");
        Transfer t("https://127.0.0.1:" + std::to_string(site.port()) + "/sql/a.gz");
        const std::string body = Get(t, o);
        EXPECT_EQ(t.outcome.ok(), c.ok) << c.what << ": " << t.outcome.error;
        // The body is compared in the failing cases as well: nothing of the file may reach the
        // sink when the certificate is refused.
        EXPECT_EQ(body == "payload-of-a", c.ok) << c.what;
        if (!c.ok) {
            EXPECT_TRUE(t.outcome.Permanent()) << c.what << ": " << t.outcome.error;
        }
    }
}

TEST(Http, NamesArePercentEncodedInAddresses) {
    struct Case {
        const char *name, *encoded;
    } cases[] = {
        {"lib.libbook.sql.gz", "lib.libbook.sql.gz"},
        {"a b#c?d", "a%20b%23c%3Fd"},
        {"../x", "..%2Fx"},
        {"книга", "%D0%BA%D0%BD%D0%B8%D0%B3%D0%B0"},
    };
    // The slash is encoded too, so "../x" stays one segment and cannot climb to another folder.
    // Cyrillic letters are encoded byte by byte: "к" is D0 BA in UTF-8.
    for (const auto& c : cases) EXPECT_EQ(plug::net::EncodePathSegment(c.name), c.encoded);
}

// The head lines a transfer reads itself, and the range check on what they give.
TEST(Http, HeadLinesAndTheRangeCheck) {
    using plug::net::HeaderLine;
    // Field names match without regard to case but only as a whole, so "Content-Ranges" and
    // "X-Location" are kOther. Blanks and tabs around a value are dropped, and a status line is
    // recognised without giving a value.
    struct Case {
        const char* line;
        HeaderLine::Kind kind;
        const char* value;
    } cases[] = {
        {"HTTP/1.1 302 Found\r\n", HeaderLine::kStatus, ""},
        {"http/2 200\r\n", HeaderLine::kStatus, ""},
        {"Location: http://files.example/b/1.zip\r\n", HeaderLine::kLocation,
         "http://files.example/b/1.zip"},
        {"LOCATION:\t/b/2 \r\n", HeaderLine::kLocation, "/b/2"},
        {"location:", HeaderLine::kLocation, ""},
        {"Content-Range: bytes 100-199/1000\r\n", HeaderLine::kContentRange, "bytes 100-199/1000"},
        {"Content-Ranges: bytes 1-2/3\r\n", HeaderLine::kOther, ""},
        {"X-Location: /elsewhere\r\n", HeaderLine::kOther, ""},
        {"Content-Length: 5\r\n", HeaderLine::kOther, ""},
        {"\r\n", HeaderLine::kOther, ""},
    };
    for (const auto& c : cases) {
        const HeaderLine h = plug::net::ParseHeaderLine(c.line);
        EXPECT_EQ(h.kind, c.kind) << c.line;
        EXPECT_EQ(h.value, c.value) << c.line;
    }
    EXPECT_TRUE(plug::net::RangeStartsAt("bytes 100-199/1000", 100));
    EXPECT_TRUE(plug::net::RangeStartsAt("bytes 0-9/10", 0));
    // The whole number must agree, not a prefix of it: 100 begins with 10, and in the next check
    // the expected 100 begins with the 10 of the line.
    EXPECT_FALSE(plug::net::RangeStartsAt("bytes 100-199/1000", 10));
    EXPECT_FALSE(plug::net::RangeStartsAt("bytes 10-19/1000", 100));
    // A leading zero is refused although 0100 has the value 100.
    EXPECT_FALSE(plug::net::RangeStartsAt("bytes 0100-199/1000", 100));
    // The star form names no start, so it does not count as 0.
    EXPECT_FALSE(plug::net::RangeStartsAt("bytes */1000", 0));
    EXPECT_FALSE(plug::net::RangeStartsAt("", 0));
}

}  // namespace
