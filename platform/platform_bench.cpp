// How long a full redraw takes: every cell of the screen drawn twice (the
// program writes character and attribute of each cell, and each write
// draws the cell), then one present. Runs on SDL's dummy video driver
// unless a display is given.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/sdl_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms) sum += m;
    std::printf("%-22s median %.3f ms  mean %.3f ms  p95 %.3f ms  max %.3f ms\n", what, ms[ms.size() / 2],
                sum / ms.size(), ms[ms.size() * 95 / 100], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("SDL_VIDEODRIVER") == nullptr)
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;

    platform::SdlPlatform window;
    window.openWindow();
    for (int i = 0; i < 16; ++i)
        window.setPaletteEntry(i, static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16), 128);
    std::printf("video driver %s, window surface ", SDL_GetCurrentVideoDriver());
    const SDL_Surface* surface = SDL_GetWindowSurface(SDL_GetWindowFromID(1));
    if (surface != nullptr) std::printf("%dx%d %s\n", surface->w, surface->h, SDL_GetPixelFormatName(surface->format->format));
    else std::printf("?\n");

    std::vector<double> drawing, presenting, total;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        for (int32_t y = 0; y < 50; ++y)
            for (int32_t x = 0; x < 80; ++x) {
                const auto character = static_cast<uint8_t>(x + y + round);
                const auto attr = static_cast<uint8_t>(x * 3 + y + round);
                window.drawCell(x, y, character, 7, 0);                // the character entry
                window.drawCell(x, y, character, attr & 15, attr >> 4);  // then the attribute
            }
        const auto drawn = Clock::now();
        window.presentNow();
        const auto shown = Clock::now();
        drawing.push_back(msBetween(start, drawn));
        presenting.push_back(msBetween(drawn, shown));
        total.push_back(msBetween(start, shown));
    }
    // The palette-to-ARGB step of a present on its own.
    std::vector<double> converting;
    SDL_Surface* argb = SDL_CreateRGBSurfaceWithFormat(0, 640, 400, 32, SDL_PIXELFORMAT_ARGB8888);
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        SDL_BlitSurface(const_cast<SDL_Surface*>(window.picture()), nullptr, argb, nullptr);
        converting.push_back(msBetween(start, Clock::now()));
    }
    SDL_FreeSurface(argb);

    std::printf("%d rounds of 8000 cell draws and one present\n", rounds);
    report("8000 drawCell", drawing);
    report("present", presenting);
    report("  of it 8->32 blit", converting);
    report("full redraw", total);
    return 0;
}
