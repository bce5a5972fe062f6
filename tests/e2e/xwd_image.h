#pragma once
// The window dump format of `xwd`: a big-endian header of 32-bit fields,
// the window name, a colour map, then the pixels as the server holds them.
#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row-major

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Decodes a TrueColor ZPixmap dump of 24 or 32 bits per pixel in either byte
// order. On failure returns an empty image and says why in `error`.
RgbImage parseXwd(const std::string& bytes, std::string& error);

// Writes `image` as a dump in the given layout; for the decoder's own tests.
std::string encodeXwd(const RgbImage& image, int bitsPerPixel, bool msbFirst);

}  // namespace e2e
