#include "fmport/device_internal.h"

#include <SDL.h>

#include "fmport/stream_internal.h"
#include "fmport/timing_internal.h"
#include "fmport/write_queue_internal.h"

namespace fmport::device {

namespace {

constexpr int32_t bytesPerFrame = 2 * sizeof(int16_t);

// Main thread only (start-up and exit).
SDL_AudioDeviceID deviceId = 0;

void audioCallback(void*, Uint8* stream, int length) {
    stream::fill(reinterpret_cast<int16_t*>(stream), length / bytesPerFrame, timing::nowNs());
}

}  // namespace

bool open() {
    close();
    stream::reset();
    // Only audio: the window code initialises video on its own.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        writes::setMode(writes::Mode::direct);
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = timing::sampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = timing::bufferFrames;
    wanted.callback = audioCallback;
    SDL_AudioSpec obtained{};
    // No allowed changes: SDL converts if the hardware differs, so the
    // callback always sees this format and buffer size.
    deviceId = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (deviceId == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        writes::setMode(writes::Mode::direct);
        return false;
    }
    // Queue before the first callback can run; no writer touches the chip after.
    writes::setMode(writes::Mode::queued);
    SDL_PauseAudioDevice(deviceId, 0);
    return true;
}

void close() {
    if (deviceId != 0) {
        // Someone may have shut SDL down already, taking the device with it.
        if (SDL_WasInit(SDL_INIT_AUDIO) != 0) {
            SDL_CloseAudioDevice(deviceId);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        deviceId = 0;
    }
    writes::setMode(writes::Mode::off);
}

}  // namespace fmport::device
