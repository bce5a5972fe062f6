#include "tests/e2e/xwd_image.h"

#include <array>

namespace e2e {
namespace {

constexpr size_t headerFields = 25;
constexpr size_t colourEntrySize = 12;
constexpr uint32_t zPixmap = 2;
constexpr uint32_t trueColor = 4;
constexpr uint32_t directColor = 5;

enum Field : size_t {
    headerSize = 0,
    pixmapFormat = 2,
    pixmapWidth = 4,
    pixmapHeight = 5,
    byteOrder = 7,
    bitsPerPixel = 11,
    bytesPerLine = 12,
    visualClass = 13,
    redMask = 14,
    greenMask = 15,
    blueMask = 16,
    colourCount = 19,
};

uint32_t bigEndian32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}

void putBigEndian32(std::string& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Where one colour component sits in a pixel value, and how to make it 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int width = 0;

    explicit Channel(uint32_t m) : mask(m) {
        if (mask == 0) return;
        while (((mask >> shift) & 1) == 0) ++shift;
        while (width < 32 - shift && ((mask >> (shift + width)) & 1) != 0) ++width;
    }
    uint32_t of(uint32_t value) const {
        if (mask == 0) return 0;
        const uint32_t c = (value & mask) >> shift;
        if (width >= 8) return c >> (width - 8);
        return (c * 255) / ((1u << width) - 1);
    }
};

}  // namespace

RgbImage parseXwd(const std::string& bytes, std::string& error) {
    RgbImage image;
    if (bytes.size() < headerFields * 4) {
        error = "xwd: short header (" + std::to_string(bytes.size()) + " bytes)";
        return image;
    }
    std::array<uint32_t, headerFields> h{};
    for (size_t i = 0; i < headerFields; ++i) h[i] = bigEndian32(bytes, i * 4);
    if (h[pixmapFormat] != zPixmap || (h[visualClass] != trueColor && h[visualClass] != directColor)) {
        error = "xwd: not a TrueColor ZPixmap (format " + std::to_string(h[pixmapFormat]) + ", visual " +
                std::to_string(h[visualClass]) + ")";
        return image;
    }
    const uint32_t bpp = h[bitsPerPixel];
    if (bpp != 24 && bpp != 32) {
        error = "xwd: " + std::to_string(bpp) + " bits per pixel";
        return image;
    }
    const size_t width = h[pixmapWidth];
    const size_t height = h[pixmapHeight];
    const size_t stride = h[bytesPerLine];
    const size_t dataStart = static_cast<size_t>(h[headerSize]) + h[colourCount] * colourEntrySize;
    const size_t pixelBytes = bpp / 8;
    if (stride < width * pixelBytes || dataStart + stride * height > bytes.size()) {
        error = "xwd: truncated picture";
        return image;
    }
    const bool msbFirst = h[byteOrder] != 0;
    const Channel red(h[redMask]);
    const Channel green(h[greenMask]);
    const Channel blue(h[blueMask]);
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.resize(width * height);
    for (size_t y = 0; y < height; ++y) {
        const char* row = bytes.data() + dataStart + y * stride;
        for (size_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(row + x * pixelBytes);
            uint32_t v = 0;
            for (size_t i = 0; i < pixelBytes; ++i) {
                const uint32_t byte = msbFirst ? p[i] : p[pixelBytes - 1 - i];
                v = (v << 8) | byte;
            }
            image.pixels[y * width + x] = red.of(v) << 16 | green.of(v) << 8 | blue.of(v);
        }
    }
    return image;
}

std::string encodeXwd(const RgbImage& image, int bitsPerPixel, bool msbFirst) {
    const std::string name("e2e", 4);  // with its terminating zero
    const uint32_t pixelBytes = static_cast<uint32_t>(bitsPerPixel) / 8;
    const uint32_t stride = (static_cast<uint32_t>(image.width) * pixelBytes + 3) / 4 * 4;
    const std::array<uint32_t, headerFields> h{
        static_cast<uint32_t>(headerFields * 4 + name.size()),
        7, zPixmap, 24, static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), 0,
        msbFirst ? 1u : 0u, 32, msbFirst ? 1u : 0u, 32, static_cast<uint32_t>(bitsPerPixel), stride, trueColor,
        0xFF0000, 0x00FF00, 0x0000FF, 8, 256, 0, static_cast<uint32_t>(image.width),
        static_cast<uint32_t>(image.height), 0, 0, 0};
    std::string out;
    for (uint32_t v : h) putBigEndian32(out, v);
    out += name;
    for (int y = 0; y < image.height; ++y) {
        std::string row;
        for (int x = 0; x < image.width; ++x) {
            const uint32_t v = image.at(x, y);
            for (uint32_t i = 0; i < pixelBytes; ++i) {
                const uint32_t shift = msbFirst ? 8 * (pixelBytes - 1 - i) : 8 * i;
                row.push_back(static_cast<char>((v >> shift) & 0xFF));
            }
        }
        row.resize(stride, '\0');
        out += row;
    }
    return out;
}

}  // namespace e2e
