/*
 * Keeps an in-memory image of character and attribute entries in step with the window. The fill,
 * box and print helpers turn cell coordinates into entry offsets and end in putCell, which stores
 * one entry and redraws its whole cell. Clearing is split: clearCellScreen resets only the image,
 * while clearWindow only calls the platform.
 */
#include "screen/cell_screen.h"

#include <string>

#include "platform/platform.h"

namespace screen {

namespace {
bool inImage(int32_t offset) { return offset >= 0 && offset < entryCount; }
}  // namespace

void clearCellScreen() {
    for (int32_t o = 0; o < entryCount; o += 2) {
        cells()[o] = 0;
        cells()[o + 1] = 7;
    }
}

// Even offsets hold characters and odd ones attributes, so offset ^ 1 finds the other half of the
// cell. Offset 165 gives y = 1, x = 2 and is an attribute, paired with the character at 164.
void putCell(int32_t offset, int32_t value) {
    if (!inImage(offset)) return;  // callers keep inside the grid; never write outside
    cells()[offset] = value;
    const int32_t y = offset / (columns * 2);
    const int32_t x = (offset % (columns * 2)) / 2;
    const bool isAttr = (offset & 1) != 0;
    const int32_t attr = isAttr ? value : cells()[offset ^ 1];
    const int32_t character = isAttr ? cells()[offset ^ 1] : value;
    platform::current().drawCell(x, y, static_cast<uint8_t>(character),
                                 static_cast<uint8_t>(attr & 15),
                                 static_cast<uint8_t>((attr >> 4) & 15));
}

void fillAttrRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t attr) {
    for (int32_t row = y; row < y + height; ++row)
        for (int32_t col = x; col < x + width; ++col) putCell(cellOffset(col, row) + 1, attr);
}

// Offsets run on linearly, so a run passing column 79 continues on the next row: x = 78 with count
// 4 also colours columns 0 and 1 below.
void fillAttrRun(int32_t x, int32_t y, int32_t count, int32_t attr) {
    const int32_t start = cellOffset(x, y);
    for (int32_t i = 0; i < count; ++i) putCell(start + i * 2 + 1, attr);
}

void fillCharRect(int32_t x, int32_t y, int32_t width, int32_t height, std::string_view text) {
    // Only the first byte of the text is used. The cast keeps bytes above 127 from turning
    // negative where char is signed.
    const int32_t character = text.empty() ? 0 : static_cast<uint8_t>(text[0]);
    for (int32_t row = y; row < y + height; ++row)
        for (int32_t col = x; col < x + width; ++col) putCell(cellOffset(col, row), character);
}

void setCellAttr(int32_t x, int32_t y, int32_t attr) { putCell(cellOffset(x, y) + 1, attr); }

void drawBox(int32_t x, int32_t y, int32_t width, int32_t height, int32_t attr) {
    // Anything smaller has no interior. The cells inside the frame are left as they were.
    if (width < 3 || height < 3) return;
    const int32_t right = x + width - 1;
    const int32_t bottom = y + height - 1;
    auto frame = [attr](int32_t cx, int32_t cy, int32_t character) {
        putCell(cellOffset(cx, cy), character);
        putCell(cellOffset(cx, cy) + 1, attr);
    };
    frame(x, y, 218);
    frame(right, y, 191);
    for (int32_t row = y + 1; row < bottom; ++row) {
        frame(x, row, 179);
        frame(right, row, 179);
    }
    frame(x, bottom, 192);
    frame(right, bottom, 217);
    for (int32_t col = x + 1; col < right; ++col) {
        frame(col, y, 196);
        frame(col, bottom, 196);
    }
}

void printAtOffset(std::string_view text, int32_t offset) {
    for (size_t i = 0; i < text.size(); ++i)
        putCell(offset + static_cast<int32_t>(i) * 2, static_cast<uint8_t>(text[i]));
}

void printAt(std::string_view text, int32_t x, int32_t y) { printAtOffset(text, cellOffset(x, y)); }

char hexDigit(int32_t value) { return "0123456789ABCDEF"[value & 15]; }

std::string hexText(int32_t value) {
    std::string text;
    // Unsigned, so the shift brings in zeros and the loop ends for negative values too: -1 gives
    // "FFFFFFFF".
    uint32_t v = static_cast<uint32_t>(value);
    do {
        text.insert(text.begin(), hexDigit(static_cast<int32_t>(v)));
        v >>= 4;
    } while (v != 0);
    if (text.size() < 2) text.insert(text.begin(), '0');
    return text;
}

void printHexAt(int32_t value, int32_t x, int32_t y) { printAt(hexText(value), x, y); }

void setPaletteEntry(int32_t index, int32_t red, int32_t green, int32_t blue) {
    // Only the low six bits count, so 63 becomes 255, 32 becomes 129 and 64 wraps to 0.
    auto widen = [](int32_t c) { return static_cast<uint8_t>((c & 63) * 255 / 63); };
    platform::current().setPaletteEntry(index, widen(red), widen(green), widen(blue));
}

void clearWindow() { platform::current().clearWindow(); }

int32_t charAt(int32_t x, int32_t y) {
    const int32_t o = cellOffset(x, y);
    return inImage(o) ? cells()[o] : 0;
}

int32_t attrAt(int32_t x, int32_t y) {
    const int32_t o = cellOffset(x, y) + 1;
    return inImage(o) ? cells()[o] : 0;
}

}  // namespace screen
