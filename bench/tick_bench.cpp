// What one tick of the player costs, without a chip: a busy nine-channel
// song (every channel sounding on every row, with arpeggio, slides,
// portamento, volume changes and fine slides) ticked on its own player into
// a target that only counts its writes. Thread CPU time, best of the rounds.
//   tick_bench [ticks per round] [rounds]   (defaults 500000 and 7)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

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

song::Song busySong() {
    song::Song s;
    song::setInstrument(s, 1, {0x01, 0x01, 0x10, 0x00, 0xF2, 0xF2, 0x54, 0x54, 0, 0, 0x06});
    song::setInstrument(s, 2, {0x21, 0x22, 0x08, 0x04, 0xA1, 0xA2, 0x41, 0x42, 2, 3, 0x0E});
    s.songLength.store(2);
    for (int32_t p = 0; p < 2; ++p)
        for (int32_t c = 0; c < song::channelCount; ++c) {
            const int32_t track = 1 + song::channelCount * p + c;
            s.orderTable[song::orderIndex(c, p)].store(track);
            for (int32_t r = 0; r < song::rowsPerTrack; ++r) {
                const int32_t note = (r + c) % 12;
                const int32_t instrument = 1 + (r / 4 + c) % 2;
                song::TrackRow row{note, c - 2, instrument, 0x0, 0x47 + c};
                switch (c) {
                    case 0: row = {note, 4, r % 8 == 0 ? 1 : 0, 0x0, 0x37}; break;
                    case 1: row = {r % 4 == 0 ? note : 12, 3, 1, 0x1, 0x02}; break;
                    case 2: row = {r % 8 == 0 ? note : 12, 3 + r % 2, instrument, 0x3, 0x08}; break;
                    case 3: row = {note, 4, instrument, 0xC, r}; break;
                    case 4: row = {note, 2, 1, 0xE, r % 2 ? 0xA3 : 0xB3}; break;
                    default: break;
                }
                song::writeTrackRow(s, track, r, row);
            }
        }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t ticks = argc > 1 ? std::max(1L, std::atol(argv[1])) : 500000;
    const int32_t rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const song::Song song = busySong();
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
