/*
 * Runs a bare SDL program around an audio callback that the caller supplies. After start-up the
 * callback gets its data on SDL's audio thread, while the calling thread sleeps in the event loop
 * and repaints the window black when needed. A failed start-up step prints its reason, shuts SDL
 * down and becomes the exit status.
 */
#include "bench/sdl_reference.h"

#include <cstdio>
#include <cstdlib>

namespace sdlref {

namespace {

// A fresh or resized surface shows garbage until it is drawn once.
void paintBlack(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_UpdateWindowSurface(window);
}

int fail(const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, SDL_GetError());
    SDL_Quit();
    return 1;
}

}  // namespace

int run(const char* title, SDL_AudioCallback callback, void* userdata, int waitMs) {
    // The tracker draws to the window surface without GL; so does this.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) return fail("SDL_Init");
    SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, windowWidth,
                                          windowHeight, SDL_WINDOW_RESIZABLE);
    if (window == nullptr) return fail("SDL_CreateWindow");
    paintBlack(window);

    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = channels;
    wanted.samples = bufferFrames;
    wanted.callback = callback;
    wanted.userdata = userdata;
    SDL_AudioSpec obtained{};
    // With 0 as the last argument SDL allows no deviation and converts if the hardware differs, so
    // the callback can rely on the wanted format.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) return fail("SDL_OpenAudioDevice");
    // A device opens paused; the callback gets no calls until this.
    SDL_PauseAudioDevice(device, 0);

    for (bool running = true; running;) {
        SDL_Event event;
        // On a timeout the event is not filled in, so it must not be examined.
        if (SDL_WaitEventTimeout(&event, waitMs) == 0) continue;
        switch (event.type) {
            case SDL_QUIT: running = false; break;
            case SDL_KEYDOWN: running = event.key.keysym.sym != SDLK_ESCAPE; break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    paintBlack(window);
                break;
            default: break;
        }
    }
    // Closed first, so the callback has stopped using userdata before the rest goes away.
    SDL_CloseAudioDevice(device);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

int waitFromArguments(int argc, char** argv) {
    if (argc < 2) return defaultWaitMs;
    const int ms = std::atoi(argv[1]);
    return ms > 0 ? ms : defaultWaitMs;
}

}  // namespace sdlref
