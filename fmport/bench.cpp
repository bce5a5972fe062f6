// Emulation speed with all nine channels sounding, as a multiple of real
// time. Renders through the same path as the audio callback, with a player's
// worth of writes (pitch and volume on every channel) every 20 ms tick.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "fmport/chip_internal.h"
#include "fmport/stream_internal.h"
#include "fmport/test_tone_internal.h"
#include "fmport/timing_internal.h"
#include "fmport/write_queue_internal.h"

namespace {

using namespace fmport;
using Clock = std::chrono::steady_clock;

constexpr int32_t seconds = 60;
constexpr int32_t tickFrames = timing::sampleRate / 50;

void startNineChannels() {
    for (int32_t channel = 0; channel < 9; ++channel)
        for (const auto& w : testtone::toneOn(channel, 3 + channel % 4, 0x150 + 16 * channel)) {
            // Feedback and full modulation: the dearest path through the core.
            const int32_t value = (w.reg >= 0x40 && w.reg <= 0x55 && (w.reg & 7) < 3) ? 0x10
                                  : (w.reg >= 0xC0 && w.reg <= 0xC8)                   ? 0x0E
                                                                                       : w.value;
            writes::submit(w.reg, value, 0);
        }
}

// CPU time of this thread: on a shared machine wall time measures the
// neighbours as much as the emulator.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Speed {
    double wall;  // multiples of real time
    double cpu;
};

Speed run(bool withWrites) {
    stream::reset();
    writes::setMode(writes::Mode::queued);
    startNineChannels();
    std::vector<int16_t> buffer(2 * timing::bufferFrames);
    const int64_t periodNs = timing::bufferFrames * timing::nsPerSecond / timing::sampleRate;
    const int64_t buffers = int64_t(seconds) * timing::sampleRate / timing::bufferFrames;
    int64_t nextTick = 0;
    int64_t checksum = 0;
    const auto start = Clock::now();
    const double cpuStart = threadSeconds();
    for (int64_t k = 0; k < buffers; ++k) {
        const int64_t nowNs = k * periodNs;
        if (withWrites && k * timing::bufferFrames >= nextTick) {
            for (int32_t channel = 0; channel < 9; ++channel) {
                const int32_t op = testtone::operatorOffset[channel];
                writes::submit(0x40 + op, 0x10 + int32_t(k % 8), nowNs);
                writes::submit(0x43 + op, int32_t(k % 16), nowNs);
                writes::submit(0xA0 + channel, 0x50 + int32_t(k % 64), nowNs);
                writes::submit(0xB0 + channel, 0x2D, nowNs);
            }
            nextTick += tickFrames;
        }
        stream::fill(buffer.data(), timing::bufferFrames, nowNs);
        checksum += buffer[k % buffer.size()];
    }
    const double cpu = threadSeconds() - cpuStart;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    writes::setMode(writes::Mode::off);
    if (checksum == 0) std::printf("(silent: the benchmark measured nothing)\n");
    return {seconds / elapsed, seconds / cpu};
}

}  // namespace

int main() {
    std::printf("fmport: %d s of audio, nine channels sounding, 256-frame buffers\n", seconds);
    const Speed plain = run(false);
    std::printf("emulation only:             %6.1fx real time (CPU time), %6.1fx (wall)\n",
                plain.cpu, plain.wall);
    const Speed ticked = run(true);
    std::printf("with 36 writes every 20 ms: %6.1fx real time (CPU time), %6.1fx (wall)\n",
                ticked.cpu, ticked.wall);
    return 0;
}
