#pragma once
// The host's catalogue schema (library.sql, main.sql beside this file), built
// into the programs that create libraries as the host would.
#include <string>
#include <string_view>

namespace plug::catalogue {
class Connection;
}

namespace standin::schema {

// The tables of a library database, to be run with it as the default database.
std::string_view LibrarySql();
// The tables of the shared database, to be run with it as the default database.
std::string_view MainSql();

inline constexpr std::string_view kMainDatabase = "svlbr_main";

// Creates (or completes) the library database `name` and the shared database
// `main_name` with their tables; existing tables and rows are kept. The
// connection's default database is `name` afterwards. Throws DbError.
void CreateLibrary(plug::catalogue::Connection& conn, std::string_view name,
                   std::string_view main_name = kMainDatabase);

}  // namespace standin::schema
