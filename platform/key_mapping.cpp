#include "platform/key_mapping.h"

#include <SDL_keyboard.h>

#include <array>

namespace platform {

namespace {

// Alt means the left Alt key only: the right one is AltGr on most layouts
// and types characters.
bool altHeld(uint16_t mod) { return (mod & KMOD_LALT) != 0; }
bool ctrlHeld(uint16_t mod) { return (mod & KMOD_CTRL) != 0; }
bool shiftHeld(uint16_t mod) { return (mod & KMOD_SHIFT) != 0; }

// F1..F12, in the order of functionKeyCodes.
constexpr std::array<SDL_Keycode, functionKeyCount> functionKeys = {
    SDLK_F1, SDLK_F2, SDLK_F3, SDLK_F4, SDLK_F5, SDLK_F6, SDLK_F7, SDLK_F8, SDLK_F9, SDLK_F10, SDLK_F11, SDLK_F12,
};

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

// The typing block's positions: SDL names them by the USB usage, the
// shared tables by the PC scan code.
struct Position {
    SDL_Scancode sdl;
    int32_t scan;
};
constexpr std::array<Position, 53> positions = {{
    {SDL_SCANCODE_ESCAPE, 0x01},       {SDL_SCANCODE_1, 0x02},          {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},            {SDL_SCANCODE_4, 0x05},          {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},            {SDL_SCANCODE_7, 0x08},          {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},            {SDL_SCANCODE_0, 0x0B},          {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},       {SDL_SCANCODE_BACKSPACE, 0x0E},  {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},            {SDL_SCANCODE_W, 0x11},          {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},            {SDL_SCANCODE_T, 0x14},          {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},            {SDL_SCANCODE_I, 0x17},          {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},            {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},       {SDL_SCANCODE_A, 0x1E},          {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},            {SDL_SCANCODE_F, 0x21},          {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},            {SDL_SCANCODE_J, 0x24},          {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},            {SDL_SCANCODE_SEMICOLON, 0x27},  {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},        {SDL_SCANCODE_BACKSLASH, 0x2B},  {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},            {SDL_SCANCODE_X, 0x2D},          {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},            {SDL_SCANCODE_B, 0x30},          {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},            {SDL_SCANCODE_COMMA, 0x33},      {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},        {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
}};
static_assert(positions.back().scan != 0, "positions has an empty row: its size is larger than its list");

bool isKeypadCursorKey(SDL_Keycode key) {
    for (const auto& k : cursorKeys)
        if (k.keypad == key) return true;
    return false;
}

}  // namespace

KeyDownMapping mapKeyDown(int32_t sdlKey, int32_t sdlScancode, uint16_t mod) {
    const SDL_Keycode key = sdlKey;
    for (size_t f = 0; f < functionKeys.size(); ++f)
        if (functionKeys[f] == key) return {functionKeyCode(f, shiftHeld(mod), ctrlHeld(mod), altHeld(mod)), true};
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
        if (const int32_t code = altKeyCodeAt(pcScanCodeOf(sdlScancode)); code != 0) return {extendedKey(code), true};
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
    // Ctrl+Z, Ctrl+Y, Ctrl+R and Ctrl+C give their control codes, by the
    // letter the layout puts on the key.
    if (ctrlHeld(mod) && (mod & KMOD_RALT) == 0) {
        if (sdlKey == SDLK_z) return {ctrlZ, true};
        if (sdlKey == SDLK_y) return {ctrlY, true};
        if (sdlKey == SDLK_r) return {ctrlR, true};
        if (sdlKey == SDLK_c) return {ctrlC, true};
        return {0, true};
    }
    return {};
}

int32_t pcScanCodeOf(int32_t sdlScancode) {
    for (const auto& p : positions)
        if (p.sdl == sdlScancode) return p.scan;
    return 0;
}

int32_t germanKeyAt(int32_t sdlScancode, uint16_t mod) {
    const int32_t scan = pcScanCodeOf(sdlScancode);
    if (scan == 0) return 0;
    return germanKeyAtScanCode(scan, shiftHeld(mod), (mod & KMOD_CAPS) != 0, (mod & KMOD_RALT) != 0);
}

}  // namespace platform
