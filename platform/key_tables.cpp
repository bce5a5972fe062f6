#include "platform/key_tables.h"

#include <array>

#include "platform/cp437.h"

namespace platform {

namespace {

struct AltKey {
    int32_t scan;
    int32_t code;
};
// The letters, punctuation, Esc, Backspace and Enter give their own scan
// code; the digit row and Tab have codes of their own.
constexpr std::array<AltKey, 51> altKeys = {{
    {0x01, 1},   {0x0E, 14},  {0x10, 16},  {0x11, 17},  {0x12, 18},  {0x13, 19},  {0x14, 20},  {0x15, 21},
    {0x16, 22},  {0x17, 23},  {0x18, 24},  {0x19, 25},  {0x1A, 26},  {0x1B, 27},  {0x1C, 28},  {0x1E, 30},
    {0x1F, 31},  {0x20, 32},  {0x21, 33},  {0x22, 34},  {0x23, 35},  {0x24, 36},  {0x25, 37},  {0x26, 38},
    {0x27, 39},  {0x28, 40},  {0x29, 41},  {0x2B, 43},  {0x2C, 44},  {0x2D, 45},  {0x2E, 46},  {0x2F, 47},
    {0x30, 48},  {0x31, 49},  {0x32, 50},  {0x33, 51},  {0x34, 52},  {0x35, 53},  {0x02, 120}, {0x03, 121},
    {0x04, 122}, {0x05, 123}, {0x06, 124}, {0x07, 125}, {0x08, 126}, {0x09, 127}, {0x0A, 128}, {0x0B, 129},
    {0x0C, 130}, {0x0D, 131}, {0x0F, 165},
}};

// The typing block of a German keyboard, unshifted, by position. Letters
// follow Caps Lock, the other keys do not. The two dead keys type nothing
// of their own.
struct PianoPosition {
    int32_t scan;
    int32_t code;  // cp437; notAPianoKey for the dead keys
    bool letter;
};
constexpr std::array<PianoPosition, 48> pianoPositions = {{
    {0x29, notAPianoKey, false}, {0x02, '1', false}, {0x03, '2', false}, {0x04, '3', false},
    {0x05, '4', false},          {0x06, '5', false}, {0x07, '6', false}, {0x08, '7', false},
    {0x09, '8', false},          {0x0A, '9', false}, {0x0B, '0', false}, {0x0C, 225, false},  // ß
    {0x0D, notAPianoKey, false}, {0x10, 'q', true},  {0x11, 'w', true},  {0x12, 'e', true},
    {0x13, 'r', true},           {0x14, 't', true},  {0x15, 'z', true},  {0x16, 'u', true},
    {0x17, 'i', true},           {0x18, 'o', true},  {0x19, 'p', true},  {0x1A, 129, true},  // ü
    {0x1B, '+', false},          {0x1E, 'a', true},  {0x1F, 's', true},  {0x20, 'd', true},
    {0x21, 'f', true},           {0x22, 'g', true},  {0x23, 'h', true},  {0x24, 'j', true},
    {0x25, 'k', true},           {0x26, 'l', true},  {0x27, 148, true},  {0x28, 132, true},  // ö ä
    {0x2B, '#', false},          {0x56, '<', false}, {0x2C, 'y', true},  {0x2D, 'x', true},
    {0x2E, 'c', true},           {0x2F, 'v', true},  {0x30, 'b', true},  {0x31, 'n', true},
    {0x32, 'm', true},           {0x33, ',', false}, {0x34, '.', false}, {0x35, '-', false},
}};

template <typename Table>
constexpr bool everyRowFilled(const Table& table) {
    for (const auto& row : table)
        if (row.scan == 0) return false;
    return true;
}
static_assert(everyRowFilled(altKeys), "altKeys has an empty row: its size is larger than its list");
static_assert(everyRowFilled(pianoPositions), "pianoPositions has an empty row: its size is larger than its list");

}  // namespace

int32_t altKeyCodeAt(int32_t scan) {
    for (const auto& a : altKeys)
        if (a.scan == scan) return a.code;
    return 0;
}

int32_t pianoPositionAtScanCode(int32_t scan, bool shift, bool capsLock, bool altGr) {
    for (const auto& g : pianoPositions) {
        if (g.scan != scan) continue;
        // AltGr types other characters; Shift, or Caps Lock on a letter,
        // the upper case. None of them is a note key.
        const bool upper = g.letter ? shift != capsLock : shift;
        return altGr || upper ? notAPianoKey : g.code;
    }
    return 0;
}

int32_t cp437FromUnicode(char32_t c) {
    if (c >= 32 && c <= 126) return static_cast<int32_t>(c);
    for (int32_t code = 128; code < 256; ++code)
        if (cp437ToUnicode[code] == c) return code;
    return 0;
}

std::vector<int32_t> keyCodesFromText(std::string_view utf8) {
    std::vector<int32_t> codes;
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<uint8_t>(utf8[i]);
        const int32_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > utf8.size()) {  // stray or cut byte: skip it
            ++i;
            continue;
        }
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (int32_t k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {
            ++i;
            continue;
        }
        i += length;
        const int32_t code = cp437FromUnicode(c);
        codes.push_back(code != 0 ? code : unshownLetterKey);
    }
    return codes;
}

}  // namespace platform
