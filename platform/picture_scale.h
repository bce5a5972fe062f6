#pragma once
// Palette pictures onto window surfaces: whole-number scaling straight from
// the palette indices into the surface's own pixel format, so the pixels
// stay sharp and no intermediate picture is needed.
#include <SDL_surface.h>

#include <array>
#include <cstdint>

namespace platform {

// Each palette index's pixel value in a target's format.
using ColourTable = std::array<uint32_t, 256>;

// Mapping 256 colours costs more than scaling a few changed cells: a
// present maps once for all its rectangles, and only after the palette or
// the target changed.
ColourTable mapColours(const SDL_Palette& palette, const SDL_PixelFormat& target);

// Paints `area` of the 8-bit indexed `picture` onto `target`, each pixel as
// a scale x scale block of its colour from `colours` (mapColours of the
// picture's palette for the target); picture pixel (x, y) lands at
// (left + x * scale, top + y * scale). The scaled area must lie inside the
// target, which has 1 to 4 bytes per pixel.
void scaleArea(const SDL_Surface& picture, const SDL_Rect& area, SDL_Surface& target, int32_t left, int32_t top,
               int32_t scale, const ColourTable& colours);

}  // namespace platform
