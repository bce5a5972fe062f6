#include "platform/sdl_platform.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_dialog_gtk.h"
#include "platform/font.h"
#include "platform/key_mapping.h"

namespace platform {

namespace {

constexpr int32_t columns = 80;
constexpr int32_t rows = 50;
constexpr int32_t cellSize = 8;
constexpr int32_t width = columns * cellSize;
constexpr int32_t height = rows * cellSize;
constexpr uint64_t frameMs = 16;      // presents at most about 60 times a second
constexpr int32_t desktopMargin = 64;  // room for panels and the title bar

// Row byte of a glyph -> 8 pixel mask bytes (0xFF where the glyph is set),
// so a cell row is painted with one 64-bit store.
std::array<uint64_t, 256> makeRowMasks() {
    std::array<uint64_t, 256> masks{};
    for (int32_t bits = 0; bits < 256; ++bits) {
        std::array<uint8_t, 8> pixels{};
        for (int32_t px = 0; px < 8; ++px) pixels[px] = (bits & (0x80 >> px)) != 0 ? 0xFF : 0x00;
        std::memcpy(&masks[bits], pixels.data(), 8);
    }
    return masks;
}
const std::array<uint64_t, 256> rowMasks = makeRowMasks();

constexpr uint64_t spread(uint8_t colour) { return colour * 0x0101010101010101ULL; }

[[noreturn]] void failWithoutWindow(const char* what, const char* why) {
    // Without a window nobody could ever press a key: say why and stop
    // instead of waiting for ever.
    std::fprintf(stderr, "tracker: cannot open the window (%s): %s\n", what, why);
    std::exit(1);
}
[[noreturn]] void failWithoutWindow(const char* what) { failWithoutWindow(what, SDL_GetError()); }

// SDL falls back to a driver without a screen when there is no display;
// only use one when it was asked for (benchmarks, tests).
bool invisibleDriverByDefault() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || SDL_getenv("SDL_VIDEODRIVER") != nullptr) return false;
    return SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0;
}

int32_t windowScale() {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    const int32_t scale = std::min((usable.w - desktopMargin) / width, (usable.h - desktopMargin) / height);
    return std::max(1, scale);
}

}  // namespace

SdlPlatform::SdlPlatform() {
    indexed = SDL_CreateRGBSurfaceWithFormat(0, width, height, 8, SDL_PIXELFORMAT_INDEX8);
    shown = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (indexed == nullptr || shown == nullptr) failWithoutWindow("picture");
    // SDL starts a palette white; until the program sets its colours the
    // window stays black.
    std::array<SDL_Color, 256> black{};
    for (auto& c : black) c.a = 255;
    SDL_SetPaletteColors(indexed->format->palette, black.data(), 0, 256);
    SDL_FillRect(indexed, nullptr, 0);
    wakeEventType = SDL_RegisterEvents(1);
}

SdlPlatform::~SdlPlatform() {
    if (window != nullptr) SDL_DestroyWindow(window);
    if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_FreeSurface(shown);
    SDL_FreeSurface(indexed);
}

void SdlPlatform::openWindow() {
    if (window != nullptr) return;
    // Ctrl+C and kill end the process as usual; a close request is a key.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The picture goes to the window's own surface: no GL context, which on
    // a desktop without a GPU driver (software GL) costs far more per frame
    // than a plain scaled copy.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) failWithoutWindow("video");
    videoStarted = true;
    if (invisibleDriverByDefault()) failWithoutWindow("video", "no display");

    const int32_t scale = windowScale();
    window = SDL_CreateWindow("tracker", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width * scale,
                              height * scale, SDL_WINDOW_RESIZABLE);
    if (window == nullptr) failWithoutWindow("window");
    SDL_SetWindowMinimumSize(window, width, height);
    if (SDL_GetWindowSurface(window) == nullptr) failWithoutWindow("window surface");
    SDL_StartTextInput();
    needsPresent = true;
}

void SdlPlatform::drawCell(int32_t x, int32_t y, uint8_t character, uint8_t fg, uint8_t bg) {
    if (x < 0 || x >= columns || y < 0 || y >= rows) return;
    paintGlyph(x, y, character, fg, bg);
}

// bg < 0: glyph pixels only, the background stays as it is.
void SdlPlatform::paintGlyph(int32_t x, int32_t y, uint8_t character, uint8_t fg, int32_t bg) {
    const Glyph& glyph = cp437Glyphs()[character];
    auto* row = static_cast<uint8_t*>(indexed->pixels) + y * cellSize * indexed->pitch + x * cellSize;
    const uint64_t fgPixels = spread(fg);
    const uint64_t bgPixels = bg < 0 ? 0 : spread(static_cast<uint8_t>(bg));
    for (int32_t line = 0; line < cellSize; ++line, row += indexed->pitch) {
        const uint64_t mask = rowMasks[glyph[line]];
        uint64_t pixels = bgPixels;
        if (bg < 0) std::memcpy(&pixels, row, 8);
        pixels = (fgPixels & mask) | (pixels & ~mask);
        std::memcpy(row, &pixels, 8);
    }
    needsPresent = true;
}

void SdlPlatform::setPaletteEntry(int32_t index, uint8_t red, uint8_t green, uint8_t blue) {
    if (index < 0 || index > 255) return;
    const SDL_Color colour{red, green, blue, 255};
    SDL_SetPaletteColors(indexed->format->palette, &colour, index, 1);
    needsPresent = true;
}

void SdlPlatform::clearWindow() {
    SDL_FillRect(indexed, nullptr, 0);
    bannerRow = 0;
    needsPresent = true;
}

void SdlPlatform::printLine(std::string_view text, uint8_t fg) {
    if (bannerRow < rows) {
        const auto count = std::min<size_t>(text.size(), columns);
        for (size_t i = 0; i < count; ++i)
            paintGlyph(static_cast<int32_t>(i), bannerRow, static_cast<uint8_t>(text[i]), fg, -1);
        ++bannerRow;
    }
    // The banner shows only while the chip starts; no key wait comes before it goes.
    presentNow();
}

void SdlPlatform::presentNow() {
    needsPresent = false;
    lastPresentMs = SDL_GetTicks64();
    SDL_BlitSurface(indexed, nullptr, shown, nullptr);
    ++presents;
    if (window == nullptr) return;
    // The largest whole-number scale that fits, centred; black borders.
    SDL_Surface* target = SDL_GetWindowSurface(window);  // new after a resize
    if (target == nullptr) return;
    const int32_t scale = std::max(1, std::min(target->w / width, target->h / height));
    SDL_Rect place{(target->w - width * scale) / 2, (target->h - height * scale) / 2, width * scale,
                   height * scale};
    if (target != lastTarget || target->w != lastTargetWidth || target->h != lastTargetHeight) {
        SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
        lastTarget = target;
        lastTargetWidth = target->w;
        lastTargetHeight = target->h;
    }
    if (target->format->BytesPerPixel == 4) scaleInto(target, place.x, place.y, scale);
    else SDL_BlitScaled(shown, nullptr, target, &place);
    SDL_UpdateWindowSurface(window);
}

// Whole-number scaling straight from palette indices: each source pixel
// becomes a scale x scale block, so the pixels stay sharp.
void SdlPlatform::scaleInto(SDL_Surface* target, int32_t left, int32_t top, int32_t scale) {
    std::array<uint32_t, 256> colour{};
    const SDL_Palette* palette = indexed->format->palette;
    for (int32_t i = 0; i < palette->ncolors && i < 256; ++i)
        colour[i] = SDL_MapRGB(target->format, palette->colors[i].r, palette->colors[i].g, palette->colors[i].b);
    if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
    auto* base = static_cast<uint8_t*>(target->pixels);
    const size_t rowBytes = static_cast<size_t>(width) * scale * 4;
    for (int32_t y = 0; y < height; ++y) {
        const auto* source = static_cast<const uint8_t*>(indexed->pixels) + y * indexed->pitch;
        auto* first = base + (top + y * scale) * target->pitch + left * 4;
        auto* out = reinterpret_cast<uint32_t*>(first);
        for (int32_t x = 0; x < width; ++x)
            for (int32_t k = 0; k < scale; ++k) *out++ = colour[source[x]];
        for (int32_t k = 1; k < scale; ++k) std::memcpy(first + k * target->pitch, first, rowBytes);
    }
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
}

void SdlPlatform::handleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN: {
            const auto& k = event.key.keysym;
            const KeyDownMapping m = mapKeyDown(k.sym, k.scancode, k.mod);
            keyDownShift = (k.mod & KMOD_SHIFT) != 0;
            keyDownTime = event.key.timestamp;
            dropNextText = m.dropText;
            if (m.code != 0) keys.push_back({m.code, keyDownShift});
            break;
        }
        case SDL_TEXTINPUT:
            // The text of a key-down carries its timestamp; allow for a
            // millisecond tick between the two.
            if (dropNextText && event.text.timestamp - keyDownTime <= 1) {
                dropNextText = false;
                break;
            }
            for (int32_t code : keyCodesFromText(event.text.text)) keys.push_back({code, keyDownShift});
            break;
        case SDL_QUIT: keys.push_back({closeRequestKey, false}); break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE: keys.push_back({closeRequestKey, false}); break;
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_RESTORED: needsPresent = true; break;
                default: break;
            }
            break;
        default:
            if (event.type == wakeEventType) {
                wakePending = 0;
                woken = true;
            }
            break;
    }
}

std::optional<KeyPress> SdlPlatform::nextKey(int32_t timeoutMs) {
    const uint64_t start = SDL_GetTicks64();
    for (;;) {
        // Stop at the first key: later events wait in SDL's queue, so ours stays small.
        SDL_Event event;
        while (keys.empty() && !woken && SDL_PollEvent(&event)) handleEvent(event);

        uint64_t now = SDL_GetTicks64();
        if (needsPresent && now - lastPresentMs >= frameMs) presentNow();
        if (!keys.empty()) {
            const KeyPress key = keys.front();
            keys.pop_front();
            woken = false;
            return key;
        }
        if (woken) {
            woken = false;
            return std::nullopt;
        }

        int64_t wait = -1;  // without limit
        if (timeoutMs >= 0) {
            wait = static_cast<int64_t>(timeoutMs) - static_cast<int64_t>(now - start);
            if (wait <= 0) return std::nullopt;
        }
        if (needsPresent) {
            const int64_t untilFrame = static_cast<int64_t>(frameMs - (now - lastPresentMs));
            wait = wait < 0 ? untilFrame : std::min(wait, untilFrame);
        }
        const bool got = wait < 0 ? SDL_WaitEvent(&event) != 0
                                  : SDL_WaitEventTimeout(&event, static_cast<int>(wait)) != 0;
        if (got) handleEvent(event);
    }
}

void SdlPlatform::wake() {
    if (wakePending == 1) return;  // one wake event in the queue is enough
    wakePending = 1;
    SDL_Event event{};
    event.type = wakeEventType;
    if (SDL_PushEvent(&event) != 1) wakePending = 0;
}

std::string SdlPlatform::chooseFileByDialog() {
    std::string path = chooseFileWithGtk();
    if (window != nullptr) {
        // Back to the program: above other windows from now on, and active.
        SDL_SetWindowAlwaysOnTop(window, SDL_TRUE);
        SDL_RaiseWindow(window);
        SDL_SetWindowInputFocus(window);
    }
    presentNow();
    return path;
}

}  // namespace platform
