#pragma once
// The scan as its algorithm reads, book by book and file by file, with one
// query per identification rule and per author: slow, plain, the yardstick of
// the set-based scan. It differs from the literal algorithm only where that
// loses marks or misreads names: a test or mask built from an empty value
// finds nothing, the names are escaped literals (LIKE wildcards included), the
// checksum tree and the multi-book archives count whenever their format is on,
// the lookups' own masks count, a mark without a date is a mark, and "the
// first row" is the lowest book id (for an author, the lowest author id).
#include <string>
#include <vector>

#include "plug/actual/scan.h"
#include "plug/catalogue/connection.h"

namespace actual_test {

struct ReferenceResult {
    std::vector<std::string> rows;  // svactual's rows as "v1|v2|...", sorted
    int64_t identified = 0;
    std::vector<std::string> unidentified;  // sorted
};

ReferenceResult ReferenceScan(plug::catalogue::Connection& db, const plug::actual::ScanOptions& o,
                              const std::string& ini_name);

}  // namespace actual_test
