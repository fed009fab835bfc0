/*
 * Works out how to reach the private server and gives a test its own database there. TestServer
 * merges the server's env file with the environment, and TestDb uses those settings twice: without
 * a database to create or drop one, and with it for the test's own connection. The settings are
 * looked up again on each call, so a changed environment variable takes effect at the next
 * connection.
 */
#include "tests/support/test_db.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

#include "plug/catalogue/sql_escape.h"

namespace testing_support {

using plug::catalogue::Connection;
using plug::catalogue::ConnectionSettings;

namespace {

std::map<std::string, std::string> ReadEnvFile() {
    // The fixture's server of this build first, then one started by hand.
    std::vector<std::string> dirs;
    if (const char* b = std::getenv("PLUG_TEST_BIN"); b && *b)
        dirs.push_back(std::string(b) + "/test-db");
    if (const char* d = std::getenv("TEST_DB_DIR"); d && *d) dirs.push_back(d);
    const char* tmp = std::getenv("TMPDIR");
    dirs.push_back(std::string(tmp && *tmp ? tmp : "/tmp") + "/plug-test-db." +
                   std::to_string(getuid()));
    std::map<std::string, std::string> vars;
    for (const auto& dir : dirs) {
        std::ifstream in(dir + "/env");
        // The first folder with a readable env file wins and ends the search, so values from two
        // servers are never mixed.
        if (!in) continue;
        std::string line;
        while (std::getline(in, line)) {
            // The split is at the first '=', so a value may contain more of them: "A=b=c" gives
            // "A" the value "b=c". A line without '=' is skipped.
            auto eq = line.find('=');
            if (eq != std::string::npos) vars[line.substr(0, eq)] = line.substr(eq + 1);
        }
        break;
    }
    return vars;
}

}  // namespace

ConnectionSettings TestServer() {
    auto vars = ReadEnvFile();
    // A variable that is set but empty still replaces the file's value: an empty port then throws
    // below, while an empty host or user falls back to its default.
    for (const char* key : {"TEST_DB_HOST", "TEST_DB_PORT", "TEST_DB_USER", "TEST_DB_PASSWORD"})
        if (const char* v = std::getenv(key)) vars[key] = v;
    if (vars["TEST_DB_PORT"].empty())
        throw std::runtime_error(
            "no private MariaDB server: run the test through ctest (fixture test_db) or "
            "start one with scripts/test-db start and set TEST_DB_DIR");
    ConnectionSettings s;
    s.server = vars["TEST_DB_HOST"].empty() ? "127.0.0.1" : vars["TEST_DB_HOST"];
    s.port = std::stoi(vars["TEST_DB_PORT"]);
    s.user =
        vars.count("TEST_DB_USER") && !vars["TEST_DB_USER"].empty() ? vars["TEST_DB_USER"] : "root";
    s.password = vars["TEST_DB_PASSWORD"];
    return s;
}

std::string UniqueDbName(const std::string& prefix, size_t reserve) {
    static std::atomic<int> counter{0};
    std::string base = prefix;
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
        base += std::string("_") + info->test_suite_name() + "_" + info->name();
    std::string name;
    // Test names may hold characters such as the '/' of parameterized tests; each one that is not
    // a letter or digit becomes '_'.
    for (char c : base) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    // MariaDB allows 64 characters (less what the caller appends); keep the tail unique.
    std::string tail = "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    // The front part is cut, never the tail. With a tail of "_1234_0" (7 characters) and a reserve
    // of 0, a longer name is cut to 57, giving 64 in all.
    if (name.size() + tail.size() + reserve > 64) name.resize(64 - tail.size() - reserve);
    return name + tail;
}

TestDb::TestDb() : name_(UniqueDbName()) {
    ConnectionSettings s = TestServer();
    Connection admin(s);
    admin.Exec("DROP DATABASE IF EXISTS " + plug::catalogue::SqlIdent(name_) +
               "; CREATE DATABASE " + plug::catalogue::SqlIdent(name_));
    // Opened after the CREATE, since these settings name the new database as the default one.
    conn_ = std::make_unique<Connection>(settings());
    conn_->Open();
}

TestDb::~TestDb() {
    // An exception must not leave a destructor, so a failed drop is reported as a test failure
    // instead. The test's own connection goes first, before its database is dropped.
    try {
        conn_.reset();
        Connection admin(TestServer());
        admin.Exec("DROP DATABASE IF EXISTS " + plug::catalogue::SqlIdent(name_));
    } catch (const std::exception& e) {
        ADD_FAILURE() << "dropping " << name_ << ": " << e.what();
    }
}

ConnectionSettings TestDb::settings() const {
    ConnectionSettings s = TestServer();
    s.database = name_;
    return s;
}

std::thread KillConnectionLater(const ConnectionSettings& server, unsigned long thread_id,
                                std::chrono::milliseconds delay) {
    // The settings are captured by value because the thread runs on after this call has returned.
    return std::thread([server, thread_id, delay] {
        std::this_thread::sleep_for(delay);
        Connection admin(server);
        admin.Exec("KILL CONNECTION " + plug::catalogue::SqlInt(static_cast<int64_t>(thread_id)));
    });
}

std::vector<std::string> TestDb::Rows(const std::string& sql) {
    std::vector<std::string> rows;
    auto q = conn_->Open(sql);
    while (q.Next()) {
        std::string r;
        for (size_t i = 0; i < q.Columns().size(); ++i) {
            auto v = q.Get(i);
            r += (i ? "|" : "") + (v ? std::string(*v) : std::string("\\N"));
        }
        rows.push_back(r);
    }
    return rows;
}

std::string TestDb::Scalar(const std::string& sql) {
    auto q = conn_->Open(sql);
    return q.Next() ? q.Str(size_t{0}) : std::string();
}

}  // namespace testing_support
