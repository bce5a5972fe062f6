#pragma once
// What the program needs from the desktop: a 640x400 window of 80x50 cells
// with a 16-colour palette, key presses as key codes, a way to wake the key
// wait from another thread, and the desktop's file dialog. The real ones are
// SDL on Linux (sdl_platform.cpp) and plain Win32 on Windows
// (win32_platform.cpp); tests use a scripted fake.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_dialog.h"

namespace platform {

// KeyPress::pianoPosition of a typing key pressed with Shift or AltGr (or a
// letter in upper case), of a character composed after a dead key, or of a
// key that types nothing of ours on a German keyboard: it stands for no note.
constexpr int32_t notAPianoKey = -1;

struct KeyPress {
    int32_t code = 0;    // KeyCode: cp437 character, or 255 + 256 * extended code
    bool shift = false;  // Shift was held when this key went down
    // Where the key lies: the KeyCode a German keyboard types with it, or
    // notAPianoKey; 0 where that is not known (keys outside the typing
    // block, text without its key). The note keys go by this, so the piano
    // is the same on every layout.
    int32_t pianoPosition = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    // False when there is no window to be had (no display); lastError()
    // then says why. Calling it again once it succeeded changes nothing.
    virtual bool openWindow() = 0;
    virtual std::string lastError() const = 0;
    // The window's title bar.
    virtual void setTitle(std::string_view title) = 0;

    // Paints cell (x, y), 0-based, with glyph `character` in palette colours fg on bg.
    virtual void drawCell(int32_t x, int32_t y, uint8_t character, uint8_t fg, uint8_t bg) = 0;
    // Paints `w` x `h` pixels of palette indices (rows top down) at pixel
    // (x, y) of the 640x400 picture, for what cells cannot draw; the part
    // outside the picture is cut off. A cell painted over is drawn whole by
    // its next drawCell.
    virtual void drawPixels(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* indices) = 0;
    // 8-bit components; cells already drawn in that colour change with it.
    virtual void setPaletteEntry(int32_t index, uint8_t red, uint8_t green, uint8_t blue) = 0;
    virtual void clearWindow() = 0;
    // Start banner: plain text at the text cursor, then a line break.
    virtual void printLine(std::string_view text, uint8_t fg) = 0;

    // Next key press. Waits at most timeoutMs (negative: no limit); returns
    // nothing on timeout or when wake() was called. Shows pending drawing
    // while it waits. The desktop's close request for the window arrives as
    // the key 255 + 256 * 107.
    virtual std::optional<KeyPress> nextKey(int32_t timeoutMs) = 0;
    // Any thread: makes a waiting nextKey return early.
    virtual void wake() = 0;

    // Desktop file dialog, for saving or exporting (asks before replacing a
    // file) or loading; the full path, or "" when cancelled or when there is
    // no dialog. The program's window is raised and made active again afterwards.
    virtual std::string chooseFileByDialog(FileChoice choice) = 0;
};

// The one platform of the running program (set at start-up, or by a test).
Platform& current();
void setCurrent(Platform* p);
// Wakes the key wait of the current platform, if there is one (player thread).
void wakeCurrent();

}  // namespace platform
