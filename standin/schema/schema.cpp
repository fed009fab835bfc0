/*
 * Creates the shared database and then a library database by running built-in SQL scripts over one
 * connection. Each database is created and selected before its script runs, so the tables land
 * there, and a script error is raised as DbError.
 */
#include "standin/schema/schema.h"

#include <stdexcept>
#include <string>

#include "plug/catalogue/connection.h"
#include "plug/catalogue/script.h"
#include "plug/catalogue/sql_escape.h"
#include "standin/schema/schema_sql.h"

namespace standin::schema {

using plug::catalogue::Connection;
using plug::catalogue::SqlIdent;

std::string_view LibrarySql() { return kLibrarySql; }
std::string_view MainSql() { return kMainSql; }

namespace {

void CreateDatabase(Connection& conn, std::string_view name, std::string_view sql) {
    conn.Exec("CREATE DATABASE IF NOT EXISTS " + SqlIdent(name) + " DEFAULT CHARACTER SET utf8mb4");
    conn.Exec("USE " + SqlIdent(name));
    std::string failure;
    plug::catalogue::ScriptOptions options;
    options.on_error = plug::catalogue::OnScriptError::kStop;
    // Only records the failure; the check after the run throws it with the schema's name.
    options.error = [&](const plug::catalogue::ScriptError& e) {
        failure = "line " + std::to_string(e.line) + ": " + e.message;
    };
    plug::catalogue::RunScriptText(conn, sql, options);
    if (!failure.empty())
        throw plug::catalogue::DbError("schema of " + std::string(name) + ", " + failure);
}

}  // namespace

void CreateLibrary(Connection& conn, std::string_view name, std::string_view main_name) {
    CreateDatabase(conn, main_name, MainSql());
    // Comes last because each call issues USE, and the connection must end on the library
    // database.
    CreateDatabase(conn, name, LibrarySql());
}

}  // namespace standin::schema
