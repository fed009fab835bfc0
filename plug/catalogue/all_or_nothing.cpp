#include "plug/catalogue/all_or_nothing.h"

#include <algorithm>

#include "platform/text.h"
#include "plug/catalogue/sql_escape.h"

namespace plug::catalogue {

namespace {

// The copy a change works on, and the name the table goes to while the copy
// takes its place.
std::string CopyName(std::string_view table) { return std::string(table) + "#new"; }
std::string AsideName(std::string_view table) { return std::string(table) + "#old"; }

}  // namespace

bool IsTransactional(Connection& conn, std::string_view database, std::string_view table) {
    auto q = conn.Open(
        "SELECT e.TRANSACTIONS FROM information_schema.TABLES t JOIN information_schema.ENGINES e "
        "ON e.ENGINE=t.ENGINE WHERE t.TABLE_SCHEMA=" +
        SqlString(conn, database) + " AND t.TABLE_NAME=" + SqlString(conn, table));
    // A table that is not there takes no part in the change.
    return !q.Next() || platform::EqualsNoCase(q.Str(0), "YES");
}

std::string TableEngine(Connection& conn, std::string_view database, std::string_view table) {
    auto q = conn.Open("SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA=" +
                       SqlString(conn, database) + " AND TABLE_NAME=" + SqlString(conn, table));
    return q.Next() ? q.Str(0) : std::string();
}

void AllOrNothing(Connection& conn, std::string_view database,
                  const std::vector<std::string>& tables,
                  const std::function<void(const TableNames&)>& change,
                  const std::function<void()>& before_swap) {
    const bool transactional = std::all_of(tables.begin(), tables.end(), [&](const auto& t) {
        return IsTransactional(conn, database, t);
    });
    if (transactional) {
        conn.Exec("START TRANSACTION");
        try {
            change([database](std::string_view t) { return SqlTable(database, t); });
            if (before_swap) before_swap();
            conn.Exec("COMMIT");
        } catch (...) {
            try {
                conn.Exec("ROLLBACK");
            } catch (const DbError&) {
                // The link is gone: the server drops the transaction itself.
            }
            throw;
        }
        return;
    }

    auto copy = [database](std::string_view t) { return SqlTable(database, CopyName(t)); };
    auto aside = [database](std::string_view t) { return SqlTable(database, AsideName(t)); };
    auto drop = [&](const auto& name) {
        std::string list;
        for (const auto& t : tables) list += (list.empty() ? "" : ", ") + name(t);
        conn.Exec("DROP TABLE IF EXISTS " + list);
    };
    // What an earlier run that died may have left.
    drop(copy);
    drop(aside);
    try {
        for (const auto& t : tables) {
            conn.Exec("CREATE TABLE " + copy(t) + " LIKE " + SqlTable(database, t));
            conn.Exec("INSERT INTO " + copy(t) + " SELECT * FROM " + SqlTable(database, t));
        }
        change(copy);
        if (before_swap) before_swap();
        std::string renames;
        for (const auto& t : tables)
            renames += (renames.empty() ? "" : ", ") + SqlTable(database, t) + " TO " + aside(t) +
                       ", " + copy(t) + " TO " + SqlTable(database, t);
        conn.Exec("RENAME TABLE " + renames);
    } catch (...) {
        try {
            drop(copy);
        } catch (const DbError&) {
            // The link is gone: the next run drops the copies.
        }
        throw;
    }
    drop(aside);
}

}  // namespace plug::catalogue
