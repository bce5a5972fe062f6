#pragma once
// The real platform: an SDL window showing a 640x400 8-bit indexed picture,
// keys from SDL events, the GTK file dialog.
#include <cstdint>
#include <deque>

#include "platform/platform.h"
#include "shell/shared_int.h"

struct SDL_Window;
struct SDL_Surface;
union SDL_Event;

namespace platform {

class SdlPlatform : public Platform {
public:
    SdlPlatform();
    ~SdlPlatform() override;
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    void openWindow() override;
    void drawCell(int32_t x, int32_t y, uint8_t character, uint8_t fg, uint8_t bg) override;
    void setPaletteEntry(int32_t index, uint8_t red, uint8_t green, uint8_t blue) override;
    void clearWindow() override;
    void printLine(std::string_view text, uint8_t fg) override;
    std::optional<KeyPress> nextKey(int32_t timeoutMs) override;
    void wake() override;
    std::string chooseFileByDialog() override;

    // Shows the picture now (tests and the benchmark; the program lets
    // nextKey decide).
    void presentNow();
    // The picture as palette indices, and as last shown (ARGB8888).
    const SDL_Surface* picture() const { return indexed; }
    const SDL_Surface* shownPicture() const { return shown; }
    int32_t presentCount() const { return presents; }

private:
    void handleEvent(const SDL_Event& event);
    void scaleInto(SDL_Surface* target, int32_t left, int32_t top, int32_t scale);
    void paintGlyph(int32_t x, int32_t y, uint8_t character, uint8_t fg, int32_t bg);

    SDL_Surface* indexed = nullptr;  // what is drawn, 8-bit palette indices
    SDL_Surface* shown = nullptr;    // indexed converted to the window's colours
    SDL_Window* window = nullptr;
    // The window surface last drawn on; a new or resized one gets its borders cleared.
    SDL_Surface* lastTarget = nullptr;
    int32_t lastTargetWidth = 0;
    int32_t lastTargetHeight = 0;
    bool videoStarted = false;

    bool needsPresent = false;
    uint64_t lastPresentMs = 0;
    int32_t presents = 0;
    int32_t bannerRow = 0;

    std::deque<KeyPress> keys;
    // The text event that follows a key-down already turned into a key is dropped.
    bool dropNextText = false;
    uint32_t keyDownTime = 0;
    bool keyDownShift = false;

    uint32_t wakeEventType = 0;
    bool woken = false;
    SharedInt wakePending{0};  // player thread sets, main thread clears
};

}  // namespace platform
