#pragma once
// Windows keyboard messages -> KeyCodes, without a window: a key-down
// (WM_KEYDOWN or WM_SYSKEYDOWN) gives an extended code (function, cursor and
// editing keys, Alt combinations) or nothing, in which case the WM_CHAR
// messages that TranslateMessage makes of it give the character. The same
// codes as on every other platform; the note keys go by the scan code.
#include <cstdint>
#include <optional>

#include "platform/key_tables.h"
#include "platform/platform.h"

namespace platform {

// The modifier keys as GetKeyState saw them when the key message was made.
struct Win32Modifiers {
    bool shift = false;
    bool leftCtrl = false;
    bool rightCtrl = false;
    bool leftAlt = false;
    bool rightAlt = false;  // AltGr on most layouts; Windows adds a left Ctrl to it
    bool capsLock = false;
};

struct Win32KeyDownMapping {
    int32_t code = 0;       // KeyCode, or 0 when WM_CHAR gives the key
    bool dropText = false;  // the characters this key makes are no keys of their own
};

// virtualKey: the message's wParam; keyData: its lParam (scan code in bits
// 16-23, the extended-key flag in bit 24).
Win32KeyDownMapping mapWin32KeyDown(uint32_t virtualKey, uint32_t keyData, const Win32Modifiers& mods);
// The PC scan code of a key message's lParam when the key lies in the
// typing block's range; 0 for keys with the E0 prefix (cursor block,
// keypad Enter and slash, right Ctrl and Alt).
int32_t typingScanCode(uint32_t keyData);

// Pairs key-downs with the characters that follow them, as they arrive:
// the drop rule, the position of the key that typed a character, and dead
// keys, whose composed character is no note.
class Win32KeyReader {
public:
    std::optional<KeyPress> keyDown(uint32_t virtualKey, uint32_t keyData, const Win32Modifiers& mods);
    // One UTF-16 unit of WM_CHAR; a character beyond the BMP comes as two.
    std::optional<KeyPress> character(char16_t unit);
    // WM_DEADCHAR: the key typed nothing yet; the next one composes.
    void deadCharacter() { deadPending = true; }
    // Forgets what was half typed (after the file dialog).
    void reset() { *this = Win32KeyReader(); }

private:
    bool dropChars = false;
    bool shift = false;
    int32_t piano = 0;  // pianoPosition of the last key-down, for its character
    bool deadPending = false;
    char16_t highSurrogate = 0;
};

}  // namespace platform
