#include "platform/win32_keys.h"

#include <windows.h>

#include <array>

namespace platform {

namespace {

// F1..F12, in the order of functionKeyCodes.
constexpr std::array<uint32_t, functionKeyCount> functionKeys = {
    VK_F1, VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9, VK_F10, VK_F11, VK_F12,
};

// Cursor and editing keys. The keypad gives these virtual keys itself
// while NumLock and Shift agree, and VK_NUMPADn, which types, otherwise.
// Shift leaves the code plain; the editors ask for Shift separately.
struct CursorKey {
    uint32_t key;
    int32_t plain, ctrl, alt;
};
constexpr std::array<CursorKey, 10> cursorKeys = {{
    {VK_HOME, 71, 119, 151},  {VK_UP, 72, 141, 152},   {VK_PRIOR, 73, 132, 153}, {VK_LEFT, 75, 115, 155},
    {VK_RIGHT, 77, 116, 157}, {VK_END, 79, 117, 159},  {VK_DOWN, 80, 145, 160},  {VK_NEXT, 81, 118, 161},
    {VK_INSERT, 82, 146, 162}, {VK_DELETE, 83, 147, 163},
}};

constexpr uint32_t extendedFlag = 1U << 24;

}  // namespace

int32_t typingScanCode(uint32_t keyData) {
    if ((keyData & extendedFlag) != 0) return 0;
    return static_cast<int32_t>((keyData >> 16) & 0xFF);
}

Win32KeyDownMapping mapWin32KeyDown(uint32_t key, uint32_t keyData, const Win32Modifiers& mods) {
    // Alt means the left Alt key only: the right one is AltGr on most
    // layouts and types characters. The left Ctrl that Windows sends with
    // AltGr is no Ctrl of the user's.
    const bool alt = mods.leftAlt;
    const bool altGr = mods.rightAlt;
    const bool ctrl = mods.rightCtrl || (mods.leftCtrl && !altGr);
    for (size_t f = 0; f < functionKeys.size(); ++f)
        if (functionKeys[f] == key) return {functionKeyCode(f, mods.shift, ctrl, alt), true};
    for (const auto& c : cursorKeys) {
        if (c.key != key) continue;
        const int32_t e = alt ? c.alt : ctrl ? c.ctrl : c.plain;
        return {extendedKey(e), true};
    }
    if (alt) {
        if (const int32_t code = altKeyCodeAt(typingScanCode(keyData)); code != 0) return {extendedKey(code), true};
    }
    switch (key) {
        case VK_RETURN: return {13, true};
        case VK_BACK: return {8, true};
        case VK_ESCAPE: return {27, true};
        case VK_TAB: return {mods.shift ? extendedKey(15) : 9, true};
        default: break;
    }
    // Ctrl with a typing key types nothing (WM_CHAR brings control codes);
    // AltGr combinations keep their characters. Ctrl+Z, Ctrl+Y, Ctrl+R and
    // Ctrl+C give their control codes, by the letter the layout puts on the
    // key.
    if (ctrl && !altGr) {
        switch (key) {
            case 'Z': return {ctrlZ, true};
            case 'Y': return {ctrlY, true};
            case 'R': return {ctrlR, true};
            case 'C': return {ctrlC, true};
            default: return {0, true};
        }
    }
    return {};
}

std::optional<KeyPress> Win32KeyReader::keyDown(uint32_t key, uint32_t keyData, const Win32Modifiers& mods) {
    const Win32KeyDownMapping m = mapWin32KeyDown(key, keyData, mods);
    shift = mods.shift;
    // Keys outside the typing block (Shift among them) leave a dead key's
    // composing as it is.
    const int32_t position = germanKeyAtScanCode(typingScanCode(keyData), mods.shift, mods.capsLock, mods.rightAlt);
    if (position != 0) {
        german = deadPending ? notAPianoKey : position;
        deadPending = false;
    } else {
        german = 0;
    }
    dropChars = m.dropText;
    highSurrogate = 0;
    if (m.code == 0) return std::nullopt;
    return KeyPress{m.code, shift};
}

std::optional<KeyPress> Win32KeyReader::character(char16_t unit) {
    if (dropChars) return std::nullopt;
    char32_t c = unit;
    if (unit >= 0xD800 && unit < 0xDC00) {
        highSurrogate = unit;
        return std::nullopt;
    }
    if (unit >= 0xDC00 && unit < 0xE000) {
        if (highSurrogate == 0) return std::nullopt;  // half a character
        c = 0x10000 + ((static_cast<char32_t>(highSurrogate) - 0xD800) << 10) + (unit - 0xDC00);
    }
    highSurrogate = 0;
    // Control codes come from keys that gave their own code already.
    if (c < 32 || c == 127) return std::nullopt;
    const int32_t code = cp437FromUnicode(c);
    // The position belongs to the first character its key typed.
    const KeyPress press{code != 0 ? code : unshownLetterKey, shift, german};
    german = 0;
    return press;
}

}  // namespace platform
