#include "platform/key_tables.h"
#include "platform/key_wait_budget.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(TypedText, MapsUnicodeToCodePage437) {
    const std::pair<char32_t, int32_t> cases[] = {
        {U'a', 97},   {U'A', 65},   {U' ', 32},   {U'~', 126},  {U'ö', 148}, {U'ä', 132},
        {U'ü', 129},  {U'ß', 225},  {U'Ö', 153},  {U'Ä', 142},  {U'Ü', 154}, {U'é', 130},
        {U'£', 156},  {U'°', 248},  {U'²', 253},  {U'µ', 230},  {U'±', 241}, {U'½', 171},
        {U'\u00A0', 255},
        // Nothing for characters code page 437 lacks, nor for the symbols
        // of the control codes: typing "←" must not be Esc.
        {U'€', 0},    {U'³', 0},    {U'←', 0},    {U'♪', 0},    {U'\t', 0},  {U'\x7F', 0},
    };
    for (const auto& [c, code] : cases)
        EXPECT_EQ(platform::cp437FromUnicode(c), code) << "U+" << std::hex << static_cast<uint32_t>(c);
}

TEST(TypedText, DecodesUtf8IntoOneKeyPerCharacter) {
    using Codes = std::vector<int32_t>;
    EXPECT_EQ(platform::keyCodesFromText("x"), Codes{120});
    EXPECT_EQ(platform::keyCodesFromText(u8"äöü"), (Codes{132, 148, 129}));
    // A letter code page 437 lacks is a key of its own, so it can be refused aloud.
    EXPECT_EQ(platform::keyCodesFromText(u8"a€b"), (Codes{97, platform::unshownLetterKey, 98}));
    EXPECT_EQ(platform::keyCodesFromText(u8"\U0001F600z"), (Codes{platform::unshownLetterKey, 122}));  // four-byte character
    EXPECT_EQ(platform::keyCodesFromText("\xC3"), Codes{});               // cut sequence
    EXPECT_EQ(platform::keyCodesFromText("\xC3(a"), (Codes{40, 97}));     // bad continuation
    EXPECT_EQ(platform::keyCodesFromText("\xFF" "b"), Codes{98});         // stray byte
    EXPECT_EQ(platform::keyCodesFromText(""), Codes{});
}

// The same positions on every platform: the scan code of each key gives
// what a German keyboard types there.
TEST(GermanKeyByScanCode, EveryTypingKeyGivesItsGermanCharacter) {
    namespace scan = platform::scanCode;
    const std::pair<int32_t, int32_t> cases[] = {
        {scan::z, 'y'},  {0x1F, 's'},          {0x2D, 'x'},           {0x20, 'd'},
        {scan::m, 'm'},  {scan::comma, ','},   {scan::l, 'l'},        {scan::period, '.'},
        {scan::semicolon, 148},                {scan::slash, '-'},    {scan::q, 'q'},
        {0x03, '2'},     {scan::y, 'z'},       {scan::p, 'p'},        {scan::digit0, '0'},
        {scan::digit1, '1'},                   {scan::minus, 225},    {scan::leftBracket, 129},
        {scan::apostrophe, 132},               {scan::rightBracket, '+'}, {scan::backslash, '#'},
        {scan::isoBackslash, '<'},             {scan::equals, platform::notAPianoKey},
        {scan::grave, platform::notAPianoKey},
        // Outside the typing block: not known.
        {scan::space, 0}, {scan::enter, 0}, {scan::escape, 0}, {scan::tab, 0}, {0x3B, 0}, {0x50, 0}, {0, 0},
    };
    for (const auto& [key, german] : cases)
        EXPECT_EQ(platform::germanKeyAtScanCode(key, false, false, false), german) << "scan code " << key;
}

TEST(GermanKeyByScanCode, ShiftCapsLockAndAltGrMakeTheKeyNoNote) {
    namespace scan = platform::scanCode;
    constexpr int32_t none = platform::notAPianoKey;
    struct Case {
        const char* name;
        int32_t scan;
        bool shift, caps, altGr;
        int32_t german;
    };
    const Case cases[] = {
        {"Shift+y", scan::z, true, false, false, none},
        {"Caps Lock y", scan::z, false, true, false, none},
        {"Caps Lock and Shift y", scan::z, true, true, false, 'y'},
        {"Caps Lock ö", scan::semicolon, false, true, false, none},
        {"Caps Lock 2", 0x03, false, true, false, '2'},
        {"Caps Lock ,", scan::comma, false, true, false, ','},
        {"Shift+2", 0x03, true, false, false, none},
        {"AltGr+q", scan::q, false, false, true, none},
        {"AltGr+7", 0x08, false, false, true, none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::germanKeyAtScanCode(c.scan, c.shift, c.caps, c.altGr), c.german) << c.name;
}

TEST(AltKeyByScanCode, GivesThePcCodeOfThePosition) {
    namespace scan = platform::scanCode;
    const std::pair<int32_t, int32_t> cases[] = {
        {scan::q, 16},        {scan::y, 21},         {scan::z, 44},        {scan::m, 50},      {scan::a, 30},
        {scan::l, 38},        {scan::slash, 53},     {scan::escape, 1},    {scan::backspace, 14},
        {scan::enter, 28},    {scan::digit1, 120},   {scan::digit0, 129},  {scan::minus, 130},
        {scan::equals, 131},  {scan::tab, 165},      {scan::backslash, 43}, {scan::grave, 41},
        // No code of their own with Alt.
        {scan::space, 0},     {scan::isoBackslash, 0}, {0x3B, 0},          {0, 0},
    };
    for (const auto& [key, code] : cases) EXPECT_EQ(platform::altKeyCodeAt(key), code) << "scan code " << key;
}

}  // namespace

namespace {

// The key wait sleeps until the caller's timeout or the next picture,
// whichever comes first; a timeout that has run out ends the wait.
TEST(KeyWaitBudget, SleepsUntilTheTimeoutOrTheNextPicture) {
    struct Case {
        int32_t timeoutMs;
        uint64_t waitedMs;
        bool presentPending;
        uint64_t sincePresentMs;
        std::optional<int64_t> sleep;
    };
    const Case cases[] = {
        {-1, 500, false, 0, -1},  // no timeout, nothing to show: without limit
        {100, 30, false, 0, 70},  // what is left of the timeout
        {100, 100, false, 0, std::nullopt},
        {100, 130, true, 0, std::nullopt},  // a picture due does not lengthen a timeout that ran out
        {100, 30, true, 10, 6},   // the picture is due before the timeout
        {100, 95, true, 0, 5},    // the timeout before the picture
        {-1, 0, true, 4, 12},     // no timeout: until the picture
        {0, 0, false, 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::keyWaitSleepMs(c.timeoutMs, c.waitedMs, c.presentPending, c.sincePresentMs), c.sleep)
            << c.timeoutMs << " " << c.waitedMs << " " << c.presentPending << " " << c.sincePresentMs;
}

}  // namespace
