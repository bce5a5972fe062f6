#pragma once
// The 640x400 picture of 80x50 glyph cells as 8-bit palette indices, and
// which cells changed since it was last shown, as a few rectangles. No
// window here: a platform shows the rectangles it is given.
#include <array>
#include <bitset>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

class CellPicture {
public:
    static constexpr int32_t columns = 80;
    static constexpr int32_t rows = 50;
    static constexpr int32_t cellSize = 8;
    static constexpr int32_t width = columns * cellSize;
    static constexpr int32_t height = rows * cellSize;

    // An area of the picture, in pixels.
    struct Area {
        int32_t x, y, w, h;
    };

    // `pixels`: width * height bytes, rows top down, one byte a pixel; not
    // owned (a platform may hand over memory its drawing calls read).
    explicit CellPicture(uint8_t* pixels);

    // Paints cell (x, y) with glyph `character` in colours fg on bg; outside
    // the grid nothing happens.
    void drawCell(int32_t x, int32_t y, uint8_t character, uint8_t fg, uint8_t bg);
    // A block of `w` x `h` pixels at pixel (x, y); only the cells whose
    // pixels changed are marked, and every cell it covers is repainted by
    // its next drawCell.
    void drawPixels(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* indices);
    // Start banner: the text's glyphs at the next banner row from the left,
    // on what is there already.
    void printLine(std::string_view text, uint8_t fg);
    // Colour 0 everywhere; the banner starts at the top again.
    void clear();
    void markAllDirty();
    bool needsPresent() const { return changed; }
    // The areas that changed since the last call, and forgets them. Runs of
    // changed cells on a row (small gaps included) are stacked while the
    // rows below have a run of the same columns.
    std::vector<Area> takeChangedAreas();

    const uint8_t* pixels() const { return picture; }

private:
    void paintGlyph(int32_t x, int32_t y, uint8_t character, uint8_t fg, int32_t bg);

    uint8_t* picture;
    std::array<std::bitset<columns>, rows> dirty{};
    // What drawCell last painted in each cell (character, colours); 0 once
    // anything else painted there. A playing song redraws the whole pattern
    // view every row, mostly with what it already shows.
    std::array<uint32_t, columns * rows> cellShown{};
    bool changed = false;
    int32_t bannerRow = 0;
};

}  // namespace platform
