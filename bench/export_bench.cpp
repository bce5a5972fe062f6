// Exporting from the editor: how long a three-minute nine-channel song takes
// to export to WAV while the editor is in use, and what the export does to
// the editor's time per key (from a key handed to the pattern editor to its
// next wait for a key, its drawing included). Keys come every `gapMs`, as a
// musician types, with and without an export running, alternating.
//   export_bench [rounds] [gapMs]   (default 3 rounds, 10 ms)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "bench/busy_song.h"
#include "editors/desk/desk.h"
#include "editors/export/song_export.h"
#include "editors/pattern/pattern_editor.h"
#include "files/file_prompt.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "tests/support/fake_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// The busy song's two positions over and over: 24 positions, 3:04 at speed 6.
constexpr int32_t positions = 24;

void makeSong() {
    const song::Song busy = bench::busySong();
    desk::doc().song = busy;
    desk::doc().song.songLength.store(positions);
    for (int32_t p = 0; p < positions; ++p)
        for (int32_t c = 0; c < song::channelCount; ++c)
            desk::doc().song.orderTable[song::orderIndex(c, p)].store(busy.orderTable[song::orderIndex(c, p % 2)].load());
    song::computeTrackBases(desk::doc());
    song::loadEditBuffer(desk::doc());
}

struct Keys {
    std::vector<double> micros;  // each key's handling
};

// The editor handles `count` keys (cursor moves and notes), one every gapMs.
Keys typeKeys(fake::FakePlatform& platform, int32_t count, int32_t gapMs) {
    constexpr int32_t script[] = {'q', keys::down, 'w', keys::up, keys::right, keys::left, 'e', keys::down};
    platform.keys.clear();
    for (int32_t i = 0; i < count; ++i) platform.key(script[i % 8]);
    platform.key(keys::esc);
    Keys out;
    Clock::time_point handedOut{};
    const int32_t firstIndex = platform.keysRead;
    platform.beforeKey = [&](int32_t index) {
        const Clock::time_point asked = Clock::now();
        if (index > firstIndex) out.micros.push_back(std::chrono::duration<double, std::micro>(asked - handedOut).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        handedOut = Clock::now();
    };
    patterneditor::runPatternEditor();
    platform.beforeKey = nullptr;
    return out;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void print(const char* what, const Keys& k) {
    std::printf("  %-22s keys %5zu  median %7.1f us  p99 %7.1f us  max %7.1f us\n", what, k.micros.size(),
                percentile(k.micros, 0.5), percentile(k.micros, 0.99), percentile(k.micros, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int32_t gapMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 10;
    fake::FakePlatform platform;
    platform::setCurrent(&platform);
    desk::Desk editing;
    app::prepareDesk(editing);
    files::fileNameMode = 1;
    const std::string folder = std::filesystem::temp_directory_path() / ("export_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);

    for (int32_t round = 1; round <= rounds; ++round) {
        makeSong();
        // Without an export: as many keys as the export below will take.
        const Keys idle = typeKeys(platform, 300, gapMs);

        makeSong();
        const Clock::time_point started = Clock::now();
        songexport::start(folder + "/song.wav", false, "");
        Keys during;
        while (songexport::running()) {
            const Keys some = typeKeys(platform, 5, gapMs);
            during.micros.insert(during.micros.end(), some.micros.begin(), some.micros.end());
            songexport::showProgress();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        songexport::waitUntilDone(60000);
        std::printf("round %d: exported 3:04 of nine channels in %.2f s (%s)\n", round, seconds,
                    songexport::statusText().c_str());
        print("keys, no export", idle);
        print("keys, while exporting", during);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
