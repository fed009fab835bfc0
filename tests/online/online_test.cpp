// A book's download address and page address against plugsite's web site over
// loopback HTTP: the normal road, each of the site's misbehaviours, the login
// form's encoding, the addresses with and without their slash, settings that
// send nothing, the proxy with its login, and the break at each moment.
#include "plug/online/online.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "plug/misc/password.h"
#include "tests/online/online_fixture.h"
#include "tests/support/site_process.h"

namespace {

using online_test::kAccountName;
using online_test::kAccountPass;
using online_test::Library;
using testing_support::ReadLines;
using testing_support::SiteProcess;

struct Answer {
    std::string err, url;
};

Answer Lookup(const std::string& id, const Library& lib) {
    Answer a{"e", "u"};
    plug::online::GetBookUrl(id, lib.ini, a.err, a.url);
    EXPECT_EQ(a.err.find(kAccountPass), std::string::npos) << a.err;
    return a;
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    if (size_t at = text.find(what); at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

TEST(GetBookUrl, WhatTheSiteAnswers) {
    struct Case {
        const char* fault;     // plugsite --book-fault
        const char* files;     // plugsite --files, "" for none
        const char* password;  // the password in the settings
        const char* url;       // expected Url; {site} is plugsite's address
        const char* err;       // a piece of the expected ErrMsg, "" for none
    } cases[] = {
        {"", "", kAccountPass, "{site}/files/12345.fb2.zip", ""},
        {"relative", "", kAccountPass, "{site}/files/12345.fb2.zip", ""},
        {"", "http://files.example.org/get/", kAccountPass,
         "http://files.example.org/get/12345.fb2.zip", ""},
        {"", "http://files.example.org/user/", kAccountPass,
         "http://files.example.org/user/12345.fb2.zip", ""},
        // The site's login page in other spellings (the site is
        // http://127.0.0.1:PORT/), and "user/login" on any host.
        {"", "https://127.0.0.1/user/", kAccountPass, "", "did not accept the login"},
        {"", "http://WWW.127.0.0.1:9/User/", kAccountPass, "", "did not accept the login"},
        {"", "http://www.127.0.0.1/user/login?destination=", kAccountPass, "",
         "did not accept the login"},
        {"", "http://localhost:1/user/login?destination=", kAccountPass, "",
         "did not accept the login"},
        {"", "https://files.example.org/get/USER/LOGIN/", kAccountPass, "",
         "did not accept the login"},
        {"", "http://files.example.org/get/?from=user/login&f=", kAccountPass,
         "http://files.example.org/get/?from=user/login&f=12345.fb2.zip", ""},
        {"", "http://127.0.0.1.example.org/user/", kAccountPass,
         "http://127.0.0.1.example.org/user/12345.fb2.zip", ""},
        {"huge", "", kAccountPass, "{site}/files/12345.fb2.zip", ""},
        {"", "", "wrong & password", "", "did not accept the login"},
        {"nocookie", "", kAccountPass, "", "did not accept the login"},
        {"ftp", "", kAccountPass, "", "not http or https"},
        {"noredirect", "", kAccountPass, "", "without a redirect (HTTP 200)"},
        {"loop", "", kAccountPass, "", "back to itself"},
        {"403", "", kAccountPass, "", "HTTP 403"},
        {"500", "", kAccountPass, "", "HTTP 500"},
        {"stall", "", kAccountPass, "", "No data from the server for 1000 ms"},
        {"trickle", "", kAccountPass, "", "fewer than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " " + c.files + " " + c.password);
        Library lib;
        std::vector<std::string> more{"--book-fault", c.fault};
        if (*c.files) more.insert(more.end(), {"--files", c.files});
        SiteProcess site(lib.SiteArgs(more));
        lib.WriteNet({{"http_liburl", site.Url("/")},
                      {"http_libpasswd", plug::ScramblePass(c.password)},
                      {"http_timeout", "1000"}});
        const Answer a = Lookup("12345", lib);
        EXPECT_EQ(a.url, Replace(c.url, "{site}", site.Url("")));
        if (*c.err)
            EXPECT_NE(a.err.find(c.err), std::string::npos) << a.err;
        else
            EXPECT_EQ(a.err, "");
    }
}

TEST(GetBookUrl, LoginAndBookRequestsGoBelowTheSiteAddress) {
    // With and without the trailing slash: both requests stay on the site, and
    // the login form (Cyrillic in the name; &, =, +, a blank and % in the
    // password) arrives whole.
    for (const char* slash : {"/", ""}) {
        Library lib;
        SiteProcess site(lib.SiteArgs({}));
        const std::string base = site.Url("") + slash;
        lib.WriteNet({{"http_liburl", base}});
        const Answer a = Lookup("77", lib);
        EXPECT_EQ(a.err, "");
        EXPECT_EQ(a.url, site.Url("/files/77.fb2.zip"));
        const auto lines = ReadLines(lib.log);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].rfind("POST /user/login ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("auth=form-yes status=302"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1].rfind("POST /b/77/get ", 0), 0u) << lines[1];
        EXPECT_NE(lines[1].find("auth=session status=302"), std::string::npos) << lines[1];

        std::string page = "x";
        plug::online::GetBookPageUrl("77", lib.ini, page);
        EXPECT_EQ(page, site.Url("/b/77"));
    }
}

TEST(GetBookUrl, SettingsThatCannotWorkSendNothing) {
    Library lib;
    SiteProcess site(lib.SiteArgs({}));
    const std::string host_port = "127.0.0.1:" + std::to_string(site.port()) + "/";
    struct Case {
        std::string liburl, id, err;
    } cases[] = {
        {"", "1", "No web site address"},
        {host_port, "1", "no http or https address"},
        {"http:///", "1", "no http or https address"},
        {"ftp://" + host_port, "1", "no http or https address"},
        {site.Url("/"), "", "not a number"},
        {site.Url("/"), "12a", "not a number"},
        {site.Url("/"), "1/../../user", "not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.liburl + " " + c.id);
        lib.WriteNet({{"http_liburl", c.liburl}});
        const Answer a = Lookup(c.id, lib);
        EXPECT_EQ(a.url, "");
        EXPECT_NE(a.err.find(c.err), std::string::npos) << a.err;
    }
    EXPECT_TRUE(ReadLines(lib.log).empty());
}

TEST(GetBookPageUrl, JoinsTheSiteAndTheIdWithoutTraffic) {
    Library lib;
    struct Case {
        const char *liburl, *id, *url;
    } cases[] = {
        {"http://lib.example/", "12345", "http://lib.example/b/12345"},
        {"http://lib.example", "12345", "http://lib.example/b/12345"},
        {"http://lib.example/", "", ""},
        {"http://lib.example/", "12a", ""},
        {"", "12345", ""},
    };
    for (const Case& c : cases) {
        lib.WriteNet({{"http_liburl", c.liburl}});
        std::string url = "x";
        plug::online::GetBookPageUrl(c.id, lib.ini, url);
        EXPECT_EQ(url, c.url) << c.liburl << " " << c.id;
    }
}

TEST(GetBookUrl, ThroughTheProxyWithItsLogin) {
    Library lib;
    SiteProcess site(lib.SiteArgs({}));
    const std::string proxy_log = lib.dir.str() + "proxy.log";
    SiteProcess proxy({"--proxy", "--login", "proxyuser:proxy-secret", "--log", proxy_log});
    struct Case {
        const char* enabled;
        const char* password;
        const char* url;  // {site} is plugsite's address
        const char* err;
        size_t proxy_lines;  // in the proxy's log after the call
    } cases[] = {
        {"1", "proxy-secret", "{site}/files/5.fb2.zip", "", 2},
        {"1", "wrong-secret", "", "HTTP 407", 4},
        // Off: the proxy settings in the file are not used.
        {"0", "wrong-secret", "{site}/files/5.fb2.zip", "", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.enabled) + " " + c.password);
        lib.WriteNet({{"http_liburl", site.Url("/")},
                      {"enable_proxylib", c.enabled},
                      {"http_proxyurl", "127.0.0.1"},
                      {"http_proxyport", std::to_string(proxy.port())},
                      {"http_proxylogin", "proxyuser"},
                      {"http_proxypasswd", plug::ScramblePass(c.password)}});
        const Answer a = Lookup("5", lib);
        EXPECT_EQ(a.url, Replace(c.url, "{site}", site.Url("")));
        if (*c.err)
            EXPECT_NE(a.err.find(c.err), std::string::npos) << a.err;
        else
            EXPECT_EQ(a.err, "");
        EXPECT_EQ(a.err.find("secret"), std::string::npos) << a.err;
        EXPECT_EQ(ReadLines(proxy_log).size(), c.proxy_lines);
    }
    const auto lines = ReadLines(proxy_log);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("auth=yes"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("auth=yes status=302"), std::string::npos) << lines[1];
    EXPECT_NE(lines[3].find("auth=bad status=407"), std::string::npos) << lines[3];
}

TEST(GetBookUrl, ChecksTheSitesCertificate) {
    // A self-signed certificate is no certificate the system trusts.
    Library lib;
    const std::string cert = lib.dir.str() + "site.pem", key = lib.dir.str() + "site.key";
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        key + " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    SiteProcess site(lib.SiteArgs({"--tls", cert, key}));
    lib.WriteNet({{"http_liburl", "https://127.0.0.1:" + std::to_string(site.port()) + "/"}});
    const Answer a = Lookup("3", lib);
    EXPECT_EQ(a.url, "");
    EXPECT_NE(a.err.find("certificate"), std::string::npos) << a.err;
    EXPECT_TRUE(ReadLines(lib.log).empty());
}

// A call on a thread of its own, its time from the break to its return kept.
struct Background {
    Answer answer;
    std::thread thread;
    explicit Background(const Library& lib) {
        thread = std::thread(
            [this, &lib] { plug::online::GetBookUrl("9", lib.ini, answer.err, answer.url); });
    }
    // Breaks the call and returns how long it took to return, in ms.
    int64_t BreakAndJoin() {
        const auto start = std::chrono::steady_clock::now();
        plug::online::BreakGetBookUrl();
        thread.join();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    }
};

// Waits until the site has logged `n` requests (the call is then in the next one).
void WaitForRequests(const Library& lib, size_t n) {
    for (int i = 0; i < 1000 && ReadLines(lib.log).size() < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(ReadLines(lib.log).size(), n);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST(BreakGetBookUrl, EndsARunningCallAndNothingElse) {
    Library lib;
    SiteProcess site(lib.SiteArgs({"--book-fault", "stall"}));
    // A time-out far beyond the bound below: only the break can end the call.
    lib.WriteNet({{"http_liburl", site.Url("/")}, {"http_timeout", "60000"}});

    plug::online::BreakGetBookUrl();  // before: nothing runs, nothing to end
    Background call(lib);
    WaitForRequests(lib, 1);  // the login is answered, the book request stalls
    EXPECT_LT(call.BreakAndJoin(), 2000);
    EXPECT_EQ(call.answer.url, "");
    EXPECT_EQ(call.answer.err, "The transfer was cancelled");
    plug::online::BreakGetBookUrl();  // after: nothing runs

    // The break did not stay behind for the next call.
    Library next;
    SiteProcess good(next.SiteArgs({}));
    next.WriteNet({{"http_liburl", good.Url("/")}});
    EXPECT_EQ(Lookup("9", next).url, good.Url("/files/9.fb2.zip"));
}

TEST(BreakGetBookUrl, AtAnyMomentOfACall) {
    Library lib;
    SiteProcess site(lib.SiteArgs({}));
    lib.WriteNet({{"http_liburl", site.Url("/")}});
    int broken = 0, done = 0;
    for (int delay_us = 0; delay_us < 30000; delay_us += 1500) {
        Background call(lib);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        EXPECT_LT(call.BreakAndJoin(), 2000);
        if (call.answer.url.empty()) {
            EXPECT_EQ(call.answer.err, "The transfer was cancelled");
            ++broken;
        } else {
            EXPECT_EQ(call.answer.url, site.Url("/files/9.fb2.zip"));
            EXPECT_EQ(call.answer.err, "");
            ++done;
        }
    }
    EXPECT_EQ(broken + done, 20);
}

TEST(GetBookUrl, ASecondCallWhileOneRunsIsBusy) {
    Library lib;
    SiteProcess site(lib.SiteArgs({"--book-fault", "stall"}));
    lib.WriteNet({{"http_liburl", site.Url("/")}, {"http_timeout", "60000"}});
    Background first(lib);
    WaitForRequests(lib, 1);
    const size_t requests = ReadLines(lib.log).size();
    const auto start = std::chrono::steady_clock::now();
    const Answer second = Lookup("10", lib);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(second.url, "");
    EXPECT_EQ(second.err.rfind("busy", 0), 0u) << second.err;
    EXPECT_EQ(ReadLines(lib.log).size(), requests);  // the second sent nothing
    first.BreakAndJoin();
    EXPECT_EQ(first.answer.err, "The transfer was cancelled");
    // The first one's end frees the way.
    EXPECT_NE(Lookup("x", lib).err.find("not a number"), std::string::npos);
}

}  // namespace
