// actual-reference: runs the book-by-book reference scan on a library and prints
// what it found, for the benchmark's comparison.
//
//   actual-reference --db NAME --ini FILE [--server HOST] [--port N] [--user U]
#include <cstring>
#include <iostream>

#include "platform/text.h"
#include "tests/actual/reference.h"

// Exit code 2 means that --db or --ini is missing, 1 an exception while connecting or scanning, 0
// a finished scan; the counts go to standard output and errors to standard error.
int main(int argc, char** argv) {
    plug::catalogue::ConnectionSettings s;
    std::string db, ini;
    // Arguments are read as key and value pairs: a last key without a value is ignored, and an
    // unknown key is skipped with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--db")
            db = value;
        else if (key == "--ini")
            ini = value;
        else if (key == "--server")
            s.server = value;
        else if (key == "--port")
            s.port = static_cast<int>(platform::ParseInteger(value).value_or(3306));
        else if (key == "--user")
            s.user = value;
    }
    if (db.empty() || ini.empty()) {
        std::cerr
            << "usage: actual-reference --db NAME --ini FILE [--server H] [--port N] [--user U]\n";
        return 2;
    }
    try {
        s.database = db;
        plug::catalogue::Connection conn(s);
        conn.Open();
        const auto o = plug::actual::ReadScanOptions(ini, db);
        const auto r = actual_test::ReferenceScan(conn, o, ini);
        int64_t missing = 0, added = 0;
        // Each row ends in its one-digit status, so the last character tells a missing book (1)
        // from a new one (2).
        for (const auto& row : r.rows) (row.back() == '1' ? missing : added)++;
        std::cout << "missing: " << missing << "\nnew: " << added
                  << "\nidentified: " << r.identified << "\nunidentified: " << r.unidentified.size()
                  << "\n";
    } catch (const std::exception& e) {
        std::cerr << "actual-reference: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
