#pragma once
// SDL key events -> KeyCodes, as pure functions: a key-down gives an
// extended code (function, cursor and editing keys, Alt combinations) or
// nothing, in which case the text event that follows gives the character.
#include <cstdint>

#include "platform/key_tables.h"

namespace platform {

struct KeyDownMapping {
    int32_t code = 0;       // KeyCode, or 0 when the text event gives the key
    bool dropText = false;  // the text event that follows this key is not a key of its own
};

// sdlKey: SDL_Keycode, sdlScancode: SDL_Scancode, sdlMod: SDL_Keymod bits.
KeyDownMapping mapKeyDown(int32_t sdlKey, int32_t sdlScancode, uint16_t sdlMod);
// KeyPress::pianoPosition of a key: what a German keyboard types at the
// position `sdlScancode` with the modifiers `sdlMod`, as a KeyCode;
// notAPianoKey for Shift, AltGr, upper-case letters and the dead keys; 0
// for keys outside the typing block.
int32_t pianoPositionAt(int32_t sdlScancode, uint16_t sdlMod);
// The PC scan code of the typing key at `sdlScancode`; 0 for other keys.
int32_t pcScanCodeOf(int32_t sdlScancode);

}  // namespace platform
