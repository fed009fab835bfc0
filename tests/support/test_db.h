#pragma once
// The private MariaDB server of the tests (scripts/test-db, run by CTest as the
// fixture "test_db") and a throwaway database per test.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plug/catalogue/connection.h"

namespace testing_support {

// Where the private server listens: $TEST_DB_DIR/env as scripts/test-db wrote
// it (TEST_DB_DIR defaults to $PLUG_TEST_BIN/test-db, the fixture's folder).
// TEST_DB_HOST/TEST_DB_PORT/TEST_DB_USER/TEST_DB_PASSWORD in the environment
// take precedence. Fails the calling test (throws) when no server is known.
plug::catalogue::ConnectionSettings TestServer();

// A database of its own for one test, dropped when the object goes: named
// after the running test, with the connection's default database set to it.
class TestDb {
  public:
    TestDb();
    ~TestDb();
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;

    const std::string& name() const { return name_; }
    // Settings with this database as the default one.
    plug::catalogue::ConnectionSettings settings() const;
    // A connection opened on this database.
    plug::catalogue::Connection& conn() { return *conn_; }
    // Runs a script text of several statements (each ending in ";").
    void Exec(const std::string& sql) { conn_->Exec(sql); }
    // The first column of the first row, "" for none or NULL.
    std::string Scalar(const std::string& sql);
    // The rows of a query as "v1|v2|..." lines, in the query's order (NULL as "\N").
    std::vector<std::string> Rows(const std::string& sql);

  private:
    std::string name_;
    std::unique_ptr<plug::catalogue::Connection> conn_;
};

// Kills the server connection `thread_id` after `delay`, from a connection of
// its own, on a thread the caller joins: a server that goes away mid-statement.
std::thread KillConnectionLater(const plug::catalogue::ConnectionSettings& server,
                                unsigned long thread_id, std::chrono::milliseconds delay);

// A fresh, unique database name (made of the running test's name).
std::string UniqueDbName(const std::string& prefix = "t", size_t reserve = 0);

}  // namespace testing_support
