/*
 * Decodes a picture of the window into character cells with their colours. readCells derives scale
 * and centre from the window's size and tries origins up to one pixel off; for each one tried,
 * readAll has readCell sample the cells, turn colours into palette indices and look the 64-pixel
 * shape up in a table built once from the font. The origin with the fewest unreadable cells wins,
 * and the CellPicture methods answer questions about that result. A cell that cannot be matched is
 * marked unknown rather than guessed.
 */
#include "tests/e2e/cell_reader.h"

#include <array>
#include <unordered_map>
#include <vector>

#include "platform/font.h"
#include "shell/tables.h"

namespace e2e {
namespace {

constexpr int cellPixels = 8;
constexpr int pictureWidth = screenColumns * cellPixels;
constexpr int pictureHeight = screenRows * cellPixels;
constexpr int blank = 32;
constexpr int fullBlock = 219;
constexpr int unknownColour = -1;
constexpr std::array<int, 11> singleLineBox{179, 180, 191, 192, 193, 194, 195, 196, 197, 217, 218};

// A cell's 64 pixels as bits, row r in bits 8r..8r+7, bit 7 of each byte the
// leftmost pixel (the font's own order).
using Pattern = uint64_t;

// Row 1 with the value 0x80 sets bit 15, the leftmost pixel of the second row. The cast comes
// before the shift because an int cannot hold a shift of up to 56 bits.
Pattern glyphPattern(const platform::Glyph& g) {
    Pattern p = 0;
    for (int r = 0; r < cellPixels; ++r) p |= static_cast<Pattern>(g[r]) << (8 * r);
    return p;
}

bool isBlankCode(int code) { return code == 0 || code == 32 || code == 255; }

const std::unordered_map<Pattern, int>& glyphsByPattern() {
    static const std::unordered_map<Pattern, int> index = [] {
        std::unordered_map<Pattern, int> m;
        const auto& glyphs = platform::cp437Glyphs();
        // The 8x8 font draws the double-line box characters with the
        // single-line glyphs; such a cell reads as the single-line one, which
        // is what the program draws. Other shared glyphs read as the lowest code.
        for (int code : singleLineBox) m.emplace(glyphPattern(glyphs[static_cast<size_t>(code)]), code);
        for (int code = 0; code < 256; ++code) {
            const int reported = isBlankCode(code) ? blank : code;
            m.emplace(glyphPattern(glyphs[static_cast<size_t>(code)]), reported);  // first code wins
        }
        m[0] = blank;
        return m;
    }();
    return index;
}

int paletteIndexOf(uint32_t rgb) {
    int best = unknownColour;
    // Squared distance over three components, which must stay below 192. Being off by 7 in each
    // gives 147 and is accepted; off by 8 in each gives exactly 192 and is not.
    int bestDistance = 3 * 8 * 8;  // a little slack for a server that rounds differently
    for (int i = 0; i < 16; ++i) {
        const uint32_t p = paletteRgb(i);
        int d = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const int diff = static_cast<int>((rgb >> shift) & 0xFF) - static_cast<int>((p >> shift) & 0xFF);
            d += diff * diff;
        }
        if (d < bestDistance) {  // strict: identical colours (13 and 15) read as the lower index
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

struct Locator {
    const RgbImage& image;
    int scale;
    int originX;
    int originY;
};

ReadCell readCell(const Locator& at, int x, int y, std::unordered_map<uint32_t, int>& colourCache) {
    ReadCell cell;
    int colours[2] = {unknownColour, unknownColour};
    Pattern firstColourBits = 0;
    for (int py = 0; py < cellPixels; ++py) {
        for (int px = 0; px < cellPixels; ++px) {
            // Samples the middle of each magnified pixel, away from its edges. At scale 2, pixel 1
            // of cell 3 covers offsets 50 and 51, and (3 * 8 + 1) * 2 + 1 = 51 is read.
            const int sx = at.originX + (x * cellPixels + px) * at.scale + at.scale / 2;
            const int sy = at.originY + (y * cellPixels + py) * at.scale + at.scale / 2;
            const uint32_t rgb = at.image.at(sx, sy);
            auto cached = colourCache.find(rgb);
            const int c = cached != colourCache.end() ? cached->second : (colourCache[rgb] = paletteIndexOf(rgb));
            if (c == unknownColour) return cell;
            // The top left pixel decides which colour is the first, so the first colour may be
            // foreground or background. That is settled only by the glyph lookup.
            if (colours[0] == unknownColour) colours[0] = c;
            if (c == colours[0]) {
                firstColourBits |= Pattern{1} << (8 * py + (7 - px));
            } else if (colours[1] == unknownColour || c == colours[1]) {
                colours[1] = c;
            } else {
                return cell;  // a third colour: not one of our cells
            }
        }
    }
    cell.known = true;
    // Tested before the lookup: a full block in one colour cannot be told from a blank on that
    // colour, so both read as a blank.
    if (colours[1] == unknownColour) {
        cell.uniform = true;
        cell.character = blank;
        cell.fg = cell.bg = colours[0];
        return cell;
    }
    const auto& glyphs = glyphsByPattern();
    const auto asFirst = glyphs.find(firstColourBits);
    // The complement is the shape drawn by the second colour. If both shapes are glyphs and each
    // has 32 pixels, the first colour is taken as the foreground.
    const auto asSecond = glyphs.find(~firstColourBits);
    const int firstCount = __builtin_popcountll(firstColourBits);
    // Inverse pairs (half blocks, 7/8, 9/10) match both ways; the glyph with
    // fewer lit pixels is the likelier reading.
    const bool useFirst = asFirst != glyphs.end() && (asSecond == glyphs.end() || firstCount <= 32);
    if (useFirst) {
        cell.character = asFirst->second;
        cell.fg = colours[0];
        cell.bg = colours[1];
    } else if (asSecond != glyphs.end()) {
        cell.character = asSecond->second;
        cell.fg = colours[1];
        cell.bg = colours[0];
    } else {
        cell.known = false;
    }
    return cell;
}

int readAll(const Locator& at, CellPicture& picture) {
    std::unordered_map<uint32_t, int> colourCache;
    int unknown = 0;
    for (int y = 0; y < screenRows; ++y) {
        for (int x = 0; x < screenColumns; ++x) {
            ReadCell& cell = picture.cells[static_cast<size_t>(y) * screenColumns + x];
            cell = readCell(at, x, y, colourCache);
            if (!cell.known) ++unknown;
        }
    }
    return unknown;
}

}  // namespace

uint32_t paletteRgb(int index) {
    const auto& c = tables::startPalette[static_cast<size_t>(index)];
    // Integer arithmetic, rounding down: 63 becomes 255 and 42 becomes 170.
    const auto widen = [](int v) { return static_cast<uint32_t>(v * 255 / 63); };
    return widen(c.red) << 16 | widen(c.green) << 8 | widen(c.blue);
}

CellPicture readCells(const RgbImage& window) {
    CellPicture picture;
    // The tighter direction decides. A window of 1301x833 gives 2 both ways and the origin (10,
    // 16); anything below 640x400 gives 0 and is refused.
    const int scale = std::min(window.width / pictureWidth, window.height / pictureHeight);
    if (scale < 1) {
        picture.error = "window " + std::to_string(window.width) + "x" + std::to_string(window.height) +
                        " is smaller than the picture";
        return picture;
    }
    picture.scale = scale;
    const int originX = (window.width - pictureWidth * scale) / 2;
    const int originY = (window.height - pictureHeight * scale) / 2;
    // Centring may round either way; take the origin that reads best.
    int bestUnknown = -1;
    CellPicture best = picture;
    // The computed origin is tried first and replaced only by a strictly better one, so ties keep
    // it. Origins that would push the picture over the window's edge are skipped, which keeps the
    // samples inside the image.
    for (int dy : {0, -1, 1}) {
        for (int dx : {0, -1, 1}) {
            const int ox = originX + dx;
            const int oy = originY + dy;
            if (ox < 0 || oy < 0 || ox + pictureWidth * scale > window.width ||
                oy + pictureHeight * scale > window.height) {
                continue;
            }
            CellPicture candidate = picture;
            const int unknown = readAll(Locator{window, scale, ox, oy}, candidate);
            if (bestUnknown < 0 || unknown < bestUnknown) {
                bestUnknown = unknown;
                best = candidate;
            }
            if (unknown == 0) break;
        }
        if (bestUnknown == 0) break;
    }
    // Unknown cells do not make the picture invalid; callers that need a complete reading must
    // check error as well.
    best.valid = true;
    if (bestUnknown > 0) best.error = std::to_string(bestUnknown) + " cells matched no glyph";
    return best;
}

std::string CellPicture::text(int x, int y, int length) const {
    std::string out;
    for (int i = 0; i < length; ++i) {
        const int offset = y * screenColumns + x + i;  // runs on into the next row, as the screen does
        // Stops at the end of the screen, so the result can be shorter than length.
        if (offset < 0 || offset >= screenColumns * screenRows) break;
        const ReadCell& c = cells[static_cast<size_t>(offset)];
        out.push_back(!c.known ? '?' : c.character == blank ? ' ' : static_cast<char>(c.character));
    }
    return out;
}

int CellPicture::attr(int x, int y) const {
    const ReadCell& c = cell(x, y);
    return c.known ? c.fg + 16 * c.bg : -1;
}

bool CellPicture::hasAttr(int x, int y, int a) const {
    const ReadCell& c = cell(x, y);
    if (!c.known) return false;
    // For attribute 23 (7 on 1) a blank cell of colour 1 qualifies, since 23 / 16 is 1; for
    // attribute 7 it does not, since 7 / 16 is 0.
    if (c.uniform) return c.bg == a / 16;
    return c.fg + 16 * c.bg == a;
}

std::string CellPicture::dump() const {
    std::string out;
    for (int y = 0; y < screenRows; ++y) {
        out += (y < 10 ? " " : "") + std::to_string(y) + "|";
        for (int x = 0; x < screenColumns; ++x) {
            const ReadCell& c = cell(x, y);
            const int ch = c.character;
            // Characters outside printable ASCII become '#', so box drawing stays distinct from
            // the '?' of unknown cells and each row keeps its width.
            out.push_back(!c.known ? '?' : (ch >= 32 && ch < 127) ? static_cast<char>(ch) : '#');
        }
        out += "|\n";
    }
    return out;
}

}  // namespace e2e
