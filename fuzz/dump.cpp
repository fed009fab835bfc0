// The dump reader on any bytes, without a server. The first byte picks the
// server the file is read for, and whether the file is read as a dump of one
// table or as a backup of several. Whatever the file holds, the reader answers
// or refuses; each row has as many values as its statement names columns,
// every number is a number literal, and the definition it writes is one
// statement, read with backslash escapes as the loader's session reads it:
// no byte of the file can end it early or add a statement of its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/support/sandbox.h"
#include "plug/catalogue/dump_reader.h"
#include "plug/run/errors.h"

namespace {

using namespace plug::catalogue;

size_t StatementsIn(const std::string& sql, bool escapes) {
    TextSource src(sql);
    StatementReader reader(src);
    reader.SetBackslashEscapes(escapes);
    reader.SetDelimiterCommands(false);
    size_t n = 0;
    while (reader.Next()) ++n;
    return reader.fault() ? 0 : n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    DumpReaderOptions options;
    options.mariadb = data[0] & 1;
    options.server_version = (data[0] & 2) ? 80025 : (data[0] & 4) ? 50744 : 101106;
    TextSource src(text);
    const bool backup = data[0] & 8;
    std::optional<DumpReader> read;
    if (backup)
        read.emplace(src, BackupLayout{"importtmp", {"t", "u"}, "-- end"}, options);
    else
        read.emplace(src, "t", options);
    DumpReader& reader = *read;
    try {
        for (DumpEvent e; (e = reader.Next()) != DumpEvent::kEnd;) {
            if (e == DumpEvent::kCreateTable) {
                TableDef def = reader.table();
                for (ForeignKeyDef& fk : def.foreign_keys) fk.parent_database = "main";
                const std::string sql = def.Sql("lib");
                FUZZ_CHECK(StatementsIn(sql, true) == 1,
                           "the definition we write is one statement");
                FUZZ_CHECK(backup || (def.foreign_keys.empty() && def.checks.empty() &&
                                      def.partitions.empty()),
                           "a dump of one table has no foreign key, CHECK or partitions");
                if (backup) FUZZ_CHECK(def.name == "t" || def.name == "u", "a table of the layout");
            }
            if (e != DumpEvent::kRows) continue;
            for (const size_t c : reader.rows().columns)
                FUZZ_CHECK(c < reader.table().columns.size(), "rows fill the table's columns");
            for (SqlRow row; reader.NextRow(row);) {
                FUZZ_CHECK(row.size() == reader.rows().columns.size(),
                           "a row has a value for each column");
                for (const SqlValue& v : row) {
                    if (v.kind == SqlValue::Kind::kNumber)
                        FUZZ_CHECK(IsNumberLiteral(v.bytes), "a number is a number literal");
                    if (v.kind == SqlValue::Kind::kBits)
                        FUZZ_CHECK(v.bytes.find_first_not_of("01") == std::string::npos,
                                   "bits are binary digits");
                }
            }
        }
        FUZZ_CHECK(IsSafeCharset(reader.session().charset),
                   "the file is read in a safe character set");
    } catch (const DumpRefused& e) {
        FUZZ_CHECK(e.line() >= 1, "a refusal names its line");
    }
    return 0;
}
