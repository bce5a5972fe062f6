// Build-time tool: reads a PSF1 console font (gzip) with a Unicode table and
// writes the 256 code page 437 glyphs as a C++ initializer list, one glyph a
// line. Fails when a code has neither a glyph in the font nor one of ours,
// so a different font cannot quietly leave holes.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/own_glyphs.h"

namespace {

constexpr int glyphBytes = 8;

// Code points this font lacks, and the one of its own it draws them with.
constexpr std::array<std::pair<char16_t, char16_t>, 2> substitutes = {{
    {0x25BA, 0x25B6},  // black right-pointing pointer -> triangle
    {0x25C4, 0x25C0},  // black left-pointing pointer -> triangle
}};

bool readGzip(const char* path, std::vector<uint8_t>& out) {
    gzFile in = gzopen(path, "rb");
    if (in == nullptr) return false;
    uint8_t buffer[4096];
    int n;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
    const bool ok = n == 0;
    gzclose(in);
    return ok;
}

// Code point -> glyph index, first glyph listing it wins; sequences skipped.
bool readUnicodeTable(const std::vector<uint8_t>& font, size_t start, int glyphCount,
                      std::map<char16_t, int>& glyphOf) {
    int glyph = 0;
    bool inSequence = false;
    for (size_t i = start; i + 1 < font.size() && glyph < glyphCount; i += 2) {
        const char16_t value = static_cast<char16_t>(font[i] | (font[i + 1] << 8));
        if (value == 0xFFFF) {
            ++glyph;
            inSequence = false;
        } else if (value == 0xFFFE) {
            inSequence = true;
        } else if (!inSequence) {
            glyphOf.emplace(value, glyph);
        }
    }
    return glyph == glyphCount;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s font.psf.gz out.inc\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> font;
    if (!readGzip(argv[1], font) || font.size() < 4 || font[0] != 0x36 || font[1] != 0x04) {
        std::fprintf(stderr, "%s: not a PSF1 font\n", argv[1]);
        return 1;
    }
    const int glyphCount = (font[2] & 0x01) != 0 ? 512 : 256;
    const bool hasTable = (font[2] & 0x02) != 0;
    const size_t tableStart = 4 + static_cast<size_t>(glyphCount) * glyphBytes;
    std::map<char16_t, int> glyphOf;
    if (font[3] != glyphBytes || !hasTable || font.size() < tableStart ||
        !readUnicodeTable(font, tableStart, glyphCount, glyphOf)) {
        std::fprintf(stderr, "%s: need 8-byte glyphs and a Unicode table\n", argv[1]);
        return 1;
    }

    std::array<std::array<uint8_t, glyphBytes>, 256> glyphs{};
    bool complete = true;
    for (int code = 0; code < 256; ++code) {
        if (code == 0 || code == 32 || code == 255) continue;  // blanks
        bool own = false;
        for (const auto& g : platform::ownGlyphs) {
            if (g.code == code) {
                glyphs[code] = g.rows;
                own = true;
            }
        }
        if (own) continue;
        char16_t point = platform::cp437ToUnicode[code];
        if (glyphOf.count(point) == 0) {
            for (const auto& [missing, instead] : substitutes)
                if (missing == point) point = instead;
        }
        const auto found = glyphOf.find(point);
        if (found == glyphOf.end()) {
            std::fprintf(stderr, "%s: no glyph for code 0x%02X (U+%04X)\n", argv[1], code,
                         static_cast<unsigned>(platform::cp437ToUnicode[code]));
            complete = false;
            continue;
        }
        const uint8_t* rows = &font[4 + static_cast<size_t>(found->second) * glyphBytes];
        std::copy(rows, rows + glyphBytes, glyphs[code].begin());
    }
    if (!complete) return 1;

    FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    std::fprintf(out, "// Generated from %s by font_gen; do not edit.\n", argv[1]);
    for (int code = 0; code < 256; ++code) {
        std::fprintf(out, "{{");
        for (int row = 0; row < glyphBytes; ++row)
            std::fprintf(out, "0x%02X%s", glyphs[code][row], row + 1 < glyphBytes ? ", " : "");
        std::fprintf(out, "}},  // 0x%02X\n", code);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
