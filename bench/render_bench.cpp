// How fast tracker-render's renderer plays a busy nine-channel song, as a
// multiple of realtime, next to the bare reference chip core (the Nuked OPL3
// emulation the renderer used to run) fed the same register writes tick by
// tick (nothing but OPL3_WriteReg and OPL3_GenerateStream); and whether the
// two give the same samples.
// Times are the thread's CPU time, and rounds alternate between the two with
// the best of each counting, so that other load on the machine weighs on
// both alike.
//   render_bench [rounds] [passes]   (defaults 5 and 4)
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

extern "C" {
#include <adplug/nukedopl.h>
}

#include "bench/busy_song.h"
#include "render/render.h"
#include "shell/song.h"
#include "sound/play_state.h"
#include "sound/player.h"
#include "sound/voice.h"

namespace {

// CPU time of this thread, in seconds.
double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

constexpr int32_t rate = render::defaultSampleRate;
constexpr int32_t framesPerTick = rate / player::ticksPerSecond;

// The song the benchmark renders.
song::Song theSong;

// The register writes of each tick, as the renderer's chip receives them
// (tick k's writes come before its frames).
using Write = std::pair<int32_t, int32_t>;
std::vector<std::vector<Write>> ticks;

// One untimed render of `passes`, its writes listed by tick.
void recordWrites(int32_t passes, const render::Result& result) {
    ticks.assign(static_cast<size_t>(result.frames / framesPerTick + 1), {});
    render::Request request;
    request.passes = passes;
    render::renderSong(
        theSong, request, [](const int16_t*, int32_t) { return true; }, {},
        [](int64_t tick, int32_t reg, int32_t value) {
            if (tick >= static_cast<int64_t>(ticks.size())) ticks.resize(static_cast<size_t>(tick + 1));
            ticks[static_cast<size_t>(tick)].emplace_back(reg, value);
        });
}

int64_t checksum = 0;  // keeps the samples from being optimised away

// Filled by one untimed run of each, to be compared.
std::vector<int16_t> renderedSamples, bareSamples;
std::vector<int16_t>* keep = nullptr;

double renderSeconds(int32_t passes, render::Result& result) {
    render::Request request;
    request.passes = passes;
    const double start = cpuSeconds();
    result = render::renderSong(theSong, request, [](const int16_t* stereo, int32_t frames) {
        checksum += stereo[0] + stereo[2 * frames - 1];
        if (keep != nullptr) keep->insert(keep->end(), stereo, stereo + 2 * frames);
        return true;
    });
    return cpuSeconds() - start;
}

double bareCoreSeconds(int64_t frames) {
    static opl3_chip core;
    std::vector<int16_t> buffer(2 * framesPerTick);
    const double start = cpuSeconds();
    OPL3_Reset(&core, rate);
    int64_t done = 0;
    for (const auto& writes : ticks) {
        for (const auto& [reg, value] : writes) OPL3_WriteReg(&core, static_cast<Bit16u>(reg), static_cast<Bit8u>(value));
        const auto n = static_cast<int32_t>(std::min<int64_t>(framesPerTick, frames - done));
        if (n <= 0) break;  // the recording may hold ticks past the render's last frame
        OPL3_GenerateStream(&core, buffer.data(), static_cast<Bit32u>(n));
        checksum += buffer[0] + buffer[2 * n - 1];
        if (keep != nullptr) keep->insert(keep->end(), buffer.begin(), buffer.begin() + 2 * n);
        done += n;
    }
    return cpuSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int32_t passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    theSong = bench::busySong();

    render::Result result;
    keep = &renderedSamples;
    renderSeconds(passes, result);  // warm-up, the length for the recording, the samples
    recordWrites(passes, result);
    keep = &bareSamples;
    bareCoreSeconds(result.frames);
    keep = nullptr;
    // Once the release has died away the renderer's chip idles and gives
    // zeros where the reference flickers between 0 and -1.
    size_t same = 0;
    const size_t both = std::min(renderedSamples.size(), bareSamples.size());
    while (same < both && renderedSamples[same] == bareSamples[same]) ++same;
    std::printf("samples: identical to the reference core's through frame %zu of %zu (song end %lld)\n",
                same / 2, both / 2, (long long)result.songFrames);
    size_t writeCount = 0;
    for (const auto& t : ticks) writeCount += t.size();
    const double audio = static_cast<double>(result.frames) / rate;
    std::printf("song: %.1f s of audio (%d passes), %zu ticks, %zu register writes\n", audio, passes, ticks.size(),
                writeCount);

    double bestRender = 1e9;
    double bestBare = 1e9;
    for (int32_t r = 0; r < rounds; ++r) {
        render::Result again;
        const double renderTime = renderSeconds(passes, again);
        const double bareTime = bareCoreSeconds(result.frames);
        bestRender = std::min(bestRender, renderTime);
        bestBare = std::min(bestBare, bareTime);
        std::printf("round %d: renderer %.1fx realtime, bare core %.1fx realtime\n", r + 1, audio / renderTime,
                    audio / bareTime);
    }
    std::printf("best: renderer %.1fx realtime, bare core %.1fx realtime, renderer/core %.3f\n", audio / bestRender,
                audio / bestBare, bestBare / bestRender);
    std::printf("(checksum %lld)\n", static_cast<long long>(checksum));
    return 0;
}
