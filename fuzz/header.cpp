// The patch of a dump file's head, on the bytes a loaded file's head holds:
// the output has the input's length, every "USING BTREE" and every `Modified`
// column definition that lies wholly before the first zero byte is replaced,
// and no byte outside those phrases changes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/sandbox.h"
#include "plug/import/loader.h"

namespace {

using plug::import::kBtree;
using plug::import::kModified;
using plug::import::kModifiedFixed;

// What each byte of `in` must become: the same byte, or the replacement's
// byte where a phrase lies before `end`. Neither phrase overlaps itself or
// the other, so every occurrence is replaced.
std::string Expected(const std::string& in, size_t end) {
    std::string out = in;
    for (auto [from, to] : {std::pair{kBtree, std::string(kBtree.size(), ' ')},
                            std::pair{kModified, std::string(kModifiedFixed)}}) {
        for (size_t at = in.find(from); at != std::string::npos && at + from.size() <= end;
             at = in.find(from, at + 1))
            std::copy(to.begin(), to.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2 * plug::import::kPatchRegion) return 0;
    // The file's head as the loader reads it: at most kPatchRegion bytes.
    const std::string in(reinterpret_cast<const char*>(data),
                         std::min(size, plug::import::kPatchRegion));
    std::string out = in;
    plug::import::PatchDumpHeader(out);
    FUZZ_CHECK(out.size() == in.size(), "the patch keeps the length");
    const size_t end = std::min(in.find('\0'), in.size());
    FUZZ_CHECK(out.compare(end, std::string::npos, in, end) == 0,
               "nothing after the first zero byte changes");
    const std::string expected = Expected(in, end);
    for (size_t i = 0; i < in.size(); ++i) {
        if (out[i] == in[i] && expected[i] == in[i]) continue;
        FUZZ_CHECK(expected[i] != in[i], "a byte outside the two phrases changed");
        FUZZ_CHECK(out[i] == expected[i], "a phrase was not replaced as it should be");
    }
    return 0;
}
