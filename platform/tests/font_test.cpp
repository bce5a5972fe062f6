#include <gtest/gtest.h>

#include <algorithm>

#include "platform/font.h"
#include "platform/own_glyphs.h"

namespace {

using platform::cp437Glyphs;
using platform::Glyph;

bool blank(const Glyph& g) {
    return std::all_of(g.begin(), g.end(), [](uint8_t row) { return row == 0; });
}

TEST(Font, BlankCodesAreBlankAndEveryOtherCodeHasPixels) {
    const auto& glyphs = cp437Glyphs();
    for (int code = 0; code < 256; ++code) {
        const bool shouldBeBlank = code == 0 || code == 32 || code == 255;
        EXPECT_EQ(blank(glyphs[code]), shouldBeBlank) << "code " << code;
    }
}

TEST(Font, LettersAreTheirOwnGlyphs) {
    const auto& glyphs = cp437Glyphs();
    EXPECT_NE(glyphs['A'], glyphs['B']);
    EXPECT_NE(glyphs['a'], glyphs['A']);
    EXPECT_NE(glyphs['0'], glyphs['O']);
    EXPECT_NE(glyphs[148], glyphs['o']);  // the umlaut dots are there
    EXPECT_NE(glyphs[0x10], glyphs[0x11]);
}

// Code page 437 is looked up through the font's Unicode table, not by the
// font's glyph order: the block and line characters must have their shapes.
TEST(Font, GraphicCharactersHaveTheirShapes) {
    const auto& glyphs = cp437Glyphs();
    EXPECT_EQ(glyphs[219], (Glyph{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));  // full block
    EXPECT_EQ(glyphs[223], (Glyph{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));              // upper half
    EXPECT_EQ(glyphs[220], (Glyph{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));              // lower half
    // Vertical line: the same pixels on every row.
    const Glyph& vertical = glyphs[179];
    EXPECT_NE(vertical[0], 0);
    EXPECT_TRUE(std::all_of(vertical.begin(), vertical.end(), [&](uint8_t r) { return r == vertical[0]; }));
    // Horizontal line: one or more full rows, the rest empty.
    const Glyph& horizontal = glyphs[196];
    EXPECT_TRUE(std::any_of(horizontal.begin(), horizontal.end(), [](uint8_t r) { return r == 0xFF; }));
    EXPECT_TRUE(std::all_of(horizontal.begin(), horizontal.end(), [](uint8_t r) { return r == 0 || r == 0xFF; }));
    // Corners join the lines: the top-left corner's right edge and the
    // horizontal line share their row.
    const Glyph& corner = glyphs[218];
    for (int row = 0; row < 8; ++row) {
        if (horizontal[row] == 0xFF) {
            EXPECT_EQ(corner[row] & 1, 1) << "row " << row;
        }
    }
}

TEST(Font, CodesTheFontLacksUseOurGlyphs) {
    const auto& glyphs = cp437Glyphs();
    for (const auto& own : platform::ownGlyphs) {
        EXPECT_EQ(glyphs[own.code], own.rows) << "code " << int{own.code};
        EXPECT_FALSE(blank(own.rows));
    }
}

}  // namespace
