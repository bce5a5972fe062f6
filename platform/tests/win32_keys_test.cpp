#include "platform/win32_keys.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

using platform::extendedKey;
using platform::KeyPress;
using platform::notAPianoKey;
using platform::Win32Modifiers;

// A key message's lParam: repeat count 1, the scan code, the E0 flag.
constexpr uint32_t keyData(int32_t scan, bool extended = false) {
    return 1U | static_cast<uint32_t>(scan) << 16 | (extended ? 1U << 24 : 0U);
}

Win32Modifiers mods(const std::string& held) {
    Win32Modifiers m;
    m.shift = held.find('S') != std::string::npos;
    m.leftCtrl = held.find('C') != std::string::npos;
    m.rightCtrl = held.find('R') != std::string::npos;
    m.leftAlt = held.find('A') != std::string::npos;
    // AltGr: Windows reports it as right Alt with a left Ctrl of its own.
    if (held.find('G') != std::string::npos) m.rightAlt = m.leftCtrl = true;
    m.capsLock = held.find('L') != std::string::npos;
    return m;
}

struct KeyCase {
    const char* name;
    uint32_t virtualKey;
    int32_t scan;
    bool extended;
    const char* held;  // S Shift, C left Ctrl, R right Ctrl, A left Alt, G AltGr, L Caps Lock
    int32_t code;      // 0: no code of its own, WM_CHAR decides
    bool dropText;
};

const KeyCase keyCases[] = {
    // Function keys plain, with Shift, Ctrl and Alt.
    {"F1", VK_F1, 0x3B, false, "", 15359, true},
    {"F5", VK_F5, 0x3F, false, "", 16383, true},
    {"F8", VK_F8, 0x42, false, "", 17151, true},
    {"F10", VK_F10, 0x44, false, "", extendedKey(68), true},
    {"F11", VK_F11, 0x57, false, "", extendedKey(133), true},
    {"F12", VK_F12, 0x58, false, "", extendedKey(134), true},
    {"ShiftF5", VK_F5, 0x3F, false, "S", 22783, true},
    {"CtrlF5", VK_F5, 0x3F, false, "C", 25343, true},
    {"RightCtrlF6", VK_F6, 0x40, false, "R", 25599, true},
    {"AltF5", VK_F5, 0x3F, false, "A", extendedKey(108), true},
    {"AltF4IsTheCloseRequestsKey", VK_F4, 0x3E, false, "A", platform::closeRequestKey, true},
    {"ShiftF12", VK_F12, 0x58, false, "S", extendedKey(136), true},
    // AltGr is never Alt, and its left Ctrl is no Ctrl: F1 stays plain.
    {"AltGrF1", VK_F1, 0x3B, false, "G", 15359, true},
    {"AltGrLeft", VK_LEFT, 0x4B, true, "G", 19455, true},
    // Cursor block and the keypad's cursor keys alike.
    {"Home", VK_HOME, 0x47, true, "", 18431, true},
    {"Up", VK_UP, 0x48, true, "", 18687, true},
    {"PgUp", VK_PRIOR, 0x49, true, "", 18943, true},
    {"Left", VK_LEFT, 0x4B, true, "", 19455, true},
    {"Right", VK_RIGHT, 0x4D, true, "", 19967, true},
    {"End", VK_END, 0x4F, true, "", 20479, true},
    {"Down", VK_DOWN, 0x50, true, "", 20735, true},
    {"PgDn", VK_NEXT, 0x51, true, "", 20991, true},
    {"Ins", VK_INSERT, 0x52, true, "", 21247, true},
    {"Del", VK_DELETE, 0x53, true, "", 21503, true},
    {"ShiftDownStaysPlain", VK_DOWN, 0x50, true, "S", 20735, true},
    {"CtrlLeft", VK_LEFT, 0x4B, true, "C", extendedKey(115), true},
    {"CtrlRight", VK_RIGHT, 0x4D, true, "C", extendedKey(116), true},
    {"CtrlHome", VK_HOME, 0x47, true, "C", extendedKey(119), true},
    {"AltUp", VK_UP, 0x48, true, "A", extendedKey(152), true},
    {"KeypadHomeWithoutNumLock", VK_HOME, 0x47, false, "", 18431, true},
    {"KeypadDelWithoutNumLock", VK_DELETE, 0x53, false, "", 21503, true},
    {"KeypadDigitTypes", VK_NUMPAD7, 0x47, false, "", 0, false},
    // Keys without characters of their own.
    {"Enter", VK_RETURN, 0x1C, false, "", 13, true},
    {"KeypadEnter", VK_RETURN, 0x1C, true, "", 13, true},
    {"Backspace", VK_BACK, 0x0E, false, "", 8, true},
    {"Esc", VK_ESCAPE, 0x01, false, "", 27, true},
    {"Tab", VK_TAB, 0x0F, false, "", 9, true},
    {"ShiftTab", VK_TAB, 0x0F, false, "S", extendedKey(15), true},
    // Typing keys wait for their characters.
    {"Letter", 'Q', 0x10, false, "", 0, false},
    {"ShiftLetter", 'Q', 0x10, false, "S", 0, false},
    {"Space", VK_SPACE, 0x39, false, "", 0, false},
    {"GermanUmlaut", VK_OEM_3, 0x27, false, "", 0, false},
    // Alt with a typing key: the PC code of the key's position.
    {"AltQ", 'Q', 0x10, false, "A", extendedKey(16), true},
    {"AltZOnGermanLayout", 'Y', 0x2C, false, "A", extendedKey(44), true},
    {"AltM", 'M', 0x32, false, "A", extendedKey(50), true},
    {"Alt1", '1', 0x02, false, "A", extendedKey(120), true},
    {"Alt0", '0', 0x0B, false, "A", extendedKey(129), true},
    {"AltEnter", VK_RETURN, 0x1C, false, "A", extendedKey(28), true},
    {"AltKeypadEnter", VK_RETURN, 0x1C, true, "A", 13, true},
    // AltGr types.
    {"AltGrQ", 'Q', 0x10, false, "G", 0, false},
    {"AltGr7", '7', 0x08, false, "G", 0, false},
    // Ctrl with a typing key types nothing; Ctrl+Z and Ctrl+Y by their letter.
    {"Ctrl1", '1', 0x02, false, "C", 0, true},
    {"CtrlA", 'A', 0x1E, false, "C", 0, true},
    {"CtrlZ", 'Z', 0x2C, false, "C", platform::ctrlZ, true},
    {"CtrlY", 'Y', 0x15, false, "C", platform::ctrlY, true},
    {"CtrlR", 'R', 0x13, false, "C", platform::ctrlR, true},
    {"CtrlShiftR", 'R', 0x13, false, "CS", platform::ctrlR, true},
    {"CtrlC", 'C', 0x2E, false, "C", platform::ctrlC, true},
    {"CtrlZOnGermanLayout", 'Z', 0x15, false, "R", platform::ctrlZ, true},
    // Modifier keys alone give nothing.
    {"ShiftAlone", VK_SHIFT, 0x2A, false, "S", 0, false},
    {"AltAlone", VK_MENU, 0x38, false, "A", 0, false},
    {"CapsLock", VK_CAPITAL, 0x3A, false, "L", 0, false},
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class Win32KeyDown : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Win32KeyDown, GivesItsKeyCode) {
    const KeyCase& c = GetParam();
    const auto m = platform::mapWin32KeyDown(c.virtualKey, keyData(c.scan, c.extended), mods(c.held));
    EXPECT_EQ(m.code, c.code);
    EXPECT_EQ(m.dropText, c.dropText);
}

INSTANTIATE_TEST_SUITE_P(Table, Win32KeyDown, ::testing::ValuesIn(keyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Win32ScanCode, ExtendedKeysLieOutsideTheTypingBlock) {
    EXPECT_EQ(platform::typingScanCode(keyData(0x2C)), 0x2C);
    EXPECT_EQ(platform::typingScanCode(keyData(0x35, true)), 0);  // keypad slash, where '-' lies on a German keyboard
    EXPECT_EQ(platform::typingScanCode(keyData(0x1C, true)), 0);
}

// Messages in the order the window gets them: the key-down, then the
// characters TranslateMessage made of it.
class Win32Typing : public ::testing::Test {
protected:
    std::optional<KeyPress> press(uint32_t virtualKey, int32_t scan, const std::string& held = "") {
        return reader.keyDown(virtualKey, keyData(scan), mods(held));
    }
    // A key and the one character it types.
    KeyPress type(uint32_t virtualKey, int32_t scan, char16_t c, const std::string& held = "") {
        EXPECT_FALSE(press(virtualKey, scan, held).has_value());
        const auto key = reader.character(c);
        EXPECT_TRUE(key.has_value());
        return key.value_or(KeyPress{});
    }
    static void expectKey(const KeyPress& key, int32_t code, bool shift, int32_t german) {
        EXPECT_EQ(key.code, code);
        EXPECT_EQ(key.shift, shift);
        EXPECT_EQ(key.pianoPosition, german);
    }
    platform::Win32KeyReader reader;
};

TEST_F(Win32Typing, TheCharacterCarriesThePositionOfItsKey) {
    expectKey(type('Q', 0x10, u'q'), 'q', false, 'q');
    // The key left of x: y on a German keyboard, z on an American one; the
    // note is the same.
    expectKey(type('Y', 0x2C, u'y'), 'y', false, 'y');
    expectKey(type('Z', 0x2C, u'z'), 'z', false, 'y');
    expectKey(type(VK_OEM_7, 0x28, u'ä'), 132, false, 132);
    expectKey(type('Q', 0x10, u'Q', "S"), 'Q', true, notAPianoKey);
    expectKey(type('Q', 0x10, u'Q', "L"), 'Q', false, notAPianoKey);
    // AltGr+E on a German keyboard: a character code page 437 lacks.
    expectKey(type('E', 0x12, u'€', "G"), platform::unshownLetterKey, false, notAPianoKey);
    // The keypad is outside the typing block: the character decides.
    expectKey(type(VK_NUMPAD2, 0x50, u'2'), '2', false, 0);
}

TEST_F(Win32Typing, KeysWithCodesOfTheirOwnDropTheirCharacters) {
    const auto enter = press(VK_RETURN, 0x1C);
    ASSERT_TRUE(enter.has_value());
    EXPECT_EQ(enter->code, 13);
    EXPECT_FALSE(reader.character(u'\r').has_value());
    EXPECT_FALSE(press('A', 0x1E, "C").has_value());
    EXPECT_FALSE(reader.character(u'\x01').has_value());
    // A layout that sends the digit with Ctrl.
    EXPECT_FALSE(press('1', 0x02, "C").has_value());
    EXPECT_FALSE(reader.character(u'1').has_value());
    const auto shiftDown = press(VK_DOWN, 0x50, "S");
    ASSERT_TRUE(shiftDown.has_value());
    expectKey(*shiftDown, 20735, true, 0);
    // The next key types again.
    expectKey(type('D', 0x20, u'd'), 'd', false, 'd');
}

TEST_F(Win32Typing, ACharacterComposedAfterADeadKeyIsNoNote) {
    EXPECT_FALSE(press(VK_OEM_5, 0x29).has_value());  // ^ on a German keyboard
    reader.deadCharacter();
    expectKey(type('E', 0x12, u'ê'), 136, false, notAPianoKey);
    expectKey(type('X', 0x2D, u'x'), 'x', false, 'x');
    // Shift on the way to the capital keeps the composing.
    EXPECT_FALSE(press(VK_OEM_6, 0x0D).has_value());  // ´
    reader.deadCharacter();
    EXPECT_FALSE(press(VK_SHIFT, 0x2A, "S").has_value());
    expectKey(type('E', 0x12, u'É', "S"), 144, true, notAPianoKey);
    // Forgotten after the file dialog.
    reader.deadCharacter();
    reader.reset();
    expectKey(type('E', 0x12, u'e'), 'e', false, 'e');
}

TEST_F(Win32Typing, CharactersBeyondTheBmpAndSecondCharactersOfAKey) {
    EXPECT_FALSE(press(VK_OEM_5, 0x29).has_value());
    EXPECT_FALSE(reader.character(0xD83D).has_value());
    const auto emoji = reader.character(0xDE00);
    ASSERT_TRUE(emoji.has_value());
    EXPECT_EQ(emoji->code, platform::unshownLetterKey);
    EXPECT_FALSE(reader.character(0xDE00).has_value());  // a low half alone is nothing
    // A dead key followed by a key it does not compose with types both; only
    // the first character belongs to the position.
    EXPECT_FALSE(press(VK_OEM_5, 0x29).has_value());
    reader.deadCharacter();
    EXPECT_FALSE(press('Q', 0x10).has_value());
    const auto first = reader.character(u'^');
    const auto second = reader.character(u'q');
    ASSERT_TRUE(first.has_value() && second.has_value());
    expectKey(*first, '^', false, notAPianoKey);
    expectKey(*second, 'q', false, 0);
}

}  // namespace
