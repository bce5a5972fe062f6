#include "fmport/device_internal.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace fmport {

namespace {

constexpr int32_t bytesPerFrame = 2 * sizeof(int16_t);

void audioCallback(void* live, Uint8* stream, int length) {
    static_cast<LiveStream*>(live)->fill(reinterpret_cast<int16_t*>(stream),
                                         length / bytesPerFrame, timing::nowNs());
}

// ALSA's library prints its own lines on stderr when no card answers; the
// reason this library gives (oplerror) says it in one line instead.
extern "C" void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

void quietAlsa() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    // The same library SDL loads later; kept loaded for the life of the process.
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (alsa == nullptr) return;
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(ignoreAlsaMessage);
}

}  // namespace

struct Device::System {
    SDL_AudioDeviceID deviceId = 0;
};

Device::Device(LiveStream& live) : live(live), system(std::make_unique<System>()) {}

Device::~Device() { close(); }

void Device::setReason(const char* what, const char* detail) {
    std::snprintf(reason.data(), reason.size(), "%s%s", what, detail);
    // The caller shows it on one line.
    std::replace(reason.begin(), reason.end(), '\n', ' ');
}

bool Device::open() {
    close();
    quietAlsa();
    // Only audio: the window code initialises video on its own.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        setReason("no audio device: ", SDL_GetError());
        live.start(LiveStream::Mode::direct, timing::nowNs());
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = timing::bufferFrames;
    wanted.callback = audioCallback;
    wanted.userdata = &live;
    SDL_AudioSpec obtained{};
    // No allowed changes: SDL converts if the hardware differs, so the
    // callback always sees this format and buffer size.
    system->deviceId = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (system->deviceId == 0) {
        setReason("no audio device: ", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        live.start(LiveStream::Mode::direct, timing::nowNs());
        return false;
    }
    // The stream starts before the first callback can run; no writer touches
    // the chip after. The disk driver writes a file that nobody hears as it
    // is made: rather than keep the wall clock it waits for the player, and
    // the file gets every write on its frame.
    const char* driver = SDL_GetCurrentAudioDriver();
    const bool toFile = driver != nullptr && std::strcmp(driver, "disk") == 0;
    live.start(LiveStream::Mode::device, timing::nowNs(),
               toFile ? LiveStream::Pace::waitsForWriter : LiveStream::Pace::realTime);
    SDL_PauseAudioDevice(system->deviceId, 0);
    playing = true;
    return true;
}

void Device::close() {
    if (system->deviceId != 0) {
        // Someone may have shut SDL down already, taking the device with it.
        if (SDL_WasInit(SDL_INIT_AUDIO) != 0) {
            SDL_CloseAudioDevice(system->deviceId);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        system->deviceId = 0;
        setReason("no audio device: the library has shut down", "");
    }
    playing = false;
    live.stop();
}

const char* Device::error() const { return playing ? nullptr : reason.data(); }

}  // namespace fmport
