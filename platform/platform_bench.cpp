// How long drawing and presenting take for the three kinds of change the
// program makes: a full redraw (every cell drawn twice: the program writes
// character and attribute of each cell, and each write draws the cell), a
// clock update (8 cells on one cell row, 8 pixel rows) and a row tick (the
// pattern view's 32 cell rows, 256 pixel rows: every cell new, and a
// pattern of notes scrolled by one row as it is while a song plays).
//
// Usage: platform_bench [rounds] [scale]. The window is sized to 640x400
// times the scale. Runs on SDL's dummy video driver unless a display is
// given; under X the present includes the upload to the X server. Each
// change is also measured with the whole picture repainted (a palette entry
// flipped before the present), which is what every present cost before
// presents were limited to the changed cell rows.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/sdl_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-26s median %7.3f ms  p95 %7.3f ms  max %7.3f ms\n", what, ms[ms.size() / 2],
                ms[ms.size() * 95 / 100], ms.back());
}

// Sizes the window and waits until its surface has that size.
bool sizeWindow(SDL_Window* window, int32_t scale) {
    SDL_SetWindowSize(window, 640 * scale, 400 * scale);
    for (int tries = 0; tries < 200; ++tries) {
        SDL_PumpEvents();
        const SDL_Surface* s = SDL_GetWindowSurface(window);
        if (s != nullptr && s->w == 640 * scale && s->h == 400 * scale) return true;
        SDL_Delay(10);
    }
    return false;
}

// A pattern view line: row number, then five channels of "C-2 01 000"
// cells; channel j has a note every 2 + j rows.
void drawPatternLine(platform::SdlPlatform& platform, int32_t screenRow, int32_t row) {
    const uint8_t bg = screenRow == 28 ? 1 : 0;
    char number[3];
    std::snprintf(number, sizeof number, "%02X", row & 0x3F);
    platform.drawCell(0, screenRow, static_cast<uint8_t>(number[0]), 7, bg);
    platform.drawCell(1, screenRow, static_cast<uint8_t>(number[1]), 7, bg);
    for (int32_t j = 0; j < 5; ++j) {
        std::string cell = "... .. ...";
        if (row % (2 + j) == 0) {
            cell = "C-1 0x 000";
            cell[0] = "CDEFGAB"[(row / (2 + j)) % 7];
            cell[2] = static_cast<char>('1' + row % 3);
            cell[5] = static_cast<char>('1' + j);
        }
        for (int32_t i = 0; i < 10; ++i)
            platform.drawCell(3 + 11 * j + i, screenRow, static_cast<uint8_t>(cell[i]), 7, bg);
    }
}

struct Change {
    const char* name;
    std::function<void(int)> draw;
};

// What the editors change between two pictures, from all to little.
std::vector<Change> changesOf(platform::SdlPlatform& platform) {
    return {
        {"full redraw",
         [&](int round) {
             for (int32_t y = 0; y < 50; ++y)
                 for (int32_t x = 0; x < 80; ++x) {
                     const auto character = static_cast<uint8_t>(x + y + round);
                     const auto attr = static_cast<uint8_t>(x * 3 + y + round);
                     platform.drawCell(x, y, character, 7, 0);
                     platform.drawCell(x, y, character, attr & 15, attr >> 4);
                 }
         }},
        {"clock update (8 rows)",
         [&](int round) {
             for (int32_t x = 0; x < 8; ++x)
                 platform.drawCell(70 + x, 1, static_cast<uint8_t>('0' + (round + x) % 10), 14, 0);
         }},
        {"pattern scroll (256 rows)",
         [&](int round) {
             for (int32_t k = 0; k < 32; ++k) drawPatternLine(platform, 12 + k, round + k);
         }},
        {"row tick, all new (256 rows)",
         [&](int round) {
             for (int32_t y = 12; y < 44; ++y)
                 for (int32_t x = 0; x < 58; ++x)
                     platform.drawCell(x, y, static_cast<uint8_t>('A' + (x + y + round) % 26), 7, y == 28 ? 1 : 0);
         }},
    };
}

void measure(platform::SdlPlatform& platform, const Change& change, int rounds) {
    std::vector<double> drawing, presenting, presentingWhole;
    // Interleaved, so that both see the same load on the machine.
    for (int round = 0; round < 2 * rounds; ++round) {
        const bool whole = round % 2 == 1;
        if (whole) platform.setPaletteEntry(15, 255, 255, static_cast<uint8_t>(round / 2 % 2 == 0 ? 255 : 254));
        const auto start = Clock::now();
        change.draw(round);
        const auto drawn = Clock::now();
        platform.presentNow();
        const auto shown = Clock::now();
        if (!whole) drawing.push_back(msBetween(start, drawn));
        (whole ? presentingWhole : presenting).push_back(msBetween(drawn, shown));
    }
    std::printf("%s:\n", change.name);
    report("  drawing", drawing);
    report("  present", presenting);
    report("  present, whole picture", presentingWhole);
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("SDL_VIDEODRIVER") == nullptr)
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int32_t scale = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;

    platform::SdlPlatform platform;
    if (!platform.openWindow()) {
        std::fprintf(stderr, "platform_bench: %s\n", platform.lastError().c_str());
        return 1;
    }
    SDL_Window* window = SDL_GetWindowFromID(1);
    if (window == nullptr || !sizeWindow(window, scale)) {
        std::fprintf(stderr, "platform_bench: no %dx%d window: %s\n", 640 * scale, 400 * scale, SDL_GetError());
        return 1;
    }
    for (int i = 0; i < 16; ++i)
        platform.setPaletteEntry(i, static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16), 128);
    platform.presentNow();
    const SDL_Surface* surface = SDL_GetWindowSurface(window);
    std::printf("video driver %s, window surface %dx%d %s, %d rounds\n", SDL_GetCurrentVideoDriver(), surface->w,
                surface->h, SDL_GetPixelFormatName(surface->format->format), rounds);
    for (const Change& change : changesOf(platform)) measure(platform, change, rounds);
    return 0;
}
