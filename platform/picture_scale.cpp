#include "platform/picture_scale.h"

#include <SDL_endian.h>

#include <array>
#include <cstring>

namespace platform {

namespace {

// One target pixel of `Bytes` bytes: the low bytes of SDL's pixel value in
// memory order, as SDL itself stores 1-, 2- and 3-byte pixels.
template <int32_t Bytes>
void storePixel(uint8_t* out, uint32_t value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    if constexpr (SDL_BYTEORDER == SDL_BIG_ENDIAN) bytes += 4 - Bytes;
    std::memcpy(out, bytes, Bytes);
}

template <int32_t Bytes>
void scaleRows(const SDL_Surface& picture, const SDL_Rect& area, SDL_Surface& target, int32_t left, int32_t top,
               int32_t scale, const ColourTable& colour) {
    const size_t rowBytes = static_cast<size_t>(area.w) * scale * Bytes;
    auto* targetPixels = static_cast<uint8_t*>(target.pixels);
    for (int32_t y = area.y; y < area.y + area.h; ++y) {
        const auto* source = static_cast<const uint8_t*>(picture.pixels) + y * picture.pitch + area.x;
        uint8_t* first = targetPixels + (top + y * scale) * target.pitch + (left + area.x * scale) * Bytes;
        uint8_t* out = first;
        if constexpr (Bytes == 4) {
            auto* out32 = reinterpret_cast<uint32_t*>(out);  // surface rows are 4-byte aligned
            for (int32_t x = 0; x < area.w; ++x) {
                const uint32_t c = colour[source[x]];
                for (int32_t k = 0; k < scale; ++k) *out32++ = c;
            }
        } else {
            for (int32_t x = 0; x < area.w; ++x) {
                const uint32_t c = colour[source[x]];
                for (int32_t k = 0; k < scale; ++k, out += Bytes) storePixel<Bytes>(out, c);
            }
        }
        // The other rows of the block repeat the first.
        for (int32_t k = 1; k < scale; ++k) std::memcpy(first + k * target.pitch, first, rowBytes);
    }
}

}  // namespace

ColourTable mapColours(const SDL_Palette& palette, const SDL_PixelFormat& target) {
    ColourTable colour{};
    for (int32_t i = 0; i < palette.ncolors && i < 256; ++i)
        colour[i] = SDL_MapRGB(&target, palette.colors[i].r, palette.colors[i].g, palette.colors[i].b);
    return colour;
}

void scaleArea(const SDL_Surface& picture, const SDL_Rect& area, SDL_Surface& target, int32_t left, int32_t top,
               int32_t scale, const ColourTable& colour) {
    const bool locked = SDL_MUSTLOCK(&target) && SDL_LockSurface(&target) == 0;
    switch (target.format->BytesPerPixel) {
        case 1: scaleRows<1>(picture, area, target, left, top, scale, colour); break;
        case 2: scaleRows<2>(picture, area, target, left, top, scale, colour); break;
        case 3: scaleRows<3>(picture, area, target, left, top, scale, colour); break;
        case 4: scaleRows<4>(picture, area, target, left, top, scale, colour); break;
        default: break;
    }
    if (locked) SDL_UnlockSurface(&target);
}

}  // namespace platform
