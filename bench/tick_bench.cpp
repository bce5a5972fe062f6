// What one tick of the player costs, without a chip: the benchmarks' busy
// nine-channel song ticked on its own player into
// a target that only counts its writes. Thread CPU time, best of the rounds.
//   tick_bench [ticks per round] [rounds] [expressive]   (defaults 500000 and 7;
//   "expressive": the extended vocabulary's song of every command instead)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "bench/busy_song.h"
#include "bench/expressive_song.h"
#include "shell/song.h"
#include "sound/player.h"
#include "sound/voice.h"

namespace {

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Counts the writes and folds them into a sum, so none is optimised away and
// two builds can be seen to write the same.
class CountingTarget final : public sound::RegisterTarget {
public:
    void write(int32_t reg, int32_t value, int64_t) override {
        ++writes;
        sum += static_cast<uint64_t>(reg ^ value);
    }
    int64_t writes = 0;
    uint64_t sum = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int64_t ticks = argc > 1 ? std::max(1L, std::atol(argv[1])) : 500000;
    const int32_t rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const bool expressive = argc > 3 && std::string(argv[3]) == "expressive";
    const song::Song song = expressive ? bench::expressiveSong(song::defaultTempo, 2) : bench::busySong();
    CountingTarget target;
    double best = 1e9;
    for (int32_t round = 0; round < rounds; ++round) {
        song::Document doc(song);
        player::Player player(doc, target);
        sound::silenceAll(player.voices);
        player::rewind(player);
        player::prepareToPlay(player);
        const double start = cpuSeconds();
        for (int64_t t = 0; t < ticks; ++t) player::playerTick(player);
        best = std::min(best, cpuSeconds() - start);
    }
    std::printf("%.1f ns a tick, %.1f writes a tick (best of %d rounds of %lld ticks; sum %llu)\n",
                best * 1e9 / static_cast<double>(ticks),
                static_cast<double>(target.writes) / static_cast<double>(ticks * rounds), rounds,
                static_cast<long long>(ticks), static_cast<unsigned long long>(target.sum));
    return 0;
}
