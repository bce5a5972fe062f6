// The capture decoder on synthetic window dumps: no X server needed. A
// fault here would make every scenario read the screen wrongly.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/font.h"
#include "tests/e2e/cell_reader.h"
#include "tests/e2e/xwd_image.h"

namespace {

using e2e::CellPicture;
using e2e::RgbImage;

// An 80x50 screen stored row by row. It starts with character 0 and attribute 7 throughout, which
// reads back as blanks on black.
struct Cells {
    std::array<int, 4000> character{};
    std::array<int, 4000> attribute{};

    Cells() { attribute.fill(7); }
    void put(int x, int y, int ch, int attr) {
        character[static_cast<size_t>(y * 80 + x)] = ch;
        attribute[static_cast<size_t>(y * 80 + x)] = attr;
    }
    void print(int x, int y, const std::string& text, int attr) {
        // The cast to an unsigned byte keeps characters above 127 from becoming negative, since
        // the code is later used as an index into the font.
        for (size_t i = 0; i < text.size(); ++i) put(x + static_cast<int>(i), y, static_cast<uint8_t>(text[i]), attr);
    }
};

// The picture as the window would show it: each pixel `scale` times, centred.
RgbImage render(const Cells& cells, int scale, int width, int height) {
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * height, 0x000000);
    // The same centring as in readCells, rounding down when the border is odd. A 1301 pixel wide
    // window at scale 2 leaves 21 pixels, 10 of them on the left.
    const int ox = (width - 640 * scale) / 2;
    const int oy = (height - 400 * scale) / 2;
    const auto& glyphs = platform::cp437Glyphs();
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 640; ++x) {
            const size_t cell = static_cast<size_t>((y / 8) * 80 + x / 8);
            const int attr = cells.attribute[cell];
            const bool lit = (glyphs[static_cast<size_t>(cells.character[cell])][y % 8] >> (7 - x % 8)) & 1;
            // The low four bits are the foreground and the rest is the background: 0x5E draws lit
            // pixels in colour 14 on colour 5.
            const uint32_t rgb = e2e::paletteRgb(lit ? attr & 15 : attr >> 4);
            for (int sy = 0; sy < scale; ++sy) {
                for (int sx = 0; sx < scale; ++sx) {
                    image.pixels[static_cast<size_t>(oy + y * scale + sy) * width + ox + x * scale + sx] = rgb;
                }
            }
        }
    }
    return image;
}

Cells sampleScreen() {
    Cells cells;
    cells.print(14, 0, ".-* CURSE OF THE JADE HYDRA *-.", 14);
    cells.put(2, 3, 218, 4);
    cells.put(57, 3, 191, 4);
    cells.put(2, 4, 179, 4);
    cells.put(57, 44, 217, 4);
    cells.put(13, 11, 196, 4);
    cells.print(3, 28, "C#2 01 A37", 23);
    // Has to follow the print above, whose first cell it redraws with attribute 62 (14 on 3), like
    // a cursor on a row of attribute 23 (7 on 1).
    cells.put(3, 28, 'C', 62);
    cells.put(40, 28, ' ', 23);
    cells.print(59, 3, "Pattern Editor", 30);
    // Black on black: the letters are there but leave no trace in the picture, so the reader must
    // report blanks.
    cells.print(59, 5, "hidden", 0);
    cells.print(3, 30, "D-2", 46);
    // The last column of the last two rows, to test reading across a row end and the final cell of
    // the screen.
    cells.put(79, 48, 'Y', 7);
    cells.put(79, 49, 'Z', 0x5E);
    return cells;
}

struct Layout {
    int scale;
    int width;
    int height;
    int bitsPerPixel;
    bool msbFirst;
};

class CellReaderLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(CellReaderLayouts, ReadsCharactersAndAttributesBack) {
    const Layout layout = GetParam();
    const RgbImage window = render(sampleScreen(), layout.scale, layout.width, layout.height);
    std::string error;
    // The picture goes through the dump format and back before it is read. Comparing the pixels
    // first separates a fault in the format from one in the cell reader.
    const RgbImage parsed = e2e::parseXwd(e2e::encodeXwd(window, layout.bitsPerPixel, layout.msbFirst), error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(parsed.pixels, window.pixels);

    const CellPicture p = e2e::readCells(parsed);
    ASSERT_TRUE(p.valid) << p.error;
    // An empty error means that not a single cell was unknown; valid alone would not show that.
    EXPECT_TRUE(p.error.empty()) << p.error;
    EXPECT_EQ(p.scale, layout.scale);
    EXPECT_EQ(p.text(14, 0, 31), ".-* CURSE OF THE JADE HYDRA *-.");
    EXPECT_EQ(p.attr(18, 0), 14);
    EXPECT_EQ(p.charAt(2, 3), 218);
    EXPECT_EQ(p.charAt(57, 3), 191);
    EXPECT_EQ(p.charAt(2, 4), 179);
    EXPECT_EQ(p.charAt(57, 44), 217);
    EXPECT_EQ(p.charAt(13, 11), 196);
    EXPECT_EQ(p.attr(2, 3), 4);
    EXPECT_EQ(p.text(3, 28, 10), "C#2 01 A37");
    EXPECT_EQ(p.attr(3, 28), 62);
    EXPECT_EQ(p.attr(4, 28), 23);
    EXPECT_EQ(p.attr(3, 30), 46);
    EXPECT_EQ(p.text(59, 3, 14), "Pattern Editor");
    EXPECT_EQ(p.attr(60, 3), 30);
    EXPECT_EQ(p.attr(79, 49), 0x5E);
    // Blanks show only their background; attribute 0 hides its text.
    EXPECT_TRUE(p.hasAttr(40, 28, 23));
    // The blank lies on colour 1, while attribute 7 has background 0. The cell at (6, 28) checked
    // next is the space between "C#2" and "01".
    EXPECT_FALSE(p.hasAttr(40, 28, 7));
    EXPECT_TRUE(p.hasAttr(6, 28, 23));
    EXPECT_EQ(p.text(59, 5, 6), "      ");
    EXPECT_EQ(p.attr(59, 5), 0);
    // Text runs on into the next row like the screen does.
    EXPECT_EQ(p.text(79, 48, 2), "Y ");
}

INSTANTIATE_TEST_SUITE_P(Dumps, CellReaderLayouts,
                         ::testing::Values(Layout{2, 1280, 800, 32, false},  // the usual window
                                           Layout{1, 640, 400, 32, true},
                                           Layout{2, 1301, 833, 24, false},  // borders of odd size
                                           Layout{3, 1925, 1205, 24, true}),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // fields are joined as in "Scale2_1280x800_32bpp_lsb".
                             const Layout& l = info.param;
                             return "Scale" + std::to_string(l.scale) + "_" + std::to_string(l.width) + "x" +
                                    std::to_string(l.height) + "_" + std::to_string(l.bitsPerPixel) + "bpp_" +
                                    (l.msbFirst ? "msb" : "lsb");
                         });

TEST(CellReader, CellsOfForeignColoursOrPatternsAreUnknown) {
    Cells cells = sampleScreen();
    cells.put(20, 28, 'A', 0x17);
    RgbImage window = render(cells, 1, 640, 400);
    // Pixel 43 of the top line lies in cell 5, which covers 40 to 47. One such pixel is enough to
    // make the whole cell unknown.
    window.pixels[static_cast<size_t>(0 * 640 + 5 * 8 + 3)] = 0x123456;  // in (5, 0): no palette colour
    // In (20, 28): one pixel of the glyph flipped, so that no glyph matches.
    const size_t flip = static_cast<size_t>((28 * 8 + 2) * 640 + 20 * 8 + 1);
    // Swaps between the cell's own two colours, 7 and 1 from attribute 0x17. The colours thus stay
    // valid and only the glyph lookup can fail, unlike in the cell at (5, 0).
    window.pixels[flip] = window.pixels[flip] == e2e::paletteRgb(7) ? e2e::paletteRgb(1) : e2e::paletteRgb(7);

    const CellPicture p = e2e::readCells(window);
    ASSERT_TRUE(p.valid);
    EXPECT_EQ(p.text(5, 0, 1), "?");
    EXPECT_EQ(p.attr(5, 0), -1);
    EXPECT_EQ(p.text(20, 28, 1), "?");
    EXPECT_EQ(p.text(14, 0, 3), ".-*");
    // Exactly the two altered cells are counted, so the damage does not spread to their
    // neighbours.
    EXPECT_EQ(p.error, "2 cells matched no glyph");
}

TEST(CellReader, RejectsWindowsSmallerThanThePictureAndBrokenDumps) {
    RgbImage small;
    // One pixel too narrow: 639 / 640 is 0, so no whole-number scale fits.
    small.width = 639;
    small.height = 400;
    small.pixels.assign(639 * 400, 0);
    EXPECT_FALSE(e2e::readCells(small).valid);

    std::string error;
    const std::string dump = e2e::encodeXwd(render(Cells(), 1, 640, 400), 32, false);
    // 60 bytes end inside the dump's header, while the later cut takes one byte off the end of the
    // pixel data. The error is cleared in between, so the second check cannot pass on the first
    // message.
    EXPECT_TRUE(e2e::parseXwd(dump.substr(0, 60), error).pixels.empty());
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_TRUE(e2e::parseXwd(dump.substr(0, dump.size() - 1), error).pixels.empty());
    EXPECT_FALSE(error.empty());
}

}  // namespace
