// Scaling a palette picture onto surfaces of every pixel size a window may
// have: each picture pixel becomes a block of its palette colour, and
// nothing outside the scaled area changes.
#include "platform/picture_scale.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

namespace {

using SurfacePtr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// The deleter travels with the pointer, so a surface is freed on every way out, including a failed
// ASSERT. A creation that fails gives a null pointer, which the test asserts on.
SurfacePtr makeSurface(int w, int h, uint32_t format) {
    return {SDL_CreateRGBSurfaceWithFormat(0, w, h, SDL_BITSPERPIXEL(format), format), &SDL_FreeSurface};
}

// The surface as 0xRRGGBB values, read by SDL's own conversion.
uint32_t colourAt(const SDL_Surface& argb, int x, int y) {
    // Needs an ARGB8888 surface. The pitch counts bytes, so dividing by 4 gives 32-bit pixels per
    // row: with pitch 40, pixel (2, 1) is element 40 / 4 + 2 = 12. The mask drops alpha.
    return static_cast<const uint32_t*>(argb.pixels)[y * argb.pitch / 4 + x] & 0xFFFFFF;
}

// What a colour becomes on a surface of this format and back through the
// same conversion (565 drops low bits).
uint32_t asStored(const SDL_PixelFormat* format, const SDL_Color& c) {
    auto one = makeSurface(1, 1, format->format);
    SDL_FillRect(one.get(), nullptr, SDL_MapRGB(format, c.r, c.g, c.b));
    auto argb = SurfacePtr(SDL_ConvertSurfaceFormat(one.get(), SDL_PIXELFORMAT_ARGB8888, 0), &SDL_FreeSurface);
    return colourAt(*argb, 0, 0);
}

struct ScaleCase {
    uint32_t format;
    int32_t scale;
};

class ScaleArea : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleArea, PaintsBlocksOfPaletteColoursInsideTheAreaOnly) {
    const auto [format, scale] = GetParam();
    constexpr int pictureW = 24;
    constexpr int pictureH = 16;
    auto picture = makeSurface(pictureW, pictureH, SDL_PIXELFORMAT_INDEX8);
    ASSERT_TRUE(picture) << SDL_GetError();
    // The fixed seed gives the same palette and picture on every run, so a failure can be
    // repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 256; ++i) {
        const SDL_Color c{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                          static_cast<uint8_t>(random()), 255};
        SDL_SetPaletteColors(picture->format->palette, &c, i, 1);
    }
    // One byte per pixel; rows are addressed by pitch because they may be padded beyond the width.
    auto* indices = static_cast<uint8_t*>(picture->pixels);
    for (int y = 0; y < pictureH; ++y)
        for (int x = 0; x < pictureW; ++x) indices[y * picture->pitch + x] = static_cast<uint8_t>(random());

    // A target with a margin all round, filled with a colour the palette
    // does not produce on it.
    constexpr int left = 5;
    constexpr int top = 3;
    // The extra pixel makes the right and bottom margins wider than the left and top ones. At
    // scale 2 the target is 24 * 2 + 10 + 1 = 59 wide, with 5 pixels free on the left and 6 on the
    // right.
    const int targetW = pictureW * scale + 2 * left + 1;
    const int targetH = pictureH * scale + 2 * top + 1;
    auto target = makeSurface(targetW, targetH, format);
    ASSERT_TRUE(target) << SDL_GetError();
    const SDL_Color sentinelColour{1, 254, 3, 255};
    SDL_FillRect(target.get(), nullptr, SDL_MapRGB(target->format, 1, 254, 3));
    // The expected margin colour makes the same round trip as the target, or a 565 surface would
    // seem to have changed it.
    const uint32_t sentinel = asStored(target->format, sentinelColour);

    // In picture pixels, touching no picture edge: columns 3 to 19, rows 2 to 12. At scale 2 with
    // left 5 this covers target columns 11 to 44.
    const SDL_Rect area{3, 2, 17, 11};
    platform::scaleArea(*picture, area, *target, left, top, scale,
                        platform::mapColours(*picture->format->palette, *target->format));

    auto argb = SurfacePtr(SDL_ConvertSurfaceFormat(target.get(), SDL_PIXELFORMAT_ARGB8888, 0), &SDL_FreeSurface);
    ASSERT_TRUE(argb) << SDL_GetError();
    std::array<uint32_t, 256> stored{};
    for (int i = 0; i < 256; ++i) stored[i] = asStored(target->format, picture->format->palette->colors[i]);
    for (int ty = 0; ty < targetH; ++ty)
        for (int tx = 0; tx < targetW; ++tx) {
            // At scale 2, target columns 11 and 12 both give (tx - 5) / 2 = 3. In the margins the
            // result can be negative or beyond the picture, so it is used for a lookup only when
            // inside is true.
            const int px = (tx - left) / scale;
            const int py = (ty - top) / scale;
            const bool inside = tx >= left + area.x * scale && tx < left + (area.x + area.w) * scale &&
                                ty >= top + area.y * scale && ty < top + (area.y + area.h) * scale;
            const uint32_t expected = inside ? stored[indices[py * picture->pitch + px]] : sentinel;
            ASSERT_EQ(colourAt(*argb, tx, ty), expected) << "target pixel " << tx << "," << ty;
        }
}

INSTANTIATE_TEST_SUITE_P(Formats, ScaleArea,
                         ::testing::Values(ScaleCase{SDL_PIXELFORMAT_RGB888, 1}, ScaleCase{SDL_PIXELFORMAT_RGB888, 5},
                                           ScaleCase{SDL_PIXELFORMAT_ARGB8888, 2},
                                           ScaleCase{SDL_PIXELFORMAT_BGR888, 3},
                                           ScaleCase{SDL_PIXELFORMAT_RGB565, 2}, ScaleCase{SDL_PIXELFORMAT_RGB24, 1},
                                           ScaleCase{SDL_PIXELFORMAT_RGB24, 3}, ScaleCase{SDL_PIXELFORMAT_BGR24, 2}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores. The part
                             // after the last underscore is kept, so the 565 case becomes
                             // RGB565_x2.
                             std::string name = SDL_GetPixelFormatName(info.param.format);
                             name = name.substr(name.rfind('_') + 1);
                             return name + "_x" + std::to_string(info.param.scale);
                         });

}  // namespace
