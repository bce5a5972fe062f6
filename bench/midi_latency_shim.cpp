// Loaded with LD_PRELOAD into tracker_prompt by midi_latency.sh: for every
// key-on write (registers B0..B8 with bit 5 set) it appends to the file named
// by MIDI_LATENCY_LOG the steady-clock time of the call and the time the
// chip library plays the write's frame: the first sample of the note.
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "fmport/fmport.h"

namespace {

// The library sounds a plain write one buffer and a jitter margin after it
// arrives (fmport/timing_internal.h); oplframens gives the time a write for
// a frame must be made, that much before the frame plays.
constexpr double writeDelayNs = (256 + 48) * 1e9 / 48000;

long long nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

std::FILE* log() {
    static std::FILE* file = [] {
        const char* path = std::getenv("MIDI_LATENCY_LOG");
        return path != nullptr ? std::fopen(path, "w") : nullptr;
    }();
    return file;
}

}  // namespace

extern "C" int oplout(int reg, int value) {
    using Out = int (*)(int, int);
    static const Out real = reinterpret_cast<Out>(dlsym(RTLD_NEXT, "oplout"));
    const long long called = nowNs();
    const int result = real(reg, value);
    if (reg >= 0xB0 && reg <= 0xB8 && (value & 0x20) != 0 && log() != nullptr) {
        const long long frame = oplclock();
        const long long sounds = oplframens(frame) + static_cast<long long>(writeDelayNs);
        std::fprintf(log(), "keyon %lld %lld\n", called, sounds);
        std::fflush(log());
    }
    return result;
}
