#pragma once
// PNG files of pictures the program makes (screenshots of its windows).
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// An 8-bit RGB picture, rows top to bottom, 3 bytes a pixel.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// The PNG file of the picture (no filter, zlib's default compression).
// Throws std::invalid_argument for a picture whose size does not match its pixels.
std::string EncodePng(const RgbImage& image);

}  // namespace platform
