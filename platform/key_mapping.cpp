#include "platform/key_mapping.h"

#include <SDL_keyboard.h>

#include <array>

#include "platform/cp437.h"

namespace platform {

namespace {

// Alt means the left Alt key only: the right one is AltGr on most layouts
// and types characters.
bool altHeld(uint16_t mod) { return (mod & KMOD_LALT) != 0; }
bool ctrlHeld(uint16_t mod) { return (mod & KMOD_CTRL) != 0; }
bool shiftHeld(uint16_t mod) { return (mod & KMOD_SHIFT) != 0; }

// F1..F12: extended code plain, with Shift, with Ctrl, with Alt.
struct FunctionKey {
    SDL_Keycode key;
    int32_t plain, shift, ctrl, alt;
};
constexpr std::array<FunctionKey, 12> functionKeys = {{
    {SDLK_F1, 59, 84, 94, 104},   {SDLK_F2, 60, 85, 95, 105},   {SDLK_F3, 61, 86, 96, 106},
    {SDLK_F4, 62, 87, 97, 107},   {SDLK_F5, 63, 88, 98, 108},   {SDLK_F6, 64, 89, 99, 109},
    {SDLK_F7, 65, 90, 100, 110},  {SDLK_F8, 66, 91, 101, 111},  {SDLK_F9, 67, 92, 102, 112},
    {SDLK_F10, 68, 93, 103, 113}, {SDLK_F11, 133, 135, 137, 139}, {SDLK_F12, 134, 136, 138, 140},
}};

// Cursor and editing keys and their keypad twins. Shift leaves the code
// plain; the editors ask for Shift separately.
struct CursorKey {
    SDL_Keycode key;
    SDL_Keycode keypad;
    int32_t plain, ctrl, alt;
};
constexpr std::array<CursorKey, 10> cursorKeys = {{
    {SDLK_HOME, SDLK_KP_7, 71, 119, 151},
    {SDLK_UP, SDLK_KP_8, 72, 141, 152},
    {SDLK_PAGEUP, SDLK_KP_9, 73, 132, 153},
    {SDLK_LEFT, SDLK_KP_4, 75, 115, 155},
    {SDLK_RIGHT, SDLK_KP_6, 77, 116, 157},
    {SDLK_END, SDLK_KP_1, 79, 117, 159},
    {SDLK_DOWN, SDLK_KP_2, 80, 145, 160},
    {SDLK_PAGEDOWN, SDLK_KP_3, 81, 118, 161},
    {SDLK_INSERT, SDLK_KP_0, 82, 146, 162},
    {SDLK_DELETE, SDLK_KP_PERIOD, 83, 147, 163},
}};

// Alt with a typing key gives the PC's extended code of the key's position,
// whatever the layout puts on it.
struct AltKey {
    SDL_Scancode scancode;
    int32_t code;
};
constexpr std::array<AltKey, 52> altKeys = {{
    {SDL_SCANCODE_ESCAPE, 1},     {SDL_SCANCODE_BACKSPACE, 14},   {SDL_SCANCODE_Q, 16},
    {SDL_SCANCODE_W, 17},         {SDL_SCANCODE_E, 18},           {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_T, 20},         {SDL_SCANCODE_Y, 21},           {SDL_SCANCODE_U, 22},
    {SDL_SCANCODE_I, 23},         {SDL_SCANCODE_O, 24},           {SDL_SCANCODE_P, 25},
    {SDL_SCANCODE_LEFTBRACKET, 26}, {SDL_SCANCODE_RIGHTBRACKET, 27}, {SDL_SCANCODE_RETURN, 28},
    {SDL_SCANCODE_A, 30},         {SDL_SCANCODE_S, 31},           {SDL_SCANCODE_D, 32},
    {SDL_SCANCODE_F, 33},         {SDL_SCANCODE_G, 34},           {SDL_SCANCODE_H, 35},
    {SDL_SCANCODE_J, 36},         {SDL_SCANCODE_K, 37},           {SDL_SCANCODE_L, 38},
    {SDL_SCANCODE_SEMICOLON, 39}, {SDL_SCANCODE_APOSTROPHE, 40},  {SDL_SCANCODE_GRAVE, 41},
    {SDL_SCANCODE_BACKSLASH, 43}, {SDL_SCANCODE_Z, 44},           {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_C, 46},         {SDL_SCANCODE_V, 47},           {SDL_SCANCODE_B, 48},
    {SDL_SCANCODE_N, 49},         {SDL_SCANCODE_M, 50},           {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52},    {SDL_SCANCODE_SLASH, 53},       {SDL_SCANCODE_1, 120},
    {SDL_SCANCODE_2, 121},        {SDL_SCANCODE_3, 122},          {SDL_SCANCODE_4, 123},
    {SDL_SCANCODE_5, 124},        {SDL_SCANCODE_6, 125},          {SDL_SCANCODE_7, 126},
    {SDL_SCANCODE_8, 127},        {SDL_SCANCODE_9, 128},          {SDL_SCANCODE_0, 129},
    {SDL_SCANCODE_MINUS, 130},    {SDL_SCANCODE_EQUALS, 131},     {SDL_SCANCODE_TAB, 165},
    {SDL_SCANCODE_NONUSHASH, 43},
}};

template <typename Table>
constexpr bool everyRowFilled(const Table& table) {
    for (const auto& row : table)
        if (row.code == 0) return false;
    return true;
}
static_assert(everyRowFilled(altKeys), "altKeys has an empty row: its size is larger than its list");

// The typing block of a German keyboard, unshifted, by position. Letters
// follow Caps Lock, the other keys do not. The two dead keys type nothing
// of their own.
struct GermanKey {
    SDL_Scancode scancode;
    int32_t code;  // cp437; notAPianoKey for the dead keys
    bool letter;
};
constexpr std::array<GermanKey, 49> germanKeys = {{
    {SDL_SCANCODE_GRAVE, notAPianoKey, false},   {SDL_SCANCODE_1, '1', false},
    {SDL_SCANCODE_2, '2', false},                {SDL_SCANCODE_3, '3', false},
    {SDL_SCANCODE_4, '4', false},                {SDL_SCANCODE_5, '5', false},
    {SDL_SCANCODE_6, '6', false},                {SDL_SCANCODE_7, '7', false},
    {SDL_SCANCODE_8, '8', false},                {SDL_SCANCODE_9, '9', false},
    {SDL_SCANCODE_0, '0', false},                {SDL_SCANCODE_MINUS, 225, false},  // ß
    {SDL_SCANCODE_EQUALS, notAPianoKey, false},  {SDL_SCANCODE_Q, 'q', true},
    {SDL_SCANCODE_W, 'w', true},                 {SDL_SCANCODE_E, 'e', true},
    {SDL_SCANCODE_R, 'r', true},                 {SDL_SCANCODE_T, 't', true},
    {SDL_SCANCODE_Y, 'z', true},                 {SDL_SCANCODE_U, 'u', true},
    {SDL_SCANCODE_I, 'i', true},                 {SDL_SCANCODE_O, 'o', true},
    {SDL_SCANCODE_P, 'p', true},                 {SDL_SCANCODE_LEFTBRACKET, 129, true},  // ü
    {SDL_SCANCODE_RIGHTBRACKET, '+', false},     {SDL_SCANCODE_A, 'a', true},
    {SDL_SCANCODE_S, 's', true},                 {SDL_SCANCODE_D, 'd', true},
    {SDL_SCANCODE_F, 'f', true},                 {SDL_SCANCODE_G, 'g', true},
    {SDL_SCANCODE_H, 'h', true},                 {SDL_SCANCODE_J, 'j', true},
    {SDL_SCANCODE_K, 'k', true},                 {SDL_SCANCODE_L, 'l', true},
    {SDL_SCANCODE_SEMICOLON, 148, true},         {SDL_SCANCODE_APOSTROPHE, 132, true},  // ö ä
    {SDL_SCANCODE_BACKSLASH, '#', false},        {SDL_SCANCODE_NONUSHASH, '#', false},
    {SDL_SCANCODE_NONUSBACKSLASH, '<', false},   {SDL_SCANCODE_Z, 'y', true},
    {SDL_SCANCODE_X, 'x', true},                 {SDL_SCANCODE_C, 'c', true},
    {SDL_SCANCODE_V, 'v', true},                 {SDL_SCANCODE_B, 'b', true},
    {SDL_SCANCODE_N, 'n', true},                 {SDL_SCANCODE_M, 'm', true},
    {SDL_SCANCODE_COMMA, ',', false},            {SDL_SCANCODE_PERIOD, '.', false},
    {SDL_SCANCODE_SLASH, '-', false},
}};
static_assert(everyRowFilled(germanKeys), "germanKeys has an empty row: its size is larger than its list");

bool isKeypadCursorKey(SDL_Keycode key) {
    for (const auto& k : cursorKeys)
        if (k.keypad == key) return true;
    return false;
}

}  // namespace

KeyDownMapping mapKeyDown(int32_t sdlKey, int32_t sdlScancode, uint16_t mod) {
    const SDL_Keycode key = sdlKey;
    for (const auto& f : functionKeys) {
        if (f.key != key) continue;
        const int32_t e = altHeld(mod) ? f.alt : ctrlHeld(mod) ? f.ctrl : shiftHeld(mod) ? f.shift : f.plain;
        return {extendedKey(e), true};
    }
    // The keypad moves the cursor while NumLock and Shift agree, as on the PC
    // (Shift inverts NumLock); otherwise it types digits through its text.
    const bool keypadMoves = ((mod & KMOD_NUM) != 0) == shiftHeld(mod);
    if (!isKeypadCursorKey(key) || keypadMoves) {
        for (const auto& c : cursorKeys) {
            if (c.key != key && c.keypad != key) continue;
            const int32_t e = altHeld(mod) ? c.alt : ctrlHeld(mod) ? c.ctrl : c.plain;
            return {extendedKey(e), true};
        }
    }
    if (altHeld(mod)) {
        for (const auto& a : altKeys)
            if (a.scancode == sdlScancode) return {extendedKey(a.code), true};
    }
    switch (key) {
        case SDLK_RETURN:
        case SDLK_RETURN2:
        case SDLK_KP_ENTER: return {13, true};
        case SDLK_BACKSPACE: return {8, true};
        case SDLK_ESCAPE: return {27, true};
        case SDLK_TAB: return {shiftHeld(mod) ? extendedKey(15) : 9, true};
        default: break;
    }
    // Ctrl with a typing key types nothing (some layouts still send its
    // text, e.g. Ctrl+1 sends "1"); AltGr combinations keep their text.
    // Ctrl+Z and Ctrl+Y give their control codes (undo, redo), by the
    // letter the layout puts on the key.
    if (ctrlHeld(mod) && (mod & KMOD_RALT) == 0) {
        if (sdlKey == SDLK_z) return {ctrlZ, true};
        if (sdlKey == SDLK_y) return {ctrlY, true};
        return {0, true};
    }
    return {};
}

int32_t germanKeyAt(int32_t sdlScancode, uint16_t mod) {
    for (const auto& g : germanKeys) {
        if (g.scancode != sdlScancode) continue;
        // AltGr types other characters; Shift, or Caps Lock on a letter,
        // the upper case. None of them is a note key.
        const bool upper = g.letter ? shiftHeld(mod) != ((mod & KMOD_CAPS) != 0) : shiftHeld(mod);
        return (mod & KMOD_RALT) != 0 || upper ? notAPianoKey : g.code;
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
