#include "platform/cell_picture.h"

#include <algorithm>
#include <cstring>

#include "platform/font.h"

namespace platform {

namespace {

// Row byte of a glyph -> 8 pixel mask bytes (0xFF where the glyph is set),
// so a cell row is painted with one 64-bit store.
std::array<uint64_t, 256> makeRowMasks() {
    std::array<uint64_t, 256> masks{};
    for (int32_t bits = 0; bits < 256; ++bits) {
        std::array<uint8_t, 8> pixels{};
        for (int32_t px = 0; px < 8; ++px) pixels[px] = (bits & (0x80 >> px)) != 0 ? 0xFF : 0x00;
        std::memcpy(&masks[bits], pixels.data(), 8);
    }
    return masks;
}
const std::array<uint64_t, 256> rowMasks = makeRowMasks();

constexpr uint64_t spread(uint8_t colour) { return colour * 0x0101010101010101ULL; }

// A cell's character and colours as one value; never unknownCell.
constexpr uint32_t unknownCell = 0;
constexpr uint32_t shownCell(uint8_t character, uint8_t fg, uint8_t bg) {
    return 1U << 24 | static_cast<uint32_t>(bg) << 16 | static_cast<uint32_t>(fg) << 8 | character;
}

}  // namespace

CellPicture::CellPicture(uint8_t* pixels) : picture(pixels) {
    std::memset(picture, 0, static_cast<size_t>(width) * height);
    markAllDirty();
}

void CellPicture::drawCell(int32_t x, int32_t y, uint8_t character, uint8_t fg, uint8_t bg) {
    if (x < 0 || x >= columns || y < 0 || y >= rows) return;
    uint32_t& shown = cellShown[y * columns + x];
    const uint32_t cell = shownCell(character, fg, bg);
    if (shown == cell) return;
    paintGlyph(x, y, character, fg, bg);
    shown = cell;
}

// bg < 0: glyph pixels only, the background stays as it is. A cell painted
// as it already was changes nothing on the window.
void CellPicture::paintGlyph(int32_t x, int32_t y, uint8_t character, uint8_t fg, int32_t bg) {
    const Glyph& glyph = cp437Glyphs()[character];
    uint8_t* row = picture + y * cellSize * width + x * cellSize;
    const uint64_t fgPixels = spread(fg);
    const uint64_t bgPixels = bg < 0 ? 0 : spread(static_cast<uint8_t>(bg));
    bool painted = false;
    for (int32_t line = 0; line < cellSize; ++line, row += width) {
        const uint64_t mask = rowMasks[glyph[line]];
        uint64_t old = 0;
        std::memcpy(&old, row, 8);
        const uint64_t pixels = (fgPixels & mask) | ((bg < 0 ? old : bgPixels) & ~mask);
        if (pixels == old) continue;
        std::memcpy(row, &pixels, 8);
        painted = true;
    }
    if (painted) {
        dirty[y].set(x);
        changed = true;
    }
}

void CellPicture::drawPixels(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* indices) {
    const int32_t x0 = std::max(x, 0);
    const int32_t y0 = std::max(y, 0);
    const int32_t x1 = std::min(x + w, width);
    const int32_t y1 = std::min(y + h, height);
    if (x0 >= x1 || y0 >= y1) return;
    for (int32_t py = y0; py < y1; ++py) {
        const uint8_t* from = indices + static_cast<size_t>(py - y) * w + (x0 - x);
        uint8_t* to = picture + static_cast<size_t>(py) * width + x0;
        const int32_t cellRow = py / cellSize;
        // A row as it was costs one comparison; a changed one is compared
        // a cell's width at a time, so that only the cells it touched go.
        if (std::memcmp(to, from, static_cast<size_t>(x1 - x0)) == 0) continue;
        for (int32_t px = x0; px < x1;) {
            const int32_t runEnd = std::min(x1, (px / cellSize + 1) * cellSize);
            const size_t n = static_cast<size_t>(runEnd - px);
            if (std::memcmp(to, from, n) != 0) {
                std::memcpy(to, from, n);
                dirty[cellRow].set(px / cellSize);
                changed = true;
            }
            to += n;
            from += n;
            px = runEnd;
        }
    }
    for (int32_t cy = y0 / cellSize; cy <= (y1 - 1) / cellSize; ++cy)
        for (int32_t cx = x0 / cellSize; cx <= (x1 - 1) / cellSize; ++cx) cellShown[cy * columns + cx] = unknownCell;
}

void CellPicture::printLine(std::string_view text, uint8_t fg) {
    if (bannerRow >= rows) return;
    const auto count = std::min<size_t>(text.size(), columns);
    for (size_t i = 0; i < count; ++i) {
        paintGlyph(static_cast<int32_t>(i), bannerRow, static_cast<uint8_t>(text[i]), fg, -1);
        cellShown[bannerRow * columns + i] = unknownCell;
    }
    ++bannerRow;
}

void CellPicture::clear() {
    std::memset(picture, 0, static_cast<size_t>(width) * height);
    cellShown.fill(unknownCell);
    bannerRow = 0;
    markAllDirty();
}

void CellPicture::markAllDirty() {
    for (auto& row : dirty) row.set();
    changed = true;
}

std::vector<CellPicture::Area> CellPicture::takeChangedAreas() {
    // A gap of a couple of cells costs less to repaint than another
    // rectangle. Scrolling a pattern changes the notes and row numbers, not
    // the dots and spaces between them.
    constexpr int32_t joinedGap = 2;
    struct Box {
        int32_t x0, x1, y0, y1;  // cells, half-open
    };
    std::vector<Box> boxes;
    std::vector<size_t> open;  // boxes that reach down to the row above
    std::vector<size_t> stillOpen;
    for (int32_t y = 0; y < rows; ++y) {
        stillOpen.clear();
        const auto& row = dirty[y];
        // A scrolled pattern view changes a few cells at the left of most
        // rows: the rest of a row is skipped once nothing more changed there.
        for (int32_t x = 0; x < columns && (row >> x).any();) {
            while (!row[x]) ++x;
            int32_t end = x + 1;  // past the run, gaps of up to joinedGap included
            for (int32_t next = end; next < columns && next <= end + joinedGap; ++next)
                if (row[next]) end = next + 1;
            const auto below = std::find_if(open.begin(), open.end(), [&](size_t i) {
                return boxes[i].x0 == x && boxes[i].x1 == end;
            });
            if (below != open.end()) {
                boxes[*below].y1 = y + 1;
                stillOpen.push_back(*below);
            } else {
                boxes.push_back({x, end, y, y + 1});
                stillOpen.push_back(boxes.size() - 1);
            }
            x = end;
        }
        open.swap(stillOpen);
        dirty[y].reset();
    }
    changed = false;
    std::vector<Area> areas;
    areas.reserve(boxes.size());
    for (const Box& b : boxes)
        areas.push_back({b.x0 * cellSize, b.y0 * cellSize, (b.x1 - b.x0) * cellSize, (b.y1 - b.y0) * cellSize});
    return areas;
}

}  // namespace platform
