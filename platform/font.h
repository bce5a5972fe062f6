#pragma once
// The 8x8 code page 437 font, embedded at build time.
#include <array>
#include <cstdint>

namespace platform {

// Glyph of each code page 437 character: 8 rows, top first; bit 7 is the
// leftmost pixel.
using Glyph = std::array<uint8_t, 8>;
const std::array<Glyph, 256>& cp437Glyphs();

}  // namespace platform
