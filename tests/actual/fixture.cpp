/*
 * Sets up a library and runs the scan on it: the constructor creates the schema, the collection
 * folder and the settings, helpers add books, marks and files, and Scan turns the settings into
 * options for RunScan. Results come back through Rows, which sorts them, so tests compare content
 * and not row order.
 */
#include "tests/actual/fixture.h"

#include <algorithm>

#include "platform/fs.h"
#include "plug/actual/actual_form.h"
#include "plug/catalogue/sql_escape.h"
#include "standin/schema/schema.h"

namespace actual_test {

using plug::catalogue::SqlInt;
using plug::catalogue::SqlString;

act::ActualTexts DefaultTexts() { return act::ActualTexts(); }

Library::Library() {
    standin::schema::CreateLibrary(conn(), db.name());
    ini = dir.str() + "lib.ini";
    // The trailing delimiter lets a relative path be appended directly, as File does.
    coll = dir.str() + "coll" + platform::kPathDelim;
    platform::ForceDirectories(coll);
    // Comes last because the settings name coll as their first book location.
    WriteSettings();
}

Library::~Library() = default;

std::string Library::T(std::string_view table) const {
    return plug::catalogue::SqlTable(db.name(), table);
}

std::vector<std::string> Library::Rows(const std::string& sql) {
    std::vector<std::string> rows = db.Rows(sql);
    // Text order, not numeric: "40|2" comes before "4|2" because '0' sorts below '|'.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void Library::AddBook(const Book& b) {
    auto& c = conn();
    Exec("INSERT INTO " + T("svbook") + " (bookid, filename, ext, md5, title) VALUES (" +
         SqlInt(b.id) + "," + SqlString(c, b.file_name) + "," + SqlString(c, b.ext) + "," +
         SqlString(c, b.md5) + "," + SqlString(c, b.title) + ")");
    // An empty author leaves the book without a row in either author table.
    if (!b.author.empty()) {
        // One author per book, numbered after the book.
        Exec("INSERT INTO " + T("svauthor") + " VALUES (" + SqlInt(b.id) + "," +
             SqlInt(b.id + 1000000) + ")");
        Exec("INSERT INTO " + T("svauthorname") + " (authorid, fullname) VALUES (" +
             SqlInt(b.id + 1000000) + "," + SqlString(c, b.author) + ")");
    }
}

// Without a date the bare word NULL is sent, an SQL null and not a quoted string. The book is not
// checked, so a mark can name an id the catalogue lacks.
void Library::Mark(int64_t id, std::optional<std::string> date) {
    Exec("INSERT INTO " + T("svdownloaddata") + " VALUES (NULL," + SqlInt(id) + "," +
         (date ? SqlString(conn(), *date) : std::string("NULL")) + ")");
}

std::string Library::File(const std::string& rel, const std::string& content) {
    std::string path = coll + rel;
    platform::ForceDirectories(platform::ExtractFilePath(path));
    // Binary mode keeps the bytes as given. A failed open fails the test, yet the path is still
    // returned.
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_TRUE(f) << path;
    if (f) {
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    return path;
}

void Library::WriteSettings(const std::string& formats, const std::string& dlpath,
                            const std::vector<std::string>& more_locations) {
    std::string s = "[FomatFile]\r\n";
    // Character i sets format i+1, so "100000010" turns on formats 1 and 8. Fewer than eight
    // characters make substr throw.
    for (size_t i = 0; i < 9; ++i)
        s += "format" + std::to_string(i + 1) + "=" + formats.substr(i, 1) + "\r\n";
    s += "[main]\r\ndlpath=" + dlpath + "\r\n[BookLocation]\r\n1=" + coll + "\r\n";
    // Extra folders are numbered from 2, as entry 1 is coll.
    for (size_t i = 0; i < more_locations.size(); ++i)
        s += std::to_string(i + 2) + "=" + more_locations[i] + "\r\n";
    dir.Write("lib.ini", s);
}

act::ScanOptions Library::Options(bool missing, bool added) {
    // Read anew on each call, so a WriteSettings between two scans takes effect in the second.
    act::ScanOptions o = act::ReadScanOptions(ini, db.name());
    o.missing = missing;
    o.added = added;
    return o;
}

void SeedApplyCase(Library& lib) {
    for (int64_t id : {1, 2, 3}) lib.AddBook({id, "n", ""});
    for (int64_t id : {1, 2, 77}) lib.Mark(id);
    lib.Exec("INSERT INTO " + lib.T("svactual") +
             " VALUES (1,'fb2','a','t','f','',1),(3,'fb2','a','t','f','',2)");
}

std::string ApplyState(Library& lib) {
    // GROUP_CONCAT over no rows is NULL and would make the whole CONCAT NULL, hence the IFNULLs:
    // two empty tables give "/". Right after SeedApplyCase the result is "1,2,77/1:1,3:2".
    return lib.Scalar("SELECT CONCAT(IFNULL((SELECT GROUP_CONCAT(bookid ORDER BY bookid) FROM " +
                      lib.T("svdownloaddata") +
                      "), ''), '/', IFNULL((SELECT GROUP_CONCAT(bookid, ':', status ORDER BY "
                      "bookid) FROM " +
                      lib.T("svactual") + "), ''))");
}

Scanned RunScan(plug::catalogue::Connection& conn, const act::ScanOptions& o, ScanLog& log) {
    Scanned r;
    // Scanned is itself a ScanCounts, so r serves as the request's counts and then takes the
    // outcome.
    r.outcome = act::RunScan({conn, o, DefaultTexts(), r}, log, log.cancel);
    return r;
}

Scanned Library::Scan(bool missing, bool added, ScanLog* log) {
    ScanLog own;
    return RunScan(conn(), Options(missing, added), log ? *log : own);
}

std::vector<std::string> Library::Actual() {
    return Rows("SELECT bookid, Status FROM " + T("svactual"));
}

std::vector<std::string> Library::ActualRows() { return Rows("SELECT * FROM " + T("svactual")); }

}  // namespace actual_test
