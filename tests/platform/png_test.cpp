// PNG files: read back chunk by chunk as a decoder would (signature, CRCs,
// header fields, the inflated rows with their filter bytes).
#include "standin/driver/png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>

namespace {

// Reads four bytes, highest first, as PNG stores its numbers: 00 00 00 0D gives 13. The cast keeps
// bytes from 0x80 up from being sign-extended into the upper bits. The caller must have four bytes
// left at this position.
std::uint32_t Get32(const std::string& s, size_t at) {
    std::uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

TEST(Png, DecodesToThePicture) {
    platform::RgbImage img{3, 2, {}};
    // 3 x 2 pixels of three bytes make 18. The largest value is 17 * 13 = 221, so no two bytes are
    // equal and a swapped one would show.
    for (int i = 0; i < 18; ++i) img.pixels.push_back(static_cast<std::uint8_t>(i * 13));
    std::string png = platform::EncodePng(img);
    ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    std::vector<std::string> types;
    std::string header, data;
    for (size_t at = 8; at < png.size();) {
        std::uint32_t len = Get32(png, at);
        std::string type = png.substr(at + 4, 4), body = png.substr(at + 8, len);
        // The CRC covers the type and the body but not the length field.
        std::string crc_input = type + body;
        EXPECT_EQ(Get32(png, at + 8 + len),
                  crc32(0, reinterpret_cast<const Bytef*>(crc_input.data()),
                        static_cast<uInt>(crc_input.size())))
            << type;
        types.push_back(type);
        if (type == "IHDR") header = body;
        if (type == "IDAT") data += body;
        // Length, type and CRC take four bytes each, hence 12 besides the body.
        at += 12 + len;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(Get32(header, 0), 3u);
    EXPECT_EQ(Get32(header, 4), 2u);
    EXPECT_EQ(header.substr(8), std::string("\x08\x02\x00\x00\x00", 5));

    // Two rows, each a filter byte and nine bytes of pixels: 20 in all.
    std::string rows(2 * (1 + 9), '?');
    uLongf n = rows.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &n,
                         reinterpret_cast<const Bytef*>(data.data()), data.size()),
              Z_OK);
    ASSERT_EQ(n, rows.size());
    for (int y = 0; y < 2; ++y) {
        // Filter type 0 leaves the row as it is, so the pixels can be compared directly.
        EXPECT_EQ(rows[y * 10], '\0');
        EXPECT_EQ(rows.substr(y * 10 + 1, 9),
                  std::string(reinterpret_cast<const char*>(img.pixels.data()) + y * 9, 9));
    }
}

TEST(Png, RefusesASizeThatDoesNotMatch) {
    // A 2 x 2 picture needs 12 bytes, so 11 are refused. The 0 x 0 one has a matching count of
    // zero bytes and is refused for its size.
    EXPECT_THROW(platform::EncodePng({2, 2, std::vector<std::uint8_t>(11)}), std::invalid_argument);
    EXPECT_THROW(platform::EncodePng({0, 0, {}}), std::invalid_argument);
}

}  // namespace
