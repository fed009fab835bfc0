// The statement splitting of scripts (dumps, conversion scripts, backups),
// without a server. The first byte picks the backslash mode. Statements come
// in order, each starting past the one before and inside the input, with
// text that lies inside the input; the progress ends at 100.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/support/sandbox.h"
#include "plug/catalogue/statement_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view script(reinterpret_cast<const char*>(data) + 1, size - 1);
    plug::catalogue::TextSource src(script);
    plug::catalogue::StatementReader reader(src);
    reader.SetBackslashEscapes(data[0] & 1);
    uint64_t last_offset = 0, number = 0;
    size_t total = 0;
    while (auto st = reader.Next()) {
        FUZZ_CHECK(st->number == ++number, "statements are numbered in order");
        FUZZ_CHECK(number == 1 || st->offset > last_offset, "each statement starts past the last");
        FUZZ_CHECK(st->offset + st->text.size() <= script.size(), "a statement lies in the script");
        FUZZ_CHECK(script.substr(st->offset, st->text.size()) == st->text,
                   "a statement is the script's text at its offset");
        FUZZ_CHECK(st->line >= 1 && st->column >= 1, "positions count from 1");
        last_offset = st->offset;
        total += st->text.size();
    }
    FUZZ_CHECK(total <= script.size(), "statements hold no more than the script");
    if (const auto& f = reader.fault())
        FUZZ_CHECK(f->statement == number + 1 && !f->message.empty(),
                   "a fault names its statement");
    FUZZ_CHECK(reader.Percent() == 100, "the whole script is read");
    return 0;
}
