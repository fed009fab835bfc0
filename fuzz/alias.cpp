// The indexed alias resolution against the position-by-position scan on small
// tables: the same lists (kept and dropped entries), the same counters. Any
// difference is a finding, and so is a table whose scan does not settle.
//
// Input: integers as text, read in pairs "BadId GoodId"; anything that is not
// a digit or a minus sign separates them. Values wrap to 32 bits, as the
// loaded table's do.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/sandbox.h"
#include "plug/alias/resolve.h"
#include "tests/alias/alias_reference.h"

namespace {

// The scan is cubic in the table size at worst; small tables find the cases.
constexpr size_t kMaxRows = 48;

std::vector<int32_t> ReadNumbers(std::string_view in) {
    std::vector<int32_t> out;
    size_t i = 0;
    while (i < in.size() && out.size() < 2 * kMaxRows) {
        bool neg = false;
        if (in[i] == '-' && i + 1 < in.size() && in[i + 1] >= '0' && in[i + 1] <= '9') {
            neg = true;
            ++i;
        }
        if (in[i] < '0' || in[i] > '9') {
            ++i;
            continue;
        }
        uint32_t v = 0;
        for (; i < in.size() && in[i] >= '0' && in[i] <= '9'; ++i)
            v = v * 10 + static_cast<uint32_t>(in[i] - '0');
        out.push_back(static_cast<int32_t>(neg ? 0u - v : v));
    }
    if (out.size() % 2) out.pop_back();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto numbers = ReadNumbers(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<int32_t> bad, good;
    for (size_t i = 0; i < numbers.size(); i += 2) {
        bad.push_back(numbers[i]);
        good.push_back(numbers[i + 1]);
    }
    std::vector<int32_t> ref_bad = bad, ref_good = good;
    // A table whose scan is still changing after this many passes is taken for
    // one that never settles: the import would hang on it.
    const int32_t limit = static_cast<int32_t>(4 * bad.size() + 16);
    const auto ref = alias_reference::Scan(ref_bad, ref_good, limit);
    FUZZ_CHECK(ref.passes < limit, "the scan does not settle");

    const auto got = plug::alias::ResolveAliases(bad, good);
    FUZZ_CHECK(got == ref, "the counters differ from the scan's");
    FUZZ_CHECK(bad == ref_bad, "the BadIds differ from the scan's");
    FUZZ_CHECK(good == ref_good, "the GoodIds differ from the scan's");
    return 0;
}
