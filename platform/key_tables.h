#pragma once
// What every platform's keyboard shares, free of any toolkit: the codes of
// keys that type no character, the typing block by position (PC scan codes,
// set 1, which every desktop can be mapped to), and typed text as code page
// 437 key codes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform {

constexpr int32_t extendedKey(int32_t e) { return 255 + 256 * e; }
constexpr int32_t closeRequestKey = extendedKey(107);
// ASCII control codes of Ctrl+Z and Ctrl+Y (undo, redo), Ctrl+R (export)
// and Ctrl+C (stop the export).
constexpr int32_t ctrlZ = 26;
constexpr int32_t ctrlY = 25;
constexpr int32_t ctrlR = 18;
constexpr int32_t ctrlC = 3;
// F1..F12 as the PC gives them: an extended code plain, with Shift, with
// Ctrl and with Alt (Alt counts over Ctrl, Ctrl over Shift).
struct FunctionKeyCodes {
    int32_t plain, shift, ctrl, alt;
};
constexpr int32_t functionKeyCount = 12;
constexpr std::array<FunctionKeyCodes, functionKeyCount> functionKeyCodes = {{
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},   {62, 87, 97, 107},
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110},  {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
}};
// The key code of F`n` (1..12), plain and with each modifier.
constexpr int32_t fKey(int32_t n) { return extendedKey(functionKeyCodes[n - 1].plain); }
constexpr int32_t shiftFKey(int32_t n) { return extendedKey(functionKeyCodes[n - 1].shift); }
constexpr int32_t ctrlFKey(int32_t n) { return extendedKey(functionKeyCodes[n - 1].ctrl); }
constexpr int32_t altFKey(int32_t n) { return extendedKey(functionKeyCodes[n - 1].alt); }
// The key code of the function key at `index` (0 for F1) with the
// modifiers held.
constexpr int32_t functionKeyCode(size_t index, bool shift, bool ctrl, bool alt) {
    const int32_t n = static_cast<int32_t>(index) + 1;
    return alt ? altFKey(n) : ctrl ? ctrlFKey(n) : shift ? shiftFKey(n) : fKey(n);
}
static_assert(fKey(1) == extendedKey(59) && altFKey(12) == extendedKey(140));

// A typed letter that code page 437 has no character for: a key of its own,
// so a text field can say it was refused instead of losing it silently.
constexpr int32_t unshownLetterKey = extendedKey(200);

// PC scan codes (set 1, without the E0 prefix) of the typing block's keys
// named by what a US keyboard types there; 0 is no key.
namespace scanCode {
constexpr int32_t escape = 0x01, digit1 = 0x02, digit0 = 0x0B, minus = 0x0C, equals = 0x0D, backspace = 0x0E,
                  tab = 0x0F, q = 0x10, y = 0x15, p = 0x19, leftBracket = 0x1A, rightBracket = 0x1B, enter = 0x1C,
                  a = 0x1E, l = 0x26, semicolon = 0x27, apostrophe = 0x28, grave = 0x29, backslash = 0x2B, z = 0x2C,
                  m = 0x32, comma = 0x33, period = 0x34, slash = 0x35, space = 0x39, isoBackslash = 0x56;
}  // namespace scanCode

// The extended code that Alt with the key at `scan` gives: the PC's code for
// that position, whatever the layout puts on the key; 0 when there is none.
int32_t altKeyCodeAt(int32_t scan);
// KeyPress::germanKey of the key at `scan`: what a German keyboard types
// there, as a KeyCode; notAPianoKey with Shift, AltGr, an upper-case letter
// and for the dead keys; 0 for keys outside the typing block.
int32_t germanKeyAtScanCode(int32_t scan, bool shift, bool capsLock, bool altGr);

// Code page 437 code of a typed character (32..126, 128..255), 0 when there is none.
int32_t cp437FromUnicode(char32_t c);
// The KeyCodes of a UTF-8 text event; characters without a code are left out.
std::vector<int32_t> keyCodesFromText(std::string_view utf8);

}  // namespace platform
