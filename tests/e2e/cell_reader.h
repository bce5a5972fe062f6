#pragma once
// Reads the 80x50 character cells back from a picture of the program's
// window: locates the 640x400 picture at the window's whole-number scale and
// matches each cell against the palette and the font the program draws with.
#include <array>
#include <cstdint>
#include <string>

#include "tests/e2e/xwd_image.h"

namespace e2e {

constexpr int screenColumns = 80;
constexpr int screenRows = 50;

struct ReadCell {
    bool known = false;    // false: the cell matched no glyph in two palette colours
    bool uniform = false;  // one colour only: a blank, so the foreground cannot be seen
    int character = 0;     // code page 437; blanks read as 32
    int fg = 0;            // uniform cells: the cell's colour
    int bg = 0;
};

struct CellPicture {
    bool valid = false;
    std::string error;  // why the picture is not valid, or which cells were unknown
    int scale = 0;
    std::array<ReadCell, screenColumns * screenRows> cells{};

    const ReadCell& cell(int x, int y) const { return cells[static_cast<size_t>(y) * screenColumns + x]; }
    // `length` characters from (x, y); blanks as ' ', unknown cells as '?'.
    std::string text(int x, int y, int length) const;
    int charAt(int x, int y) const { return cell(x, y).character; }
    // fg + 16 * bg; -1 for an unknown cell. A uniform cell shows no
    // foreground: it reads as its colour on its colour (use bgAt or hasAttr).
    int attr(int x, int y) const;
    int bgAt(int x, int y) const { return cell(x, y).known ? cell(x, y).bg : -1; }
    // True when the cell can be showing attribute `a`: the exact attribute for
    // a two-colour cell, the background colour for a blank one.
    bool hasAttr(int x, int y, int a) const;
    // All 50 rows as text, for failure messages.
    std::string dump() const;
};

// The window shows the picture scaled by the largest whole number that fits
// and centred; scale and origin follow from the window's size.
CellPicture readCells(const RgbImage& window);

// The palette colours as they appear on screen (6-bit components widened).
uint32_t paletteRgb(int index);

}  // namespace e2e
