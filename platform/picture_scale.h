#pragma once
// Palette pictures onto window surfaces: whole-number scaling straight from
// the palette indices into the surface's own pixel format, so the pixels
// stay sharp and no intermediate picture is needed.
#include <SDL_surface.h>

#include <cstdint>

namespace platform {

// Paints `area` of the 8-bit indexed `picture` onto `target`, each pixel as
// a scale x scale block in the colours of the picture's palette; picture
// pixel (x, y) lands at (left + x * scale, top + y * scale). The scaled area
// must lie inside the target, which has 1 to 4 bytes per pixel.
void scaleArea(const SDL_Surface& picture, const SDL_Rect& area, SDL_Surface& target, int32_t left, int32_t top,
               int32_t scale);

}  // namespace platform
