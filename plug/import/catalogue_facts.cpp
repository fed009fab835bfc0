/*
 * Asks a library's catalogue for single values: newest date, highest id, book and row counts.
 * ReadCatalogueFacts looks through the table list before it queries svbook, takes the id through
 * LastBookId and turns database errors into defaults, with the settings file as the last source of
 * an id. CountBooksOrZero wraps CountBooks in the same forgiving way, while CountRows forgives a
 * missing table alone.
 */
#include "plug/import/catalogue_facts.h"

#include "platform/ini.h"
#include "platform/text.h"
#include "plug/catalogue/sql_escape.h"
#include "plug/config/settings.h"

namespace plug::import {

namespace {

std::string BookTable(const std::string& library) { return catalogue::SqlTable(library, "svbook"); }

}  // namespace

CatalogueFacts ReadCatalogueFacts(catalogue::Connection& db, const std::string& library,
                                  const std::string& ini_name) {
    CatalogueFacts facts;
    bool has_book = false;
    try {
        for (const auto& t : db.Tables(library))
            if (platform::ToLower(t) == "svbook") has_book = true;
    } catch (const catalogue::DbError&) {
        // No table list: read as a catalogue without its book table.
    }
    if (has_book) {
        // Date and id have a try block each, so a failed date query does not cost the id.
        try {
            auto q = db.Open("select max(date_in) as cnt from " + BookTable(library));
            if (q.Next()) facts.newest_date = q.Str("cnt");
        } catch (const catalogue::DbError&) {
            // An unreadable date is an unknown one.
        }
        try {
            facts.previous_last_id = platform::Trim(LastBookId(db, library));
            if (facts.previous_last_id.empty()) facts.previous_last_id = "0";
        } catch (const catalogue::DbError&) {
            // An unreadable id falls back on the settings' as a missing one does.
        }
    }
    // "0" stands for no id whichever way it came about: the default left untouched because svbook
    // is absent or the query threw, or an empty answer replaced above.
    if (facts.previous_last_id == "0") {
        platform::IniFile ini(ini_name);
        facts.previous_last_id = settings::ReadNewsPrevBookId(ini);
    }
    return facts;
}

int64_t CountBooks(catalogue::Connection& db, const std::string& library, std::string_view table) {
    auto q = db.Open("select count(bookid) as cnt from " + catalogue::SqlTable(library, table) +
                     " where filesize>0");
    return q.Next() ? q.Int("cnt") : 0;
}

int64_t CountBooksOrZero(catalogue::Connection& db, const std::string& library) {
    try {
        return CountBooks(db, library);
    } catch (const catalogue::DbError&) {
        return 0;
    }
}

std::optional<int64_t> CountRows(catalogue::Connection& db, const std::string& library,
                                 std::string_view table) {
    constexpr unsigned kNoSuchTable = 1146;  // ER_NO_SUCH_TABLE
    try {
        auto q = db.Open("SELECT COUNT(*) FROM " + catalogue::SqlTable(library, table));
        // COUNT(*) gives a row even for an empty table, so 0 rows and a missing table stay apart.
        return q.Next() ? q.Int(size_t{0}) : 0;
    } catch (const catalogue::DbError& e) {
        // Other errors go on to the caller, so a lost connection is not taken for a missing table.
        if (e.code() != kNoSuchTable) throw;
        return std::nullopt;
    }
}

std::string LastBookId(catalogue::Connection& db, const std::string& library,
                       std::string_view table) {
    auto q = db.Open("select max(bookid) as cnt from " + catalogue::SqlTable(library, table));
    return q.Next() ? q.Str("cnt") : "";
}

}  // namespace plug::import
