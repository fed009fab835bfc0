#pragma once
// Sample dump sets shaped like the online library's: gzip-compressed MySQL dump
// scripts of the tables it publishes, in the dump program's own form (header of
// conditional comments, DROP/CREATE TABLE with "USING BTREE" and the
// `Modified` clause near the top, LOCK TABLES, extended INSERTs of about 1 MB,
// one per line, the closing "-- Dump completed" line), with Cyrillic and other
// text, quotes, backslashes and NULLs. The same seed gives the same bytes.
// The rows per book follow the real catalogue's shape (see dumps.cpp), and
// 875,000 books is its size.
#include <cstdint>
#include <string>
#include <vector>

namespace sample {

struct DumpOptions {
    std::string out;       // folder, created when missing
    int64_t books = 1000;  // numbered from 1000 up
    uint64_t seed = 1;
    bool aliases = false;   // also the older libavtoraliase table (chains, cycles, self-maps)
    bool master_id = true;  // libavtorname.MasterId (the older generation has none)
    bool compress = true;   // false: plain .sql files
    std::string only;       // one table alone (a benchmark's input); empty: all
};

// The tables written, in load order.
std::vector<std::string> DumpTables(bool aliases);
// Writes "lib.<table>.sql.gz" (or ".sql") for each table; returns the file
// names. Throws std::runtime_error.
std::vector<std::string> WriteSampleDumps(const DumpOptions& options);

}  // namespace sample
