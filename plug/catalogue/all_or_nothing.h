#pragma once
// Changes to several tables that take effect together or not at all, whatever
// engine the tables are on.
//
//     AllOrNothing(conn, "lib", {"svdownloaddata", "svactual"},
//                  [&](const TableNames& name) {
//                      conn.Exec("DELETE FROM " + name("svactual") + " WHERE ...");
//                  });
//
// When every table is on a transactional engine, the change runs in one
// transaction (rolled back on a failure). Otherwise it runs on copies of the
// tables, which one RENAME TABLE then puts in their place: a failure, a lost
// link or a server that dies before the RENAME leaves the tables as they were
// (the copies are left over, and dropped by the next run). The copies cost a
// read and a write of each table, so only tables that need them get them.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plug/catalogue/connection.h"

namespace plug::catalogue {

// The name (database-qualified, quoted) under which the change must address
// one of its tables.
using TableNames = std::function<std::string(std::string_view table)>;

// Whether the table's engine has transactions (InnoDB does, MyISAM and Aria do not).
bool IsTransactional(Connection& conn, std::string_view database, std::string_view table);

// The table's engine as the server names it ("MyISAM", "InnoDB"; "" for no such table).
std::string TableEngine(Connection& conn, std::string_view database, std::string_view table);

// Runs `change` on `tables` of `database` as one change. `before_swap`, when
// given, runs just before the copies replace the tables (for tests). Throws
// DbError as the change or the server does.
void AllOrNothing(Connection& conn, std::string_view database,
                  const std::vector<std::string>& tables,
                  const std::function<void(const TableNames&)>& change,
                  const std::function<void()>& before_swap = {});

}  // namespace plug::catalogue
