/*
 * Packs the rows into one zlib stream and frames it as a PNG. Chunk wraps each part, with Put32
 * writing its numbers, in the order the format fixes: IHDR, IDAT, IEND.
 */
#include "standin/driver/png.h"

#include <zlib.h>

#include <stdexcept>

namespace platform {

namespace {

// High byte first, as PNG requires: 640 becomes 00 00 02 80.
void Put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone, but the CRC covers the type too, so an empty IEND still
// carries one.
void Chunk(std::string& out, const char* type, const std::string& data) {
    Put32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    Put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                static_cast<uInt>(body.size()))));
}

}  // namespace

std::string EncodePng(const RgbImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height * 3)
        throw std::invalid_argument("picture size does not match its pixels");
    // Each row: filter type 0, then the row's bytes.
    const size_t row = static_cast<size_t>(image.width) * 3;
    std::string raw;
    // One extra byte a row for the filter type: a 2x2 picture takes 2 * (6 + 1) = 14.
    raw.reserve((row + 1) * image.height);
    for (int y = 0; y < image.height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(image.pixels.data()) + y * row, row);
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("cannot compress the picture");
    // compress2 replaced the bound with the real length; without the cut, IDAT would end in
    // padding.
    packed.resize(packed_size);

    std::string header;
    Put32(header, static_cast<std::uint32_t>(image.width));
    Put32(header, static_cast<std::uint32_t>(image.height));
    // The explicit length keeps the zero bytes, where a C string would end.
    header +=
        std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    std::string out("\x89PNG\r\n\x1a\n", 8);
    Chunk(out, "IHDR", header);
    Chunk(out, "IDAT", packed);
    Chunk(out, "IEND", "");
    return out;
}

}  // namespace platform
