#pragma once
// A library with its shared and staging databases of its own on the private
// server (so that tests run side by side), a second library, and a log that
// keeps the lines a run writes and counts the window's turns it gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plug/catalogue/connection.h"
#include "plug/catalogue/sql_escape.h"
#include "plug/userdata/backup_format.h"
#include "plug/userdata/run_log.h"
#include "tests/support/recording_report.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_db.h"

namespace userdata_test {

namespace ud = plug::userdata;
using plug::catalogue::Connection;

// A run's report as RecordingReport keeps it; each Pump() is a turn
// (`pumps`, `on_pump`).
class Log : public testing_support::RecordingReport<> {
  public:
    void Pump() override {
        ++pumps;
        if (on_pump) on_pump();
    }
};

class World {
  public:
    World();
    ~World();
    testing_support::TestDb db;
    testing_support::TempDir dir;
    ud::Databases a;  // library A with the shared and staging databases
    ud::Databases b;  // library B on the same shared database
    ud::BackupTexts texts;
    Connection& conn() { return db.conn(); }

    // The rows of a query as "v1|v2|..." lines, in the query's order (NULL as "\N").
    std::vector<std::string> Rows(const std::string& sql) { return db.Rows(sql); }
    std::string Scalar(const std::string& sql) { return db.Scalar(sql); }
    void Exec(const std::string& sql) { conn().Exec(sql); }
    bool DatabaseExists(const std::string& name);

    // Some data in every data set of library A (text with 4-byte characters,
    // quotes, back-slashes, line breaks), groups in the shared tree.
    void FillA();
    bool Backup(const ud::Databases& from, const std::string& path,
                ud::DataSets sets = ~ud::DataSets(), Log* log = nullptr);
    bool Restore(const ud::Databases& into, const std::string& path,
                 ud::DataSets sets = ~ud::DataSets(), Log* log = nullptr);

    std::string T(std::string_view database, std::string_view table) {
        return plug::catalogue::SqlTable(database, table);
    }
};

}  // namespace userdata_test
