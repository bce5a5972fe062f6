#pragma once
// What the reference programs of the CPU comparison share with the tracker
// and nothing more: a resizable 640x400 window drawn through its surface, the
// sound device opened as the chip library opens it (48 kHz, stereo, signed
// 16 bits, 256-frame buffers), and an event loop that sleeps in
// SDL_WaitEventTimeout.
#include <SDL.h>

namespace sdlref {

constexpr int windowWidth = 640;
constexpr int windowHeight = 400;
constexpr int sampleRate = 48000;
constexpr int channels = 2;
constexpr int bufferFrames = 256;
constexpr int defaultWaitMs = 1000;

// Opens the window and the device, starts the callback and runs the event
// loop until the window is closed or Escape is pressed. The exit status:
// 0, or 1 when the window or the device cannot open (the reason on stderr).
int run(const char* title, SDL_AudioCallback callback, void* userdata, int waitMs);

// The loop's timeout from the first argument, defaultWaitMs without one.
int waitFromArguments(int argc, char** argv);

}  // namespace sdlref
