#include "platform/key_mapping.h"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using platform::extendedKey;
using platform::mapKeyDown;

struct KeyCase {
    const char* name;
    SDL_Keycode key;
    SDL_Scancode scancode;
    uint16_t mod;
    int32_t code;  // 0: no code of its own, the text decides
    bool dropText;
};

constexpr uint16_t shift = KMOD_LSHIFT;
constexpr uint16_t ctrl = KMOD_LCTRL;
constexpr uint16_t alt = KMOD_LALT;
constexpr uint16_t altGr = KMOD_RALT;
constexpr uint16_t numLock = KMOD_NUM;
constexpr SDL_Scancode none = SDL_SCANCODE_UNKNOWN;

const KeyCase keyCases[] = {
    // The key codes the editors test.
    {"F1", SDLK_F1, SDL_SCANCODE_F1, 0, 15359, true},
    {"F2", SDLK_F2, SDL_SCANCODE_F2, 0, 15615, true},
    {"F3", SDLK_F3, SDL_SCANCODE_F3, 0, 15871, true},
    {"F4", SDLK_F4, SDL_SCANCODE_F4, 0, 16127, true},
    {"F5", SDLK_F5, SDL_SCANCODE_F5, 0, 16383, true},
    {"F6", SDLK_F6, SDL_SCANCODE_F6, 0, 16639, true},
    {"F7", SDLK_F7, SDL_SCANCODE_F7, 0, 16895, true},
    {"F8", SDLK_F8, SDL_SCANCODE_F8, 0, 17151, true},
    {"Home", SDLK_HOME, SDL_SCANCODE_HOME, 0, 18431, true},
    {"Up", SDLK_UP, SDL_SCANCODE_UP, 0, 18687, true},
    {"PgUp", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, 0, 18943, true},
    {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, 0, 19455, true},
    {"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, 19967, true},
    {"End", SDLK_END, SDL_SCANCODE_END, 0, 20479, true},
    {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, 0, 20735, true},
    {"PgDn", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 0, 20991, true},
    {"Ins", SDLK_INSERT, SDL_SCANCODE_INSERT, 0, 21247, true},
    {"Del", SDLK_DELETE, SDL_SCANCODE_DELETE, 0, 21503, true},
    {"ShiftF1", SDLK_F1, SDL_SCANCODE_F1, shift, 21759, true},
    {"ShiftF2", SDLK_F2, SDL_SCANCODE_F2, shift, 22015, true},
    {"ShiftF5", SDLK_F5, SDL_SCANCODE_F5, shift, 22783, true},
    {"ShiftF6", SDLK_F6, SDL_SCANCODE_F6, KMOD_RSHIFT, 23039, true},
    {"ShiftF7", SDLK_F7, SDL_SCANCODE_F7, shift, 23295, true},
    {"ShiftF8", SDLK_F8, SDL_SCANCODE_F8, shift, 23551, true},
    {"CtrlF2", SDLK_F2, SDL_SCANCODE_F2, ctrl, 24575, true},
    {"CtrlF3", SDLK_F3, SDL_SCANCODE_F3, ctrl, 24831, true},
    {"CtrlF5", SDLK_F5, SDL_SCANCODE_F5, ctrl, 25343, true},
    {"CtrlF6", SDLK_F6, SDL_SCANCODE_F6, KMOD_RCTRL, 25599, true},
    {"CtrlF7", SDLK_F7, SDL_SCANCODE_F7, ctrl, 25855, true},
    {"CtrlF8", SDLK_F8, SDL_SCANCODE_F8, ctrl, 26111, true},
    {"CtrlLeft", SDLK_LEFT, SDL_SCANCODE_LEFT, ctrl, 29695, true},
    {"CtrlRight", SDLK_RIGHT, SDL_SCANCODE_RIGHT, ctrl, 29951, true},
    // Undo and redo: the control codes, by the letter on the key (a German
    // layout has Z where a US one has Y).
    {"CtrlZ", SDLK_z, SDL_SCANCODE_Y, ctrl, 26, true},
    {"CtrlShiftZ", SDLK_z, SDL_SCANCODE_Y, ctrl | shift, 26, true},
    {"CtrlY", SDLK_y, SDL_SCANCODE_Z, ctrl, 25, true},
    // The export and stopping it.
    {"CtrlR", SDLK_r, SDL_SCANCODE_R, ctrl, 18, true},
    {"CtrlShiftR", SDLK_r, SDL_SCANCODE_R, ctrl | shift, 18, true},
    {"CtrlC", SDLK_c, SDL_SCANCODE_C, ctrl, 3, true},
    {"CtrlOtherLetterTypesNothing", SDLK_x, SDL_SCANCODE_X, ctrl, 0, true},
    // The rest of the function keys.
    {"F9", SDLK_F9, SDL_SCANCODE_F9, 0, extendedKey(67), true},
    {"F10", SDLK_F10, SDL_SCANCODE_F10, 0, extendedKey(68), true},
    {"ShiftF10", SDLK_F10, SDL_SCANCODE_F10, shift, extendedKey(93), true},
    {"CtrlF1", SDLK_F1, SDL_SCANCODE_F1, ctrl, extendedKey(94), true},
    {"CtrlF10", SDLK_F10, SDL_SCANCODE_F10, ctrl, extendedKey(103), true},
    {"AltF1", SDLK_F1, SDL_SCANCODE_F1, alt, extendedKey(104), true},
    {"AltF10", SDLK_F10, SDL_SCANCODE_F10, alt, extendedKey(113), true},
    {"AltBeatsCtrlAndShift", SDLK_F3, SDL_SCANCODE_F3, alt | ctrl | shift, extendedKey(106), true},
    {"CtrlBeatsShift", SDLK_F3, SDL_SCANCODE_F3, ctrl | shift, extendedKey(96), true},
    // Shift with a cursor key gives the plain code; NumLock changes nothing.
    {"ShiftUp", SDLK_UP, SDL_SCANCODE_UP, shift, 18687, true},
    {"ShiftDown", SDLK_DOWN, SDL_SCANCODE_DOWN, KMOD_RSHIFT, 20735, true},
    {"ShiftPgDn", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, shift, 20991, true},
    {"DownWithNumLock", SDLK_DOWN, SDL_SCANCODE_DOWN, numLock, 20735, true},
    // Keypad with NumLock off moves like the cursor keys...
    {"KeypadHome", SDLK_KP_7, SDL_SCANCODE_KP_7, 0, 18431, true},
    {"KeypadUp", SDLK_KP_8, SDL_SCANCODE_KP_8, 0, 18687, true},
    {"KeypadPgUp", SDLK_KP_9, SDL_SCANCODE_KP_9, 0, 18943, true},
    {"KeypadLeft", SDLK_KP_4, SDL_SCANCODE_KP_4, 0, 19455, true},
    {"KeypadRight", SDLK_KP_6, SDL_SCANCODE_KP_6, 0, 19967, true},
    {"KeypadEnd", SDLK_KP_1, SDL_SCANCODE_KP_1, 0, 20479, true},
    {"KeypadDown", SDLK_KP_2, SDL_SCANCODE_KP_2, 0, 20735, true},
    {"KeypadPgDn", SDLK_KP_3, SDL_SCANCODE_KP_3, 0, 20991, true},
    {"KeypadIns", SDLK_KP_0, SDL_SCANCODE_KP_0, 0, 21247, true},
    {"KeypadDel", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, 0, 21503, true},
    {"KeypadCtrlLeft", SDLK_KP_4, SDL_SCANCODE_KP_4, ctrl, 29695, true},
    // ...and with NumLock on it types digits (so does Shift without NumLock).
    {"KeypadDigit", SDLK_KP_2, SDL_SCANCODE_KP_2, numLock, 0, false},
    {"ShiftKeypadDigit", SDLK_KP_2, SDL_SCANCODE_KP_2, shift, 0, false},
    {"ShiftKeypadNumLockMoves", SDLK_KP_2, SDL_SCANCODE_KP_2, shift | numLock, 20735, true},
    {"KeypadEnter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, numLock, 13, true},
    // Keys without text of their own.
    {"Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, 0, 13, true},
    {"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, 8, true},
    {"Esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, 27, true},
    {"Tab", SDLK_TAB, SDL_SCANCODE_TAB, 0, 9, true},
    {"ShiftTab", SDLK_TAB, SDL_SCANCODE_TAB, shift, extendedKey(15), true},
    // Typing keys wait for their text.
    {"Letter", SDLK_q, SDL_SCANCODE_Q, 0, 0, false},
    {"ShiftLetter", SDLK_q, SDL_SCANCODE_Q, shift, 0, false},
    {"Space", SDLK_SPACE, SDL_SCANCODE_SPACE, 0, 0, false},
    {"GermanUmlaut", static_cast<SDL_Keycode>(0xF6), SDL_SCANCODE_SEMICOLON, 0, 0, false},
    // Alt with a typing key: the PC code of the key's position, text dropped.
    {"AltQ", SDLK_q, SDL_SCANCODE_Q, alt, extendedKey(16), true},
    {"AltZOnGermanLayout", SDLK_y, SDL_SCANCODE_Z, alt, extendedKey(44), true},
    {"AltM", SDLK_m, SDL_SCANCODE_M, alt, extendedKey(50), true},
    {"Alt1", SDLK_1, SDL_SCANCODE_1, alt, extendedKey(120), true},
    {"Alt0", SDLK_0, SDL_SCANCODE_0, alt, extendedKey(129), true},
    // AltGr (right Alt) is never Alt: it types, and its function keys are plain.
    {"AltGrQ", SDLK_q, SDL_SCANCODE_Q, altGr, 0, false},
    {"AltGrF1", SDLK_F1, SDL_SCANCODE_F1, altGr, 15359, true},
    {"AltGrLeft", SDLK_LEFT, SDL_SCANCODE_LEFT, altGr, 19455, true},
    {"CtrlAltGrQ", SDLK_q, SDL_SCANCODE_Q, ctrl | altGr, 0, false},
    // Ctrl with a typing key types nothing, even where the layout sends text.
    {"Ctrl1", SDLK_1, SDL_SCANCODE_1, ctrl, 0, true},
    {"CtrlA", SDLK_a, SDL_SCANCODE_A, ctrl, 0, true},
    // Modifier keys alone give nothing.
    {"ShiftAlone", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, shift, 0, false},
    {"AltAlone", SDLK_LALT, SDL_SCANCODE_LALT, alt, 0, false},
    {"UnknownKey", SDLK_UNKNOWN, none, 0, 0, false},
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyDown : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDown, GivesItsKeyCode) {
    const KeyCase& c = GetParam();
    const auto m = mapKeyDown(c.key, c.scancode, c.mod);
    EXPECT_EQ(m.code, c.code);
    EXPECT_EQ(m.dropText, c.dropText);
}

INSTANTIATE_TEST_SUITE_P(Table, KeyDown, ::testing::ValuesIn(keyCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The note keys lie by position: what a German keyboard types on the key,
// whatever the layout in use puts there. Scancodes are named after the
// US keyboard's characters.
TEST(GermanKeyTest, EveryNoteKeyPositionGivesItsGermanCharacter) {
    struct Case {
        SDL_Scancode scancode;
        int32_t german;
    };
    const Case cases[] = {
        // Lower row: y s x d c v g b h n j m , l . ö -
        {SDL_SCANCODE_Z, 'y'}, {SDL_SCANCODE_S, 's'}, {SDL_SCANCODE_X, 'x'}, {SDL_SCANCODE_D, 'd'},
        {SDL_SCANCODE_C, 'c'}, {SDL_SCANCODE_V, 'v'}, {SDL_SCANCODE_G, 'g'}, {SDL_SCANCODE_B, 'b'},
        {SDL_SCANCODE_H, 'h'}, {SDL_SCANCODE_N, 'n'}, {SDL_SCANCODE_J, 'j'}, {SDL_SCANCODE_M, 'm'},
        {SDL_SCANCODE_COMMA, ','}, {SDL_SCANCODE_L, 'l'}, {SDL_SCANCODE_PERIOD, '.'},
        {SDL_SCANCODE_SEMICOLON, 148}, {SDL_SCANCODE_SLASH, '-'},
        // Upper row and the digit row's sharps: q 2 w 3 e r 5 t 6 z 7 u i 9 o 0 p
        {SDL_SCANCODE_Q, 'q'}, {SDL_SCANCODE_2, '2'}, {SDL_SCANCODE_W, 'w'}, {SDL_SCANCODE_3, '3'},
        {SDL_SCANCODE_E, 'e'}, {SDL_SCANCODE_R, 'r'}, {SDL_SCANCODE_5, '5'}, {SDL_SCANCODE_T, 't'},
        {SDL_SCANCODE_6, '6'}, {SDL_SCANCODE_Y, 'z'}, {SDL_SCANCODE_7, '7'}, {SDL_SCANCODE_U, 'u'},
        {SDL_SCANCODE_I, 'i'}, {SDL_SCANCODE_9, '9'}, {SDL_SCANCODE_O, 'o'}, {SDL_SCANCODE_0, '0'},
        {SDL_SCANCODE_P, 'p'},
        // Keys that are no note keys keep their own German character.
        {SDL_SCANCODE_MINUS, 225}, {SDL_SCANCODE_LEFTBRACKET, 129}, {SDL_SCANCODE_APOSTROPHE, 132},
        {SDL_SCANCODE_RIGHTBRACKET, '+'}, {SDL_SCANCODE_NONUSBACKSLASH, '<'}, {SDL_SCANCODE_BACKSLASH, '#'},
        {SDL_SCANCODE_EQUALS, platform::notAPianoKey}, {SDL_SCANCODE_GRAVE, platform::notAPianoKey},
        // Outside the typing block: not known, the text decides.
        {SDL_SCANCODE_KP_2, 0}, {SDL_SCANCODE_SPACE, 0}, {SDL_SCANCODE_F1, 0}, {SDL_SCANCODE_RETURN, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::pianoPositionAt(c.scancode, 0), c.german) << SDL_GetScancodeName(c.scancode);
}

// On a German keyboard these modifiers make the key type something that is
// no note key; the position must say the same, so nothing changes there.
TEST(GermanKeyTest, ModifiersThatChangeTheCharacterMakeItNoNote) {
    constexpr uint16_t caps = KMOD_CAPS;
    struct Case {
        const char* name;
        SDL_Scancode scancode;
        uint16_t mod;
        int32_t german;
    };
    const Case cases[] = {
        {"Shift+y", SDL_SCANCODE_Z, shift, platform::notAPianoKey},
        {"Caps Lock y", SDL_SCANCODE_Z, caps, platform::notAPianoKey},
        {"Caps Lock and Shift y", SDL_SCANCODE_Z, caps | shift, 'y'},
        {"Caps Lock ö", SDL_SCANCODE_SEMICOLON, caps, platform::notAPianoKey},
        {"Caps Lock 2", SDL_SCANCODE_2, caps, '2'},
        {"Caps Lock ,", SDL_SCANCODE_COMMA, caps, ','},
        {"Shift+2", SDL_SCANCODE_2, shift, platform::notAPianoKey},
        {"Shift+,", SDL_SCANCODE_COMMA, KMOD_RSHIFT, platform::notAPianoKey},
        {"AltGr+q", SDL_SCANCODE_Q, altGr, platform::notAPianoKey},
        {"AltGr+7", SDL_SCANCODE_7, altGr, platform::notAPianoKey},
        {"Num Lock y", SDL_SCANCODE_Z, numLock, 'y'},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::pianoPositionAt(c.scancode, c.mod), c.german) << c.name;
}

}  // namespace
