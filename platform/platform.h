#pragma once
// What the program needs from the desktop: a 640x400 window of 80x50 cells
// with a 16-colour palette, key presses as key codes, a way to wake the key
// wait from another thread, and the desktop's file dialog. The real one is
// SDL (sdl_platform.cpp); tests use a scripted fake.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct KeyPress {
    int32_t code = 0;    // KeyCode: cp437 character, or 255 + 256 * extended code
    bool shift = false;  // Shift was held when this key went down
};

class Platform {
public:
    virtual ~Platform() = default;

    virtual void openWindow() = 0;
    // Paints cell (x, y), 0-based, with glyph `character` in palette colours fg on bg.
    virtual void drawCell(int32_t x, int32_t y, uint8_t character, uint8_t fg, uint8_t bg) = 0;
    // 8-bit components; cells already drawn in that colour change with it.
    virtual void setPaletteEntry(int32_t index, uint8_t red, uint8_t green, uint8_t blue) = 0;
    virtual void clearWindow() = 0;
    // Start banner: plain text at the text cursor, then a line break.
    virtual void printLine(std::string_view text, uint8_t fg) = 0;

    // Next key press. Waits at most timeoutMs (negative: no limit); returns
    // nothing on timeout or when wake() was called. Shows pending drawing
    // while it waits.
    virtual std::optional<KeyPress> nextKey(int32_t timeoutMs) = 0;
    // Any thread: makes a waiting nextKey return early.
    virtual void wake() = 0;

    // Desktop file dialog; the full path, or "" when cancelled. The program's
    // window is raised and made active again afterwards.
    virtual std::string chooseFileByDialog() = 0;

    // The window's title (name of the song, unsaved mark); a platform
    // without a title bar ignores it.
    virtual void setTitle(std::string_view) {}
};

// The one platform of the running program (set at start-up, or by a test).
Platform& current();
void setCurrent(Platform* p);
// Wakes the key wait of the current platform, if there is one (player thread).
void wakeCurrent();

}  // namespace platform
