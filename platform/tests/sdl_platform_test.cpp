// The SDL platform without a desktop: SDL's dummy video driver gives a
// window with a surface and a working event queue.
#include "platform/sdl_platform.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/font.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// GoogleTest builds a new fixture for each test, so every test starts with its own freshly opened
// window. Tests change the picture through the platform's calls, then compare either the palette
// indices in picture() or the colours on the window surface.
class SdlPlatformTest : public ::testing::Test {
protected:
    // SDL reads this variable when its video part starts, so it must be set before the first
    // openWindow. The 1 overwrites a value already in the environment.
    static void SetUpTestSuite() { setenv("SDL_VIDEODRIVER", "dummy", 1); }
    // A fatal failure here keeps the test body from running, so the bodies may rely on an open
    // window.
    void SetUp() override { ASSERT_TRUE(window.openWindow()) << window.lastError(); }

    // Gives the palette index, not a colour. Coordinates are picture pixels and are not checked,
    // so callers stay within 640 by 400.
    uint8_t pixel(int32_t x, int32_t y) const {
        const SDL_Surface* s = window.picture();
        return static_cast<const uint8_t*>(s->pixels)[y * s->pitch + x];
    }

    // The window surface as 0xRRGGBB values.
    struct Shown {
        // Owns a converted copy, so it stays as it was when taken, whatever is presented later. It
        // is null if there was no window surface, and at() must not be called then.
        std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> rgb{nullptr, &SDL_FreeSurface};
        int32_t scale = 1;
        int32_t left = 0;
        int32_t top = 0;
        uint32_t at(int32_t x, int32_t y) const {
            return static_cast<const uint32_t*>(rgb->pixels)[y * rgb->pitch / 4 + x] & 0xFFFFFF;
        }
        // Picture pixel (x, y): the top-left of its block.
        uint32_t picturePixel(int32_t x, int32_t y) const { return at(left + x * scale, top + y * scale); }
    };
    // What the window shows; the picture sits at the largest whole-number
    // scale that fits, centred.
    Shown shown() const {
        Shown s;
        SDL_Surface* surface = window.windowSurface();
        if (surface == nullptr) return s;
        s.rgb.reset(SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0));
        // A 1300 by 830 window gives min(2, 2) = 2, with left (1300 - 1280) / 2 = 10 and top (830
        // - 800) / 2 = 15. The lower limit of 1 keeps a window smaller than the picture from
        // giving scale 0, by which callers divide.
        s.scale = std::max(1, std::min(surface->w / 640, surface->h / 400));
        s.left = (surface->w - 640 * s.scale) / 2;
        s.top = (surface->h - 400 * s.scale) / 2;
        return s;
    }
    // Converts the whole window on every call, so each result reflects the surface at that moment;
    // loops over all pixels take one Shown instead.
    uint32_t shownPixel(int32_t x, int32_t y) const { return shown().picturePixel(x, y); }

    uint32_t paletteColour(uint8_t index) const {
        const SDL_Color& c = window.picture()->format->palette->colors[index];
        return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
    }
    // Every pixel of the window: the picture through its palette, black around it.
    ::testing::AssertionResult windowShowsThePicture() const {
        const Shown s = shown();
        if (!s.rgb) return ::testing::AssertionFailure() << "no window surface";
        for (int32_t y = 0; y < s.rgb->h; ++y)
            for (int32_t x = 0; x < s.rgb->w; ++x) {
                const int32_t px = (x - s.left) / s.scale;
                const int32_t py = (y - s.top) / s.scale;
                // Testing x and y against the borders is needed because division rounds towards
                // zero: at scale 2 the column just left of the picture gives -1 / 2 = 0, which
                // would pass for picture column 0.
                const bool inside = x >= s.left && y >= s.top && px < 640 && py < 400;
                const uint32_t expected = inside ? paletteColour(pixel(px, py)) : 0;
                if (s.at(x, y) != expected)
                    return ::testing::AssertionFailure() << "window pixel " << x << "," << y << " shows " << std::hex
                                                         << s.at(x, y) << " instead of " << expected;
            }
        return ::testing::AssertionSuccess();
    }
    // The SDL window behind the platform (tests make one window each).
    SDL_Window* sdlWindow() const {
        // SDL hands out window ids as small numbers from 1, so trying them in turn finds the
        // window. It is recognised by having the same surface as the platform; null means none
        // matched.
        for (uint32_t id = 1; id < 1000; ++id)
            if (SDL_Window* w = SDL_GetWindowFromID(id); w != nullptr && SDL_GetWindowSurface(w) == window.windowSurface())
                return w;
        return nullptr;
    }
    // Every pixel of cell (cx, cy) as the glyph in fg on bg.
    void expectCell(int32_t cx, int32_t cy, uint8_t character, uint8_t fg, uint8_t bg) const {
        // Each glyph row is one byte with the leftmost pixel in the highest bit: 0x80 >> 0 tests
        // column 0, 0x80 >> 7 column 7. A wrong pixel ends this helper through ASSERT, but the
        // calling test goes on.
        const auto& glyph = platform::cp437Glyphs()[character];
        for (int32_t row = 0; row < 8; ++row)
            for (int32_t col = 0; col < 8; ++col) {
                const bool set = (glyph[row] & (0x80 >> col)) != 0;
                ASSERT_EQ(pixel(cx * 8 + col, cy * 8 + row), set ? fg : bg)
                    << "cell " << cx << "," << cy << " pixel " << col << "," << row;
            }
    }
    // Copies all rows with their padding, so two copies can be compared byte for byte to show that
    // nothing was written.
    std::vector<uint8_t> wholePicture() const {
        const SDL_Surface* s = window.picture();
        const auto* p = static_cast<const uint8_t*>(s->pixels);
        return {p, p + s->pitch * s->h};
    }

    platform::SdlPlatform window;
};

TEST_F(SdlPlatformTest, DrawCellPaintsTheGlyphInPaletteIndicesAndNothingElse) {
    window.drawCell(3, 2, 'A', 14, 1);
    expectCell(3, 2, 'A', 14, 1);
    // With foreground and background both 0 the glyph does not matter: this asks that the whole
    // neighbouring cell is still index 0.
    expectCell(2, 2, ' ', 0, 0);
    expectCell(4, 2, ' ', 0, 0);
    expectCell(3, 1, ' ', 0, 0);
    expectCell(3, 3, ' ', 0, 0);

    window.drawCell(3, 2, 'B', 7, 0);  // a redraw replaces every pixel of the cell
    expectCell(3, 2, 'B', 7, 0);

    // The last cell of the 80 by 50 grid, pixels 632 to 639 across and 392 to 399 down, where an
    // error in the limits would show.
    window.drawCell(79, 49, 219, 15, 4);
    expectCell(79, 49, 219, 15, 4);
    expectCell(78, 49, ' ', 0, 0);
    expectCell(79, 48, ' ', 0, 0);
}

TEST_F(SdlPlatformTest, CellsOutsideTheGridAreIgnored) {
    window.drawCell(10, 10, 'x', 3, 2);
    const auto before = wholePicture();
    // One step past each of the four edges. Without a column check, column 80 would start at pixel
    // 640, which in a picture with pitch 640 is the start of the next pixel row.
    window.drawCell(80, 0, 219, 15, 15);
    window.drawCell(0, 50, 219, 15, 15);
    window.drawCell(-1, 0, 219, 15, 15);
    window.drawCell(0, -1, 219, 15, 15);
    EXPECT_EQ(wholePicture(), before);
}

TEST_F(SdlPlatformTest, ClearWindowFillsColourZero) {
    for (int32_t y = 0; y < 50; y += 7)
        for (int32_t x = 0; x < 80; x += 3) window.drawCell(x, y, 219, 9, 4);
    window.clearWindow();
    const auto picture = wholePicture();
    EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](uint8_t p) { return p == 0; }));
}

TEST_F(SdlPlatformTest, PaletteChangeRecoloursWhatIsDrawnOnTheNextPresent) {
    window.setPaletteEntry(1, 255, 0, 0);
    window.setPaletteEntry(2, 0, 255, 0);
    window.drawCell(5, 5, 219, 2, 1);  // full block: all foreground
    window.drawCell(6, 5, ' ', 2, 1);  // blank: all background
    // No key is queued, so the wait runs its 50 ms; it is used here because waiting for a key also
    // presents pending changes.
    window.nextKey(50);
    EXPECT_EQ(shownPixel(40, 40), 0x00FF00u);
    EXPECT_EQ(shownPixel(48, 40), 0xFF0000u);

    const int32_t presentsBefore = window.presentCount();
    // Only the palette changes and no cell is drawn, so the present that follows must come from
    // the colour change alone.
    window.setPaletteEntry(1, 0, 0, 255);
    window.nextKey(50);
    EXPECT_GT(window.presentCount(), presentsBefore);
    EXPECT_EQ(shownPixel(48, 40), 0x0000FFu);
    EXPECT_EQ(shownPixel(40, 40), 0x00FF00u);
    EXPECT_EQ(pixel(48, 40), 1);  // the picture itself still holds the index
}

TEST_F(SdlPlatformTest, ColoursNotYetSetShowBlack) {
    // A full block in colour 15 on background 0, neither of which this test has set. Pixel (0, 0)
    // checks the foreground, pixel (8, 0) the empty cell beside it.
    window.drawCell(0, 0, 219, 15, 0);
    window.nextKey(50);
    EXPECT_EQ(shownPixel(0, 0), 0u);
    EXPECT_EQ(shownPixel(8, 0), 0u);
}

TEST_F(SdlPlatformTest, PresentsOnlyWhenSomethingChanged) {
    window.nextKey(30);  // shows the freshly opened window
    // The first wait has used up the present due after opening, so later counts are measured from
    // here.
    const int32_t settled = window.presentCount();
    window.nextKey(30);
    window.nextKey(30);
    EXPECT_EQ(window.presentCount(), settled);

    for (int32_t x = 0; x < 80; ++x) window.drawCell(x, 0, 'x', 7, 0);
    EXPECT_EQ(window.presentCount(), settled);  // drawing alone shows nothing yet
    window.nextKey(30);
    // Eighty changed cells are gathered into a single present.
    EXPECT_EQ(window.presentCount(), settled + 1);

    // The same cells drawn again, and a colour set to what it is: nothing to show.
    for (int32_t x = 0; x < 80; ++x) window.drawCell(x, 0, 'x', 7, 0);
    // Entry 7 was never set in this test and is therefore black already, so setting it to 0, 0, 0
    // changes nothing.
    window.setPaletteEntry(7, 0, 0, 0);
    window.nextKey(30);
    EXPECT_EQ(window.presentCount(), settled + 1);
}

// A cell drawn as it already is gets skipped: whatever else paints over
// it in between must not leave the second draw skipped.
TEST_F(SdlPlatformTest, CellDrawnAgainAfterOtherPaintingShowsAgain) {
    // The red parts run from 0 to 240 in steps of 16, so no two indices share a colour and a wrong
    // index shows up in the window.
    for (int32_t i = 0; i < 16; ++i) window.setPaletteEntry(i, static_cast<uint8_t>(i * 16), 100, 200);
    struct Overpaint {
        const char* name;
        std::function<void()> paint;
    };
    // Both ways of painting reach cell (0, 0) without drawCell: clearing wipes it, and the banner
    // puts the full block, byte 0xDB, on the top line.
    const Overpaint overpaints[] = {
        {"cleared", [&] { window.clearWindow(); }},
        {"banner line", [&] { window.printLine("\xDB", 9); }},
    };
    for (const auto& overpaint : overpaints) {
        SCOPED_TRACE(overpaint.name);
        window.clearWindow();  // the banner starts at the top again
        window.drawCell(0, 0, 'A', 14, 1);
        window.presentNow();
        overpaint.paint();
        window.presentNow();
        window.drawCell(0, 0, 'A', 14, 1);
        // This checks the picture; the comparison after the present checks that the repaired cell
        // reached the window too.
        expectCell(0, 0, 'A', 14, 1);
        window.presentNow();
        EXPECT_TRUE(windowShowsThePicture());
    }
}

// Mixes random palette changes, clears, resizes and cell draws, and compares the entire window
// after each present. This catches a partial repaint that misses something only after a certain
// sequence of changes.
TEST_F(SdlPlatformTest, WindowShowsThePictureAfterEveryPresent) {
    // Scale 2 with borders on every side.
    SDL_SetWindowSize(sdlWindow(), 1300, 830);
    std::mt19937 random(11);
    // Both limits are included. The generator has a fixed seed, so the round named in a failure
    // message comes about the same way again with the same standard library.
    const auto pick = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    for (int32_t i = 0; i < 16; ++i)
        window.setPaletteEntry(i, static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 9), 128);
    window.presentNow();
    ASSERT_TRUE(windowShowsThePicture());
    ASSERT_EQ(shown().scale, 2);
    for (int32_t round = 0; round < 60; ++round) {
        // Of the 20 values, 0, 1 and 2 each choose one special change; the other 17 draw cells, so
        // most rounds test partial repainting.
        const int32_t kind = pick(0, 19);
        if (kind == 0) {
            window.setPaletteEntry(pick(0, 15), static_cast<uint8_t>(pick(0, 255)), 0, 255);
        } else if (kind == 1) {
            window.clearWindow();
        } else if (kind == 2) {  // a new surface, not yet announced by its event
            // The sizes start at 640 by 400, so the picture always fits at least at scale 1. The
            // old window surface is no longer valid after a real resize.
            SDL_SetWindowSize(sdlWindow(), pick(640, 1400), pick(400, 900));
        } else {
            for (int32_t n = pick(1, 30); n > 0; --n) {
                const auto c = static_cast<uint8_t>(pick(0, 255));
                // The ranges reach one cell past the grid on every side, so draws that must be
                // ignored are mixed in with real ones.
                const int32_t x = pick(-1, 80);
                const int32_t y = pick(-1, 50);
                window.drawCell(x, y, c, static_cast<uint8_t>(pick(0, 15)), static_cast<uint8_t>(pick(0, 15)));
            }
        }
        window.presentNow();
        ASSERT_TRUE(windowShowsThePicture()) << "after round " << round << " (change " << kind << ")";
    }
}

TEST_F(SdlPlatformTest, PresentPaintsOnlyTheChangedCellsUnlessTheWholeWindowIsNew) {
    for (int32_t i = 0; i < 16; ++i) window.setPaletteEntry(i, static_cast<uint8_t>(i * 16), 100, 200);
    window.presentNow();
    SDL_Surface* surface = window.windowSurface();
    // Paints the window surface directly, without the platform knowing. No palette entry used here
    // gives this grey, so a pixel that still has it was not repainted. The surface pointer stays
    // usable because the test never really resizes the window.
    const auto scribble = [&] { SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 9, 9, 9)); };
    constexpr uint32_t scribbled = 0x090909;

    scribble();
    // Two neighbours, a cell apart from them in the same row, and two cells below the first pair:
    // this covers joined runs, gaps and more than one row.
    const std::vector<std::pair<int32_t, int32_t>> changed = {{5, 10}, {6, 10}, {30, 10}, {5, 11}, {6, 11}};
    for (const auto& [x, y] : changed) window.drawCell(x, y, static_cast<uint8_t>('A' + x), 14, 1);
    window.presentNow();
    for (const auto& [x, y] : changed)
        for (int32_t px = 0; px < 8; ++px)
            for (int32_t py = 0; py < 8; ++py)
                ASSERT_EQ(shownPixel(x * 8 + px, y * 8 + py), paletteColour(pixel(x * 8 + px, y * 8 + py)))
                    << "cell " << x << "," << y;
    // Cells next to the changed ones, in the gap between 6 and 30, and in two corners. Painting
    // one rectangle around all changes would cover (7, 10) and (30, 11) and fail here.
    const std::pair<int32_t, int32_t> untouched[] = {{4, 10}, {7, 10}, {29, 10}, {31, 10}, {30, 11},
                                                     {5, 9},  {5, 12}, {30, 9},  {0, 0},   {79, 49}};
    for (const auto& [x, y] : untouched)
        EXPECT_EQ(shownPixel(x * 8 + 3, y * 8 + 3), scribbled) << "cell " << x << "," << y;

    // A new surface of the same size after a resize: painted whole.
    scribble();
    // Only the event is pushed; the window keeps its size. It is followed by nextKey rather than
    // presentNow because the event has to be taken from the queue to have an effect.
    SDL_Event resized{};
    resized.type = SDL_WINDOWEVENT;
    resized.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    SDL_PushEvent(&resized);
    window.nextKey(50);
    EXPECT_TRUE(windowShowsThePicture());

    // A palette change shows everywhere.
    scribble();
    // Only one entry changes, yet the grey must vanish from every pixel, including cells that do
    // not use colour 0 and the borders.
    window.setPaletteEntry(0, 1, 2, 3);
    window.presentNow();
    EXPECT_TRUE(windowShowsThePicture());
}

TEST_F(SdlPlatformTest, PresentsAtMostAboutSixtyTimesASecond) {
    window.nextKey(30);
    const int32_t before = window.presentCount();
    const auto start = Clock::now();
    int32_t calls = 0;
    while (msSince(start) < 250) {
        // The column moves on with each call and the letter switches after each full row of 80:
        // calls 0 to 79 draw x, 80 to 159 draw o. So no draw repeats what its cell holds already.
        window.drawCell(calls % 80, 0, (calls / 80) % 2 == 0 ? 'x' : 'o', 7, 0);  // a change every time
        window.nextKey(0);
        ++calls;
    }
    const int32_t presents = window.presentCount() - before;
    EXPECT_GE(presents, 2);
    // Allows one present per 16 ms plus two for the edges of the measurement: 250 ms gives 15 + 2
    // = 17. The time is read again here, so a slow machine raises the limit as well.
    EXPECT_LE(presents, msSince(start) / 16 + 2);
    EXPECT_LT(presents * 4, calls);  // most changes waited for the next frame
}

TEST_F(SdlPlatformTest, BannerLinesGoDownFromTheTopLeftOnTheExistingBackground) {
    // Gives the first two cells background 5, so that the banner text can be seen to keep it,
    // while the lines below stay on background 0.
    window.drawCell(0, 0, ' ', 0, 5);
    window.drawCell(1, 0, ' ', 0, 5);
    const int32_t before = window.presentCount();
    window.printLine("AB", 14);
    EXPECT_EQ(window.presentCount(), before + 1);  // shown at once, without a key wait
    window.printLine(">", 14);
    window.printLine("\xDB", 12);
    // Each of the three lines presents by itself, with no nextKey in between.
    EXPECT_EQ(window.presentCount(), before + 3);
    expectCell(0, 0, 'A', 14, 5);
    expectCell(1, 0, 'B', 14, 5);
    expectCell(0, 1, '>', 14, 0);
    expectCell(0, 2, 219, 12, 0);
    expectCell(2, 0, ' ', 0, 0);
}

// Synthetic SDL events: SDL_PushEvent stamps them with the current tick,
// as the real keyboard does for a key-down and its text.
SDL_Event keyDown(SDL_Keycode key, SDL_Scancode scancode, uint16_t mod) {
    // Key symbol, scan code and modifiers are given separately, so a case can describe another
    // keyboard layout, such as é on the key at the position of 2. Fields not set stay zero.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The event holds a fixed-size buffer; SDL_strlcpy cuts longer text and always ends it with a
    // zero byte.
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    return e;
}

SDL_Event pause() {  // not an event: waits a few ticks before the next push
    SDL_Event e{};
    // SDL_FIRSTEVENT serves as a marker inside the event lists. BecomeKeysOnce sees it and sleeps
    // instead of pushing it, so the next event gets a later time stamp than the key-down before
    // it.
    e.type = SDL_FIRSTEVENT;
    return e;
}

// The events are pushed in order, and the keys are what nextKey must return, in the same order and
// with nothing after them. An empty key list means that the events must give no key at all.
struct EventCase {
    const char* name;
    std::vector<SDL_Event> events;
    std::vector<platform::KeyPress> keys;
};

// A KeyPress lists code, shift and piano position; where the position is left out, its default is
// expected. Keys without a character have codes of the form 255 + 256 * n: Alt with q is 255 + 256
// * 16 = 4351, and 20735 for Down is 255 + 256 * 80.
const EventCase eventCases[] = {
    {"TypingKeyArrivesOnceThroughItsText", {keyDown(SDLK_q, SDL_SCANCODE_Q, 0), text("q")}, {{'q', false, 'q'}}},
    {"ShiftOfTheKeyDownGoesWithItsText",
     {keyDown(SDLK_q, SDL_SCANCODE_Q, KMOD_LSHIFT), text("Q")},
     {{'Q', true, platform::notAPianoKey}}},
    {"AltLetterTextIsDropped", {keyDown(SDLK_q, SDL_SCANCODE_Q, KMOD_LALT), text("q")}, {{255 + 256 * 16, false}}},
    {"AltGrLetterTypes", {keyDown(SDLK_q, SDL_SCANCODE_Q, KMOD_RALT), text("@")}, {{'@', false, platform::notAPianoKey}}},
    {"CtrlDigitTypesNothing", {keyDown(SDLK_1, SDL_SCANCODE_1, KMOD_LCTRL), text("1")}, {}},
    {"ShiftDownGivesPlainDownWithShift",
     {keyDown(SDLK_DOWN, SDL_SCANCODE_DOWN, KMOD_RSHIFT)},
     {{20735, true}}},
    {"CodeThenTypingKey",
     {keyDown(SDLK_F1, SDL_SCANCODE_F1, 0), keyDown(SDLK_a, SDL_SCANCODE_A, 0), text("a")},
     {{15359, false}, {'a', false, 'a'}}},
    {"LaterTextIsAKeyOfItsOwn",
     {keyDown(SDLK_LEFT, SDL_SCANCODE_LEFT, 0), pause(), text("x")},
     {{19455, false}, {'x', false}}},
    {"TextWithoutKeyDown", {text("z")}, {{'z', false}}},
    {"GermanLetters", {keyDown(0xF6, SDL_SCANCODE_SEMICOLON, 0), text(u8"ö"), text(u8"äß")},
     {{148, false, 148}, {132, false}, {225, false}}},
    // The note keys' position goes with the text of its key: the key left of
    // x is German y whatever it types.
    {"UsZIsWhereGermanHasY", {keyDown(SDLK_z, SDL_SCANCODE_Z, 0), text("z")}, {{'z', false, 'y'}}},
    {"FrenchEAcuteIsOnTheTwo", {keyDown(0xE9, SDL_SCANCODE_2, 0), text(u8"é")}, {{130, false, '2'}}},
    {"ShiftThenDeadKeyThenLetter",
     {keyDown(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), keyDown(SDLK_UNKNOWN, SDL_SCANCODE_GRAVE, 0),
      keyDown(SDLK_e, SDL_SCANCODE_E, 0), text(u8"ê"), keyDown(SDLK_e, SDL_SCANCODE_E, 0), text("e")},
     {{136, false, platform::notAPianoKey}, {'e', false, 'e'}}},
    {"DeadKeyComposesWithTheNextKey",
     {keyDown(SDLK_UNKNOWN, SDL_SCANCODE_EQUALS, 0), keyDown(SDLK_e, SDL_SCANCODE_E, 0), text(u8"é")},
     {{130, false, platform::notAPianoKey}}},  // a composed character is no note
    {"ModifierKeysGiveNothing",
     {keyDown(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), keyDown(SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL)},
     {}},
};

// GoogleTest finds this function by the argument's type and prints the case name in messages,
// instead of the raw bytes of the struct.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class SdlKeyEvents : public SdlPlatformTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(SdlKeyEvents, BecomeKeysOnce) {
    // Each event is copied because SDL_PushEvent takes a non-const pointer and writes the time
    // stamp into it. All events are queued before the first nextKey, so a key-down and its text
    // are both there when it looks.
    for (SDL_Event e : GetParam().events) {
        if (e.type == SDL_FIRSTEVENT) {
            SDL_Delay(5);
            continue;
        }
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    for (const auto& expected : GetParam().keys) {
        // The second is only an upper limit, as the events are already waiting; it is used up only
        // when an expected key does not come.
        const auto key = window.nextKey(1000);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->code, expected.code);
        EXPECT_EQ(key->shift, expected.shift);
        EXPECT_EQ(key->pianoPosition, expected.pianoPosition);
    }
    EXPECT_FALSE(window.nextKey(30).has_value()) << "a key too many";
}

INSTANTIATE_TEST_SUITE_P(Events, SdlKeyEvents, ::testing::ValuesIn(eventCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SdlPlatformTest, CloseRequestIsAKey) {
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // A window close and an application quit are different SDL events, but each must arrive as a
    // key with the same code, without one swallowing the other.
    for (int i = 0; i < 2; ++i) {
        const auto key = window.nextKey(1000);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->code, 27647);
    }
}

TEST_F(SdlPlatformTest, TitleIsKeptUntilTheWindowOpensAndChangesItAfterwards) {
    EXPECT_STREQ(SDL_GetWindowTitle(sdlWindow()), "tracker");
    window.setTitle("tracker - song.pis *");
    EXPECT_STREQ(SDL_GetWindowTitle(sdlWindow()), "tracker - song.pis *");

    // A second platform takes its title before any SDL window exists, so the title has to be
    // remembered and applied by openWindow.
    platform::SdlPlatform second;
    second.setTitle("before opening");
    ASSERT_TRUE(second.openWindow()) << second.lastError();
    SDL_Window* secondWindow = nullptr;
    // Both windows are open now, so the id that does not belong to the fixture's window must be
    // the second one.
    for (uint32_t id = 1; id < 1000 && secondWindow == nullptr; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id); w != nullptr && w != sdlWindow()) secondWindow = w;
    ASSERT_NE(secondWindow, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(secondWindow), "before opening");
}

TEST_F(SdlPlatformTest, FileDialogIsTheFunctionGivenAndLearnsSaveFromLoad) {
    EXPECT_EQ(window.chooseFileByDialog(platform::FileChoice::save), "");  // none given: as if cancelled

    using platform::FileChoice;
    std::vector<FileChoice> asked;
    // Records each request and returns a path only for save. The empty string for the other two
    // stands for a cancelled dialog and must come back unchanged. The list is captured by
    // reference, so it has to outlive the platform.
    platform::SdlPlatform withDialog([&](FileChoice choice) {
        asked.push_back(choice);
        return choice == FileChoice::save ? std::string("/music/new.pis") : std::string();
    });
    EXPECT_EQ(withDialog.chooseFileByDialog(FileChoice::save), "/music/new.pis");
    EXPECT_EQ(withDialog.chooseFileByDialog(FileChoice::load), "");
    EXPECT_EQ(withDialog.chooseFileByDialog(FileChoice::exportSound), "");
    EXPECT_EQ(asked, (std::vector<FileChoice>{FileChoice::save, FileChoice::load, FileChoice::exportSound}));
}

// Keys typed into the main window while the dialog was open are dropped
// when it closes, not run as commands; a close request is kept.
TEST_F(SdlPlatformTest, KeysTypedWhileTheDialogIsOpenAreDropped) {
    SDL_Window* sdl = sdlWindow();
    ASSERT_NE(sdl, nullptr);
    std::vector<SDL_Event> typed;
    // Covers a key that gives no text, a letter, and a letter with Ctrl, each as a press followed
    // by its release.
    for (const SDL_Keycode sym : {SDLK_HOME, SDLK_w, SDLK_z}) {
        SDL_Event down{};
        down.type = SDL_KEYDOWN;
        down.key.windowID = SDL_GetWindowID(sdl);
        down.key.keysym.sym = sym;
        down.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        down.key.keysym.mod = sym == SDLK_z ? KMOD_LCTRL : KMOD_NONE;
        typed.push_back(down);
        SDL_Event up = down;
        up.type = SDL_KEYUP;
        typed.push_back(up);
    }
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    SDL_strlcpy(text.text.text, "w", sizeof text.text.text);
    typed.push_back(text);
    // The close request goes in last, behind all the typed keys, so it can be the first key
    // returned only if everything before it was dropped.
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    typed.push_back(close);

    // The function runs inside chooseFileByDialog, so the events reach the queue while the dialog
    // counts as open. This platform has no window of its own; SDL's event queue is shared by the
    // whole process.
    platform::SdlPlatform withDialog([&](platform::FileChoice) {
        for (SDL_Event e : typed) SDL_PushEvent(&e);
        return std::string("/music/a.pis");
    });
    EXPECT_EQ(withDialog.chooseFileByDialog(platform::FileChoice::load), "/music/a.pis");
    // A timeout of 0 is enough, since the close request must already be in the queue when the
    // dialog returns.
    const auto first = withDialog.nextKey(0);
    ASSERT_TRUE(first.has_value()) << "the close request was dropped too";
    EXPECT_EQ(first->code, 27647);
    EXPECT_FALSE(withDialog.nextKey(0).has_value()) << "a key typed meanwhile came through";

    // Keys after the dialog count again.
    SDL_Event later = typed.front();
    // The first entry of the list is the press of Home, which needs no text event to become a key.
    SDL_PushEvent(&later);
    const auto key = withDialog.nextKey(100);
    ASSERT_TRUE(key.has_value());
    EXPECT_NE(key->code, 27647);
}

// Without a display the window cannot open: the platform says why and the
// process goes on (the program decides how to end).
struct NoWindowCase {
    const char* name;
    const char* videoDriver;  // nullptr: none asked for
};

// Runs each case with the display variables removed from the environment and puts them back
// afterwards, because the environment belongs to the whole process and other tests depend on the
// dummy driver set there.
class SdlPlatformWithoutDisplay : public ::testing::TestWithParam<NoWindowCase> {
protected:
    void SetUp() override {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
            const char* value = std::getenv(name);
            // The value is copied before unsetenv, since the pointer from getenv need not stay
            // valid. An empty optional marks a variable that was not set, so that TearDown removes
            // it again instead of setting it to an empty text.
            saved.push_back({name, value != nullptr ? std::optional<std::string>(value) : std::nullopt});
            unsetenv(name);
        }
        // Comes after the loop, which would otherwise clear the driver name again.
        if (GetParam().videoDriver != nullptr) setenv("SDL_VIDEODRIVER", GetParam().videoDriver, 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_P(SdlPlatformWithoutDisplay, OpenWindowFailsWithAReason) {
    platform::SdlPlatform window;
    EXPECT_FALSE(window.openWindow());
    // Searching backwards from position 0 can match only at the start, so this means "begins
    // with". The size check after it asks that a reason follows the prefix.
    EXPECT_EQ(window.lastError().rfind("cannot open the window (video): ", 0), 0u) << window.lastError();
    EXPECT_GT(window.lastError().size(), std::string("cannot open the window (video): ").size());
    // What the program may still do before it gives up.
    window.drawCell(0, 0, 'x', 7, 0);
    // With no window open, these calls must still return, and nextKey must report no key rather
    // than wait or fail.
    window.printLine("banner", 14);
    window.wake();
    EXPECT_FALSE(window.nextKey(0).has_value());
}

INSTANTIATE_TEST_SUITE_P(Drivers, SdlPlatformWithoutDisplay,
                         ::testing::Values(NoWindowCase{"NoneAskedFor", nullptr},
                                           NoWindowCase{"UnknownDriver", "no-such-driver"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
