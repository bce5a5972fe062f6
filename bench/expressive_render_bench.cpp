// Renders the extended vocabulary's busy song (every command, key-offs) at
// tempo 190 for about five minutes of song, as tracker-render does into a
// sound file, and prints the song time, the wall time and the ratio.
//   expressive_render_bench [positions]   (default 60: 5 minutes at 190)
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/expressive_song.h"
#include "render/render.h"

int main(int argc, char** argv) {
    const int32_t positions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const song::Song song = bench::expressiveSong(190, positions);
    uint64_t sum = 0;
    render::Request request;
    const auto start = std::chrono::steady_clock::now();
    const render::Result result = render::renderSong(song, request, [&](const int16_t* stereo, int32_t frames) {
        for (int32_t i = 0; i < 2 * frames; i += 97) sum += static_cast<uint16_t>(stereo[i]);
        return true;
    });
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double seconds = static_cast<double>(result.frames) / render::defaultSampleRate;
    std::printf("%.1f s of song (%s) rendered in %.2f s: %.0fx real time (sum %llu)\n", seconds,
                result.ending == render::Ending::songStopped ? "ended by F00" : "cut", wall, seconds / wall,
                static_cast<unsigned long long>(sum));
    return result.ending == render::Ending::songStopped ? 0 : 1;
}
