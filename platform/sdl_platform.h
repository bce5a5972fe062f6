#pragma once
// The real platform: an SDL window showing a 640x400 8-bit indexed picture,
// keys from SDL events, the file dialog it is given.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/cell_picture.h"
#include "platform/file_dialog.h"
#include "platform/platform.h"

struct SDL_Window;
struct SDL_Surface;
struct SDL_Rect;
union SDL_Event;

namespace platform {

class SdlPlatform : public Platform {
public:
    // The grid of 8x8 cells.
    static constexpr int32_t columns = 80;
    static constexpr int32_t rows = 50;

    // Without a dialog, chooseFileByDialog answers "" (as if cancelled).
    explicit SdlPlatform(FileDialog dialog = nullptr);
    ~SdlPlatform() override;
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    bool openWindow() override;
    std::string lastError() const override { return error; }
    void setTitle(std::string_view title) override;
    void drawCell(int32_t x, int32_t y, uint8_t character, uint8_t fg, uint8_t bg) override;
    void drawPixels(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* indices) override;
    void setPaletteEntry(int32_t index, uint8_t red, uint8_t green, uint8_t blue) override;
    void clearWindow() override;
    void printLine(std::string_view text, uint8_t fg) override;
    std::optional<KeyPress> nextKey(int32_t timeoutMs) override;
    void wake() override;
    std::string chooseFileByDialog(FileChoice choice) override;

    // Shows the picture now (tests and the benchmark; the program lets
    // nextKey decide).
    void presentNow();
    // The picture as palette indices.
    const SDL_Surface* picture() const { return indexed; }
    // What the window shows: its surface, the picture scaled and centred
    // (tests; null before the window opens).
    SDL_Surface* windowSurface() const;
    int32_t presentCount() const { return presents; }

private:

    bool fail(const std::string& what, const char* why);
    void dropKeysTypedMeanwhile();
    void handleEvent(const SDL_Event& event);
    // Drawn cells or a window event wait to be shown.
    bool presentPending() const { return needsPresent || (cells && cells->needsPresent()); }
    // Converts the changed cells into the window surface; the rectangles of
    // the window they cover.
    std::vector<SDL_Rect> paintChangedCells(SDL_Surface* target, int32_t left, int32_t top, int32_t scale);

    FileDialog dialog;
    std::string error;
    std::string title = "tracker";

    SDL_Surface* indexed = nullptr;  // what is drawn, 8-bit palette indices
    SDL_Window* window = nullptr;
    // The window surface last drawn on; a new or resized one is painted whole.
    SDL_Surface* lastTarget = nullptr;
    int32_t lastTargetWidth = 0;
    int32_t lastTargetHeight = 0;
    uint32_t lastTargetFormat = 0;
    bool videoStarted = false;

    std::unique_ptr<CellPicture> cells;  // draws into `indexed`, knows what changed
    bool surfaceStale = true;  // the window surface must be painted whole
    // The palette in the window surface's pixel format (a ColourTable).
    std::array<uint32_t, 256> colours{};
    bool coloursStale = true;  // the palette or the surface's format changed since
    bool windowStale = true;   // the whole surface must go to the window
    bool needsPresent = false;
    uint64_t lastPresentMs = 0;
    int32_t presents = 0;

    std::deque<KeyPress> keys;
    // The text event that follows a key-down already turned into a key is dropped.
    bool dropNextText = false;
    uint32_t keyDownTime = 0;
    bool keyDownShift = false;
    int32_t keyDownPiano = 0;  // pianoPosition of the last key-down, for its text
    // A typing key went down and no text came yet: a dead key, when another
    // key follows; what that one types is a composed character, no note.
    bool textAwaited = false;

    // A wake is the flag; the eventfd (on X) or an SDL event (elsewhere)
    // only ends the sleep of a wait that missed it.
    std::atomic<bool> wakePending{false};  // other threads set, the main thread clears
    int wakeFd = -1;
    uint32_t wakeEventType = 0;
    void* xConnection = nullptr;  // the wait sleeps on it and wakeFd; null: SDL's wait
    // The last sleep on X ended with nothing from it: SDL's pump would find
    // nothing to read.
    bool xQuiet = false;
    uint64_t lastPumpMs = 0;
    std::atomic<bool> wakesByFd{false};
};

}  // namespace platform
