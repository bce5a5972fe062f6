#pragma once
// SDL key events -> KeyCodes, as pure functions: a key-down gives an
// extended code (function, cursor and editing keys, Alt combinations) or
// nothing, in which case the text event that follows gives the character.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform {

constexpr int32_t extendedKey(int32_t e) { return 255 + 256 * e; }
constexpr int32_t closeRequestKey = extendedKey(107);
// ASCII control codes of Ctrl+Z and Ctrl+Y.
constexpr int32_t ctrlZ = 26;
constexpr int32_t ctrlY = 25;
// A typed letter that code page 437 has no character for: a key of its own,
// so a text field can say it was refused instead of losing it silently.
constexpr int32_t unshownLetterKey = extendedKey(200);

struct KeyDownMapping {
    int32_t code = 0;       // KeyCode, or 0 when the text event gives the key
    bool dropText = false;  // the text event that follows this key is not a key of its own
};

// sdlKey: SDL_Keycode, sdlScancode: SDL_Scancode, sdlMod: SDL_Keymod bits.
KeyDownMapping mapKeyDown(int32_t sdlKey, int32_t sdlScancode, uint16_t sdlMod);
// KeyPress::germanKey of a key: what a German keyboard types at the
// position `sdlScancode` with the modifiers `sdlMod`, as a KeyCode;
// notAPianoKey for Shift, AltGr, upper-case letters and the dead keys; 0
// for keys outside the typing block.
int32_t germanKeyAt(int32_t sdlScancode, uint16_t sdlMod);
// Code page 437 code of a typed character (32..126, 128..255), 0 when there is none.
int32_t cp437FromUnicode(char32_t c);
// The KeyCodes of a UTF-8 text event; characters without a code are left out.
std::vector<int32_t> keyCodesFromText(std::string_view utf8);

}  // namespace platform
