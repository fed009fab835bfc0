// The gzip unpacker of the import: whatever the compressed file holds, the
// target is either the whole, checked content (here compared with zlib's own
// reading of a good file) or left exactly as it was, and nothing else is left
// beside it.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/support/sandbox.h"
#include "platform/fs.h"
#include "plug/import/unpack.h"

namespace {

// Every member of a gzip stream inflated by zlib; nullopt when zlib finds a fault.
std::optional<std::string> Inflate(const std::string& bytes) {
    std::string out;
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    char buf[1 << 14];
    int rc = Z_OK;
    while (true) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
        if (rc == Z_STREAM_END) {
            if (z.avail_in == 0) break;
            inflateReset(&z);  // the next member
            continue;
        }
        if (rc != Z_OK) break;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16)) return 0;
    fuzz::Sandbox& box = fuzz::Sandbox::Get();
    box.Clear();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string source = box.Write("lib.a.sql.gz", bytes);
    const std::string target = box.Write("lib.a.sql", "the dump unpacked before");
    auto r = plug::import::GunzipFile(source, target);
    auto now = platform::ReadWholeFile(target);
    FUZZ_CHECK(now.has_value(), "the target is there");
    FUZZ_CHECK(box.Tree() == (std::vector<std::string>{"lib.a.sql", "lib.a.sql.gz"}),
               "nothing is left beside the target");
    if (!r.done()) {
        FUZZ_CHECK(*now == "the dump unpacked before", "a failed unpacking keeps the old target");
        FUZZ_CHECK(!r.message.empty(), "a failure says why");
        return 0;
    }
    auto expected = Inflate(bytes);
    FUZZ_CHECK(expected.has_value() && *expected == *now,
               "an unpacking that succeeds gives what zlib reads");
    return 0;
}
