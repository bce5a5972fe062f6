// Plays a busy nine-channel song on the real player thread and reports how
// closely the ticks keep to the 20 ms grid and what the thread costs.
//   player_bench [seconds]   (default 30)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/timing_fmport.h"
#include "editors/desk/desk.h"
#include "shell/song.h"
#include "app/startup.h"
#include "sound/player.h"

namespace {

void setRow(int32_t track, int32_t row, int32_t note, int32_t octave, int32_t instrument, int32_t effect,
            int32_t param) {
    song::writeTrackRow(desk::doc().song, track, row, {note, octave, instrument, effect, param});
}

// Two positions, every channel busy on every row. Channel 0 has a note and an
// arpeggio on every row, so it writes its F-number once on every tick.
void makeSong() {
    song::writeInstrument(desk::doc(), 1, {0x01, 0x01, 0x10, 0x00, 0xF2, 0xF2, 0x54, 0x54, 0, 0, 0x06});
    song::writeInstrument(desk::doc(), 2, {0x21, 0x22, 0x08, 0x04, 0xA1, 0xA2, 0x41, 0x42, 2, 3, 0x0E});
    desk::doc().song.songLength.store(2);
    // Gives each position its own nine tracks, numbered from 1: position 0 plays tracks 1 to 9 and
    // position 1 plays 10 to 18, so channel 3 at position 1 gets track 13.
    for (int32_t p = 0; p < 2; ++p)
        for (int32_t c = 0; c < 9; ++c) {
            const int32_t track = 1 + 9 * p + c;
            desk::doc().song.orderTable[song::orderIndex(c, p)].store(track);
            for (int32_t r = 0; r < 64; ++r) {
                // Stays within 0 to 11, and the channel offset makes the channels differ on the
                // same row: row 10 gives 10 on channel 0 and 1 on channel 3.
                const int32_t note = (r + c) % 12;
                // Alternates every four rows between the two instruments written above: row 5 on
                // channel 2 gives 1 + (1 + 2) % 2 = 2.
                const int32_t instrument = 1 + (r / 4 + c) % 2;
                switch (c) {
                    case 0: setRow(track, r, note, 4, r % 8 == 0 ? 1 : 0, 0x0, 0x37); break;
                    case 1: setRow(track, r, r % 4 == 0 ? note : 12, 3, 0, 0x1, 0x02); break;
                    case 2: setRow(track, r, r % 8 == 0 ? note : 12, 3 + r % 2, instrument, 0x3, 0x08); break;
                    case 3: setRow(track, r, note, 4, instrument, 0xC, r); break;
                    case 4: setRow(track, r, note, 2, 0, 0xE, r % 2 ? 0xA3 : 0xB3); break;
                    // Channels 5 to 8 land here, with octaves 3 to 6 and parameters 0x4C to 0x4F.
                    default: setRow(track, r, note, c - 2, instrument, 0x0, 0x47 + c); break;
                }
            }
        }
    desk::doc().shared.currentPosition.store(0);
    desk::doc().shared.currentRow.store(0);
    desk::doc().shared.speed.store(6);
    desk::player().state.tickCounter = 5;  // the first tick is a row tick, so channel 0 writes from the start
    song::computeTrackBases(desk::doc());
    song::loadEditBuffer(desk::doc());
}

// User plus system time of one thread of this process, in seconds.
double threadCpuSeconds(int32_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The thread's name stands in parentheses and may itself hold spaces or parentheses, so only
    // the text after the last ')' can be split on blanks.
    const size_t close = text.rfind(')');
    // An unreadable file leaves the text empty and ends here too, for instance when the thread no
    // longer exists.
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Skipping the ')' and the space after it makes the state letter the first field read, which
    // is number 3 in the file. User time is then field 14 and system time field 15.
    for (int32_t i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    // The kernel counts these in clock ticks: at 100 a second, 250 ticks are 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    desk::Desk editing;
    // Has to come before makeSong, because desk::doc() aborts while no desk is attached.
    desk::attach(editing);
    // Zero, a negative number or text that is not a number becomes 1 second.
    const int32_t seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    using namespace std::chrono;

    makeSong();
    // Room for 50 ticks a second and 500 to spare, so 30 seconds reserve 2000 entries. It precedes
    // playback because it replaces the vector that the register writes store their times in.
    timingchip::start(static_cast<size_t>(seconds) * 50 + 500);

    const double cpuBefore = processCpuSeconds();
    const auto started = timingchip::Clock::now();
    player::togglePlayback(desk::player());
    std::this_thread::sleep_for(seconds * 1s);
    // Taken before the second toggle, since a thread's /proc entry lasts only as long as the
    // thread.
    const double threadCpu = threadCpuSeconds(timingchip::writerThread());
    const double cpuAfter = processCpuSeconds();
    const auto elapsed = duration<double>(timingchip::Clock::now() - started).count();
    player::togglePlayback(desk::player());

    const auto ticks = timingchip::tickTimes();
    // One tick has nothing to be compared with, and none would leave front() and the percentiles
    // without an element.
    if (ticks.size() < 2) {
        std::puts("no ticks recorded");
        return 1;
    }
    std::vector<double> lateness;  // microseconds behind the grid
    for (size_t i = 0; i < ticks.size(); ++i) {
        // The grid starts at the first recorded tick, not at the start key, so the first lateness
        // is 0 and tick 50 is due 1000 ms later. A tick ahead of its slot counts as negative.
        const auto due = ticks.front() + static_cast<int64_t>(i) * milliseconds(20);
        lateness.push_back(duration<double, std::micro>(ticks[i] - due).count());
    }
    // Sorting a copy keeps the original in time order, which the drift line needs for its last
    // element.
    std::vector<double> sorted = lateness;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double l : lateness) sum += l;
    // Rounds down to an existing sample instead of interpolating: with 1500 ticks, 0.99 picks
    // index 1484.
    const auto at = [&](double q) { return sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1))]; };

    std::printf("playback:          %d s, %zu ticks (%.1f expected)\n", seconds, ticks.size(), elapsed * 50.0);
    std::printf("first tick after:  %.1f us from the start key\n",
                duration<double, std::micro>(ticks.front() - started).count());
    std::printf("lateness (us):     mean %.1f, median %.1f, p99 %.1f, max %.1f, min %.1f\n", sum / sorted.size(),
                at(0.5), at(0.99), sorted.back(), sorted.front());
    std::printf("drift (us):        %.1f (last tick minus its grid time)\n", lateness.back());
    std::printf("register writes:   %lld (%.1f per tick)\n", static_cast<long long>(timingchip::writeCount()),
                static_cast<double>(timingchip::writeCount()) / static_cast<double>(ticks.size()));
    std::printf("player thread CPU: %.2f s = %.3f%% of a core (/proc, 10 ms resolution)\n", threadCpu,
                100.0 * threadCpu / elapsed);
    std::printf("process CPU:       %.3f s = %.3f%% of a core (main thread asleep)\n", cpuAfter - cpuBefore,
                100.0 * (cpuAfter - cpuBefore) / elapsed);
    return 0;
}
