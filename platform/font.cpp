#include "platform/font.h"

namespace platform {

namespace {
// Code page 437 looked up in the console font at build time (font_gen).
constexpr std::array<Glyph, 256> glyphs = {{
#include "font_glyphs.inc"
}};
}  // namespace

const std::array<Glyph, 256>& cp437Glyphs() { return glyphs; }

}  // namespace platform
