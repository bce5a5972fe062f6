// Plays a song whose channel 0 starts a short note on every row through the
// real chip library with SDL's disk audio driver, then finds the note onsets
// in the written stream and reports how far they lie from the tick grid.
//   onset_bench [seconds] [speed]   (defaults 20 and 3)
// The grid is fitted to the onsets (period and phase), so a driver that runs
// a little fast or slow against the wall clock does not count as lateness.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fmport/fmport.h"
#include "shell/song.h"
#include "app/startup.h"
#include "sound/player.h"

namespace {

constexpr double sampleRate = 48000.0;

// A carrier sine that sounds at once and dies within a few milliseconds, so
// every row's note starts from silence.
void makeSong(int32_t speed) {
    song::writeInstrument(1, {0x01, 0x01, 0x3F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x00});
    for (int32_t r = 0; r < 64; ++r) {
        const int32_t values[] = {r % 12, 4, 1, 0, 0};
        for (int32_t f = 0; f < 5; ++f) song::setTrackValue(song::trackIndex(1, r, f), values[f]);
    }
    song::orderTable[song::orderIndex(0, 0)] = 1;
    song::shared.speed = speed;
    song::computeTrackBases();
    song::loadEditBuffer();
}

void play(int32_t seconds, int32_t speed) {
    app::resetProgramState();
    oplinit();
    oplout(0x01, 32);
    makeSong(speed);
    player::togglePlayback();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    player::togglePlayback();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

std::vector<double> onsets(const std::string& path) {
    std::vector<int16_t> samples;  // left channel
    std::ifstream in(path, std::ios::binary);
    int16_t frame[2];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) samples.push_back(frame[0]);
    std::vector<double> found;
    int32_t quiet = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) >= 512) {
            if (quiet >= 480) found.push_back(static_cast<double>(i));  // after 10 ms of silence
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    const int32_t speed = argc > 2 ? std::max(2, std::atoi(argv[2])) : 3;
    const std::string path = "/tmp/onset_bench_" + std::to_string(getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    if (getenv("SDL_DISKAUDIODELAY") == nullptr) setenv("SDL_DISKAUDIODELAY", "5", 1);

    const pid_t child = fork();
    if (child == 0) {
        play(seconds, speed);
        std::exit(0);  // the chip library closes the device on exit
    }
    int status = 0;
    waitpid(child, &status, 0);

    const std::vector<double> at = onsets(path);
    std::remove(path.c_str());
    if (at.size() < 10) {
        std::printf("only %zu onsets found\n", at.size());
        return 1;
    }
    // Least-squares line through (row index, onset frame). The driver's
    // pacing is not the wall clock's, so rows are counted with the median
    // spacing of neighbouring onsets, not the nominal one.
    const double nominal = speed * 0.020 * sampleRate;
    std::vector<double> gaps;
    for (size_t i = 1; i < at.size(); ++i) gaps.push_back(at[i] - at[i - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const double typicalGap = gaps[gaps.size() / 2];
    std::vector<double> index{0.0};
    for (size_t i = 1; i < at.size(); ++i)
        index.push_back(index.back() + std::max(1.0, std::round((at[i] - at[i - 1]) / typicalGap)));
    // The disk driver's pacing wanders with the machine's load, so the grid
    // is fitted locally: a line through the 21 onsets around each one.
    auto fitAt = [&](size_t first, size_t last, double x) {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (size_t i = first; i < last; ++i, ++n) {
            sx += index[i];
            sy += at[i];
            sxx += index[i] * index[i];
            sxy += index[i] * at[i];
        }
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        return (sy - slope * sx) / n + slope * x;
    };
    constexpr size_t half = 10;
    std::vector<double> distanceMs;
    for (size_t i = 0; i < at.size(); ++i) {
        const size_t first = i >= half ? i - half : 0;
        const size_t last = std::min(at.size(), first + 2 * half + 1);
        distanceMs.push_back(std::abs(at[i] - fitAt(first, last, index[i])) * 1000.0 / sampleRate);
    }
    const double period = (at.back() - at.front()) / index.back();
    std::sort(distanceMs.begin(), distanceMs.end());
    auto pct = [&](double p) { return distanceMs[static_cast<size_t>(p * (distanceMs.size() - 1))]; };
    std::printf("%zu onsets over %d s at speed %d; grid period %.2f frames (nominal %.0f, driver pacing %.3f)\n",
                at.size(), seconds, speed, period, nominal, period / nominal);
    std::printf("distance from the fitted grid: median %.3f ms  p99 %.3f ms  max %.3f ms\n", pct(0.5), pct(0.99),
                distanceMs.back());
    // What a listener hears: each row's length against the typical one.
    std::vector<double> gapErrorMs;
    for (size_t i = 1; i < at.size(); ++i)
        if (index[i] - index[i - 1] == 1)
            gapErrorMs.push_back(std::abs(at[i] - at[i - 1] - typicalGap) * 1000.0 / sampleRate);
    std::sort(gapErrorMs.begin(), gapErrorMs.end());
    std::printf("row length against the typical %.2f ms: median %.3f ms  p99 %.3f ms  max %.3f ms\n",
                typicalGap * 1000.0 / sampleRate, gapErrorMs[gapErrorMs.size() / 2],
                gapErrorMs[static_cast<size_t>(0.99 * (gapErrorMs.size() - 1))], gapErrorMs.back());
    return 0;
}
