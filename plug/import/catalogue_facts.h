#pragma once
// What the import reads of the library's catalogue around a run: before it the
// newest arrival's date and the highest book id (the dialog shows the one, the
// new-book selection starts past the other), the book counts before and after
// the load, the rows of a dump table before and after its load, and the
// highest id the load left. This is the one place that decides what a
// catalogue without its book table or without books means.
//
//   const CatalogueFacts facts = ReadCatalogueFacts(db, library, ini_name);
//   const int64_t before = CountBooksOrZero(db, library);
//   const std::optional<int64_t> rows = CountRows(db, library, "libgenre");
//   ... load ...
//   const std::string last = LastBookId(db, library);
//   const int64_t after = CountBooks(db, library);
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plug/catalogue/connection.h"

namespace plug::import {

struct CatalogueFacts {
    // max(date_in) of svbook as the server gives it; "" when the table is
    // missing, has no dates or cannot be read.
    std::string newest_date;
    // The highest book id of the previous import: max(bookid) of svbook,
    // trimmed; when that is missing, empty or unreadable ("0"), the settings'
    // news PrevBookId (which the settings default to "0").
    std::string previous_last_id = "0";
};

// Never throws a DbError: a catalogue not created yet (no svbook among the
// library's tables, or no table list at all) and a value that cannot be read
// give the defaults above. `ini_name` (the library's settings file) is read
// only when the catalogue gives no id.
CatalogueFacts ReadCatalogueFacts(catalogue::Connection& db, const std::string& library,
                                  const std::string& ini_name);

// The books that have a file (svbook rows with filesize>0). Throws DbError.
int64_t CountBooks(catalogue::Connection& db, const std::string& library,
                   std::string_view table = "svbook");
// CountBooks, 0 when the books cannot be counted (a catalogue not created yet).
int64_t CountBooksOrZero(catalogue::Connection& db, const std::string& library);
// The rows of the library's `table` (SELECT COUNT(*)); nullopt when the
// library has no such table. Throws DbError otherwise.
std::optional<int64_t> CountRows(catalogue::Connection& db, const std::string& library,
                                 std::string_view table);
// max(bookid) of svbook (or `table`, the one an import builds beside it) as
// the server gives it, "" when it has no books. Throws DbError.
std::string LastBookId(catalogue::Connection& db, const std::string& library,
                       std::string_view table = "svbook");

}  // namespace plug::import
