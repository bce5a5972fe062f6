#include "platform/cell_picture.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/font.h"

namespace platform {

// Found by argument lookup, so in the area's own namespace.
bool operator==(const CellPicture::Area& a, const CellPicture::Area& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

void PrintTo(const CellPicture::Area& a, std::ostream* os) {
    *os << "{" << a.x << ", " << a.y << ", " << a.w << ", " << a.h << "}";
}

}  // namespace platform

namespace {

using platform::CellPicture;

using Areas = std::vector<CellPicture::Area>;

class CellPictureTest : public ::testing::Test {
protected:
    CellPictureTest() { cells.takeChangedAreas(); }  // the first present shows everything

    uint8_t pixel(int32_t x, int32_t y) const { return pixels[y * CellPicture::width + x]; }
    // The cell's pixels are the glyph in fg on bg.
    void expectGlyph(int32_t cx, int32_t cy, uint8_t character, uint8_t fg, uint8_t bg) const {
        const auto& glyph = platform::cp437Glyphs()[character];
        for (int32_t row = 0; row < 8; ++row)
            for (int32_t col = 0; col < 8; ++col) {
                const bool set = (glyph[row] & (0x80 >> col)) != 0;
                ASSERT_EQ(pixel(cx * 8 + col, cy * 8 + row), set ? fg : bg) << "row " << row << " column " << col;
            }
    }

    std::vector<uint8_t> pixels = std::vector<uint8_t>(CellPicture::width * CellPicture::height, 0xEE);
    CellPicture cells{pixels.data()};
};

TEST_F(CellPictureTest, StartsBlackAndWhollyChanged) {
    std::vector<uint8_t> memory(CellPicture::width * CellPicture::height, 0xEE);
    CellPicture fresh(memory.data());
    EXPECT_EQ(memory, std::vector<uint8_t>(memory.size(), 0));
    EXPECT_EQ(fresh.takeChangedAreas(), (Areas{{0, 0, 640, 400}}));
}

TEST_F(CellPictureTest, DrawCellPaintsTheGlyphAndNothingElse) {
    cells.drawCell(3, 2, 'A', 14, 1);
    expectGlyph(3, 2, 'A', 14, 1);
    int32_t outside = 0;
    for (int32_t y = 0; y < CellPicture::height; ++y)
        for (int32_t x = 0; x < CellPicture::width; ++x)
            if ((x / 8 != 3 || y / 8 != 2) && pixel(x, y) != 0) ++outside;
    EXPECT_EQ(outside, 0);
    EXPECT_TRUE(cells.needsPresent());
    EXPECT_EQ(cells.takeChangedAreas(), (Areas{{24, 16, 8, 8}}));
    EXPECT_FALSE(cells.needsPresent());
}

TEST_F(CellPictureTest, WhatChangesNothingIsNotShownAgain) {
    cells.drawCell(80, 0, 'A', 7, 0);
    cells.drawCell(-1, 0, 'A', 7, 0);
    cells.drawCell(0, 50, 'A', 7, 0);
    cells.drawCell(5, 5, ' ', 7, 0);  // a blank on black: the same pixels
    EXPECT_FALSE(cells.needsPresent());
    cells.drawCell(5, 5, 'x', 7, 0);
    cells.takeChangedAreas();
    cells.drawCell(5, 5, 'x', 7, 0);
    EXPECT_FALSE(cells.needsPresent());
    EXPECT_EQ(cells.takeChangedAreas(), Areas{});
}

TEST_F(CellPictureTest, ChangedCellsBecomeFewRectangles) {
    // A block of four cells; a run with a gap of two; a gap of three parts.
    cells.drawCell(0, 0, 'a', 7, 0);
    cells.drawCell(1, 0, 'a', 7, 0);
    cells.drawCell(0, 1, 'a', 7, 0);
    cells.drawCell(1, 1, 'a', 7, 0);
    cells.drawCell(10, 5, 'a', 7, 0);
    cells.drawCell(13, 5, 'a', 7, 0);
    cells.drawCell(20, 7, 'a', 7, 0);
    cells.drawCell(24, 7, 'a', 7, 0);
    EXPECT_EQ(cells.takeChangedAreas(),
              (Areas{{0, 0, 16, 16}, {80, 40, 32, 8}, {160, 56, 8, 8}, {192, 56, 8, 8}}));
}

// A scope's pixels: only the cells whose pixels changed go to the window,
// what lies off the picture is cut, and a cell painted over is drawn again
// by its next drawCell even when that names what it showed before.
TEST_F(CellPictureTest, PixelBlocksMarkOnlyTheCellsTheyChange) {
    cells.drawCell(2, 1, 'A', 14, 1);
    cells.takeChangedAreas();
    std::vector<uint8_t> block(20 * 12, 0);
    block[5 * 20 + 17] = 9;  // pixel (17, 5) of the block: (21, 13) of the picture, cell (2, 1)
    cells.drawPixels(4, 8, 20, 12, block.data());
    EXPECT_EQ(pixel(21, 13), 9);
    EXPECT_EQ(pixel(4, 8), 0);
    // Cells (0..2, 1..2) were covered; (0, 1), (1, 1) and the row below
    // were black already, the glyph's cell changed.
    EXPECT_EQ(cells.takeChangedAreas(), (Areas{{16, 8, 8, 8}}));
    cells.drawPixels(4, 8, 20, 12, block.data());
    EXPECT_FALSE(cells.needsPresent()) << "the same pixels again change nothing";

    cells.drawCell(2, 1, 'A', 14, 1);
    expectGlyph(2, 1, 'A', 14, 1);

    block.assign(block.size(), 3);
    cells.takeChangedAreas();
    cells.drawPixels(630, 395, 20, 12, block.data());
    EXPECT_EQ(pixel(639, 399), 3);
    EXPECT_EQ(cells.takeChangedAreas(), (Areas{{624, 392, 16, 8}}));
}

TEST_F(CellPictureTest, BannerLinesGoDownFromTheTopLeftOnTheExistingBackground) {
    cells.drawCell(0, 0, ' ', 7, 1);
    cells.drawCell(0, 1, ' ', 7, 1);
    cells.printLine("A", 15);
    cells.printLine("B", 14);
    expectGlyph(0, 0, 'A', 15, 1);
    expectGlyph(0, 1, 'B', 14, 1);
    // The cell's own record is gone: the same drawCell paints it again.
    cells.drawCell(0, 0, ' ', 7, 1);
    expectGlyph(0, 0, ' ', 7, 1);
    // After clearing, the banner starts at the top again.
    cells.clear();
    EXPECT_EQ(pixels, std::vector<uint8_t>(pixels.size(), 0));
    EXPECT_EQ(cells.takeChangedAreas(), (Areas{{0, 0, 640, 400}}));
    cells.printLine("C", 7);
    expectGlyph(0, 0, 'C', 7, 0);
}

}  // namespace
