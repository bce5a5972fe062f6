#include "platform/sdl_platform.h"

#include <SDL.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/cell_picture.h"
#include "platform/key_mapping.h"
#include "platform/key_wait_budget.h"
#include "platform/picture_scale.h"
#include "platform/x_errors.h"
#include "platform/x_wait.h"
#include "platform/x_window.h"

namespace platform {

namespace {

constexpr int32_t cellSize = 8;
constexpr int32_t width = SdlPlatform::columns * cellSize;
constexpr int32_t height = SdlPlatform::rows * cellSize;
// SDL's pump does more than read X (the screen saver, devices): it runs at
// least this often even while X is quiet.
constexpr uint64_t housekeepingMs = 250;
constexpr int32_t desktopMargin = 64;  // room for panels and the title bar
constexpr int32_t videoAttempts = 5;
constexpr uint32_t videoRetryMs = 50;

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

SdlPlatform::SdlPlatform(FileDialog chooser) : dialog(std::move(chooser)) {
    indexed = SDL_CreateRGBSurfaceWithFormat(0, width, height, 8, SDL_PIXELFORMAT_INDEX8);
    if (indexed == nullptr) {
        error = std::string("no memory for the picture: ") + SDL_GetError();
        return;
    }
    // SDL starts a palette white; until the program sets its colours the
    // window stays black.
    std::array<SDL_Color, 256> black{};
    for (auto& c : black) c.a = 255;
    SDL_SetPaletteColors(indexed->format->palette, black.data(), 0, 256);
    // The cells are drawn into the surface's rows, 640 bytes each.
    if (indexed->pitch != width) {
        error = "the picture's rows are not 640 bytes";
        SDL_FreeSurface(indexed);
        indexed = nullptr;
        return;
    }
    cells = std::make_unique<CellPicture>(static_cast<uint8_t*>(indexed->pixels));
    wakeEventType = SDL_RegisterEvents(1);
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

SdlPlatform::~SdlPlatform() {
    if (window != nullptr) SDL_DestroyWindow(window);
    if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_FreeSurface(indexed);
    if (wakeFd >= 0) close(wakeFd);
}

// Without a window nobody could ever press a key: the caller says why and stops.
bool SdlPlatform::fail(const std::string& what, const char* why) {
    error = "cannot open the window (" + what + "): " + why;
    if (window != nullptr) SDL_DestroyWindow(window);
    window = nullptr;
    return false;
}

bool SdlPlatform::openWindow() {
    if (window != nullptr) return true;
    if (indexed == nullptr) return false;  // the constructor said why
    // Ctrl+C and kill end the process as usual; a close request is a key.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The picture goes to the window's own surface: no GL context, which on
    // a desktop without a GPU driver (software GL) costs far more per frame
    // than a plain scaled copy of the cells that changed.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ignoreMessagesToGoneWindows();
    if (!videoStarted) {
        // A busy X server turns connections away now and then (its queue of
        // new connections is full); a moment later it takes them.
        for (int32_t attempt = 1; SDL_InitSubSystem(SDL_INIT_VIDEO) != 0; ++attempt) {
            if (attempt == videoAttempts) return fail("video", SDL_GetError());
            SDL_Delay(videoRetryMs);
        }
        videoStarted = true;
    }
    if (invisibleDriverByDefault()) return fail("video", "no display");

    const int32_t scale = windowScale();
    window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width * scale,
                              height * scale, SDL_WINDOW_RESIZABLE);
    if (window == nullptr) return fail("window", SDL_GetError());
    setTitleOnX(window, title);
    SDL_SetWindowMinimumSize(window, width, height);
    if (SDL_GetWindowSurface(window) == nullptr) return fail("window surface", SDL_GetError());
    SDL_StartTextInput();
    xConnection = wakeFd >= 0 ? xConnectionOf(window) : nullptr;
    wakesByFd = xConnection != nullptr;
    error.clear();
    surfaceStale = windowStale = needsPresent = true;
    return true;
}

void SdlPlatform::setTitle(std::string_view text) {
    title = text;
    if (window == nullptr) return;
    SDL_SetWindowTitle(window, title.c_str());
    setTitleOnX(window, title);
}

SDL_Surface* SdlPlatform::windowSurface() const {
    return window != nullptr ? SDL_GetWindowSurface(window) : nullptr;
}

void SdlPlatform::drawCell(int32_t x, int32_t y, uint8_t character, uint8_t fg, uint8_t bg) {
    if (cells) cells->drawCell(x, y, character, fg, bg);
}

void SdlPlatform::drawPixels(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* indices) {
    if (cells) cells->drawPixels(x, y, w, h, indices);
}

void SdlPlatform::setPaletteEntry(int32_t index, uint8_t red, uint8_t green, uint8_t blue) {
    if (index < 0 || index > 255 || indexed == nullptr) return;
    SDL_Color& entry = indexed->format->palette->colors[index];
    if (entry.r == red && entry.g == green && entry.b == blue) return;
    const SDL_Color colour{red, green, blue, 255};
    SDL_SetPaletteColors(indexed->format->palette, &colour, index, 1);
    coloursStale = true;
    cells->markAllDirty();  // which cells use the colour is not worth tracking: it changes at start-up only
}

void SdlPlatform::clearWindow() {
    if (cells) cells->clear();
}

void SdlPlatform::printLine(std::string_view text, uint8_t fg) {
    if (cells) cells->printLine(text, fg);
    // The banner shows only while the chip starts; no key wait comes before it goes.
    presentNow();
}

// Converting and sending the whole picture costs milliseconds at large
// scales; a key or a clock tick changes a few cells, so only those go.
void SdlPlatform::presentNow() {
    needsPresent = false;
    lastPresentMs = SDL_GetTicks64();
    ++presents;
    if (cells == nullptr) return;
    SDL_Surface* target = window != nullptr ? SDL_GetWindowSurface(window) : nullptr;  // new after a resize
    if (target == nullptr) {
        cells->takeChangedAreas();  // nowhere to show them; a new window is painted whole
        return;
    }
    if (target != lastTarget || target->w != lastTargetWidth || target->h != lastTargetHeight ||
        target->format->format != lastTargetFormat) {
        surfaceStale = true;
        lastTarget = target;
        lastTargetWidth = target->w;
        lastTargetHeight = target->h;
        lastTargetFormat = target->format->format;
    }
    if (surfaceStale) {
        SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));  // the borders
        cells->markAllDirty();
        windowStale = true;
        surfaceStale = false;
        coloursStale = true;
    }
    if (coloursStale) {
        colours = mapColours(*indexed->format->palette, *target->format);
        coloursStale = false;
    }
    // The largest whole-number scale that fits, centred; black borders.
    const int32_t scale = std::max(1, std::min(target->w / width, target->h / height));
    const int32_t left = (target->w - width * scale) / 2;
    const int32_t top = (target->h - height * scale) / 2;
    const std::vector<SDL_Rect> changed = paintChangedCells(target, left, top, scale);
    if (windowStale) {
        SDL_UpdateWindowSurface(window);
        windowStale = false;
    } else if (!changed.empty()) {
        SDL_UpdateWindowSurfaceRects(window, changed.data(), static_cast<int>(changed.size()));
    }
}

// The changed cells, in a few rectangles, scaled into the window surface;
// the rectangles of the window they cover.
std::vector<SDL_Rect> SdlPlatform::paintChangedCells(SDL_Surface* target, int32_t left, int32_t top, int32_t scale) {
    std::vector<SDL_Rect> rects;
    for (const CellPicture::Area& a : cells->takeChangedAreas()) {
        const SDL_Rect area{a.x, a.y, a.w, a.h};
        scaleArea(*indexed, area, *target, left, top, scale, colours);
        rects.push_back({left + area.x * scale, top + area.y * scale, area.w * scale, area.h * scale});
    }
    return rects;
}

void SdlPlatform::handleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN: {
            const auto& k = event.key.keysym;
            const KeyDownMapping m = mapKeyDown(k.sym, k.scancode, k.mod);
            keyDownShift = (k.mod & KMOD_SHIFT) != 0;
            // Keys outside the typing block (Shift among them) leave a dead
            // key's composing as it is.
            if (const int32_t german = germanKeyAt(k.scancode, k.mod); german != 0) {
                keyDownGerman = textAwaited ? notAPianoKey : german;
                textAwaited = m.code == 0 && !m.dropText;
            } else {
                keyDownGerman = 0;
            }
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
        {
            const std::vector<int32_t> codes = keyCodesFromText(event.text.text);
            // The position belongs to the one character its key typed; text
            // from elsewhere (an input method) has none.
            const bool ownKey = codes.size() == 1 && event.text.timestamp - keyDownTime <= 1;
            for (int32_t code : codes) keys.push_back({code, keyDownShift, ownKey ? keyDownGerman : 0});
            keyDownGerman = 0;
            textAwaited = false;
            break;
        }
        case SDL_QUIT: keys.push_back({closeRequestKey, false}); break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE: keys.push_back({closeRequestKey, false}); break;
                // A new surface after a resize may sit where the old one
                // was, with the same size: paint it whole all the same.
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    surfaceStale = true;
                    needsPresent = true;
                    break;
                // The surface still holds the picture; the window lost it.
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_RESTORED:
                    windowStale = true;
                    needsPresent = true;
                    break;
                default: break;
            }
            break;
        default: break;  // a wake event only ended the sleep; wakePending tells
    }
}

std::optional<KeyPress> SdlPlatform::nextKey(int32_t timeoutMs) {
    const uint64_t start = SDL_GetTicks64();
    for (;;) {
        // Stop at the first key: later events wait in SDL's queue, so ours stays small.
        SDL_Event event;
        uint64_t now = SDL_GetTicks64();
        if (!xQuiet || now - lastPumpMs >= housekeepingMs) {
            while (keys.empty() && SDL_PollEvent(&event)) handleEvent(event);
            lastPumpMs = now;
        } else {
            // X sent nothing since the last pump: what SDL queued without it
            // (events pushed by its other threads) is taken as it stands.
            while (keys.empty() && SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1)
                handleEvent(event);
        }
        xQuiet = false;
        const bool woken = wakePending.exchange(false);

        now = SDL_GetTicks64();
        if (presentPending() && now - lastPresentMs >= presentIntervalMs) presentNow();
        if (!keys.empty()) {
            const KeyPress key = keys.front();
            keys.pop_front();
            return key;
        }
        if (woken) return std::nullopt;

        const std::optional<int64_t> budget =
            keyWaitSleepMs(timeoutMs, now - start, presentPending(), now - lastPresentMs);
        if (!budget) return std::nullopt;
        const int64_t wait = *budget;
        if (xConnection != nullptr) {
            const Awake awake = sleepOnConnection(xConnection, wakeFd, wait);
            // A sleep that ended with nothing from X leaves nothing for
            // SDL's pump to read: a view that looks many times a second
            // pumps only when X spoke (and for SDL's housekeeping now and then).
            xQuiet = !awake.byConnection;
            if (awake.byWakeFd) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = read(wakeFd, &count, sizeof count);
                // X sent nothing: SDL's queue is looked at when the caller
                // waits again, after drawing, and not twice for one wake.
                if (!awake.byConnection && wakePending.exchange(false)) return std::nullopt;
            }
            const bool timedOut = !awake.byWakeFd && !awake.byConnection && timeoutMs >= 0 &&
                                  SDL_GetTicks64() - start >= static_cast<uint64_t>(timeoutMs);
            if (timedOut && !presentPending()) return std::nullopt;
            continue;  // what came is taken from SDL's queue at the top
        }
        const bool got = wait < 0 ? SDL_WaitEvent(&event) != 0
                                  : SDL_WaitEventTimeout(&event, static_cast<int>(wait)) != 0;
        if (got) handleEvent(event);
    }
}

void SdlPlatform::wake() {
    if (wakePending.exchange(true)) return;  // one wake on its way is enough
    if (wakesByFd) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wakeFd, &one, sizeof one);
        return;
    }
    // A full queue drops the event; the flag stays up for the next look.
    SDL_Event event{};
    event.type = wakeEventType;
    SDL_PushEvent(&event);
}

std::string SdlPlatform::chooseFileByDialog(FileChoice choice) {
    if (!dialog) return {};
    std::string path = dialog(choice);
    dropKeysTypedMeanwhile();
    if (window != nullptr) {
        // Back to the program: above other windows from now on, and active.
        SDL_SetWindowAlwaysOnTop(window, SDL_TRUE);
        SDL_RaiseWindow(window);
        SDL_SetWindowInputFocus(window);
    }
    windowStale = true;  // the dialog covered part of it
    presentNow();
    return path;
}

// Keys typed into our window while the dialog was up would otherwise run
// as commands once it closed. A close request is no key and stays.
void SdlPlatform::dropKeysTypedMeanwhile() {
    syncWithServer(xConnection);
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
    std::deque<KeyPress> kept;
    for (const KeyPress& key : keys)
        if (key.code == closeRequestKey) kept.push_back(key);
    keys.swap(kept);
    dropNextText = false;
}

}  // namespace platform
