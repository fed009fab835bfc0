/*
 * Packs and unpacks gzip data through zlib and makes repeatable filler bytes for test files; a
 * zlib failure is thrown as std::runtime_error.
 */
#include "tests/import/gzip_fixture.h"

#include <zlib.h>

#include <stdexcept>

namespace import_test {

std::string GunzipFile(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path);
    std::string out;
    char buf[1 << 16];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    gzclose(f);
    // After the loop n is 0 at the end of the data and negative on an error; the file is closed
    // first, so throwing leaks no handle.
    if (n < 0) throw std::runtime_error("cannot unpack " + path);
    return out;
}

std::string Gzip(const std::string& data) {
    z_stream z{};
    // 15 is the largest window, and adding 16 asks zlib for a gzip header and trailer.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Room for the worst case, so one deflate call with Z_FINISH can end the stream.
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string NoiseBytes(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    // The xorshift steps below would turn 0 into 0 forever, so a zero seed becomes 1.
    uint32_t x = seed ? seed : 1;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

}  // namespace import_test
