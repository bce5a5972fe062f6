// Writes the module the CPU comparison plays: one position whose first row
// keys on the nine-voice chord and sets the speed, so every tick of the song
// has all nine channels sounding.
//   make_cpu_song FILE.pis SPEED
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/nine_voices.h"
#include "files/module_file.h"
#include "shell/song.h"
#include "sound/effects.h"

namespace {

constexpr int32_t firstTrack = 1;
constexpr int32_t lowestSpeed = 1;
constexpr int32_t highestSpeed = 255;  // 0 would end the song

void makeSong(song::Song& song, int32_t speed) {
    song::setInstrument(song, ninevoices::instrumentSlot, ninevoices::instrument);
    song.songLength.store(1);
    for (int32_t c = 0; c < song::channelCount; ++c) {
        const int32_t track = firstTrack + c;
        song.orderTable[song::orderIndex(c, 0)].store(track);
        const auto& note = ninevoices::notes[c];
        // The player starts every song at speed 6; the first row sets ours.
        const int32_t effect = c == 0 ? effects::setSpeed : 0;
        const int32_t param = c == 0 ? speed : 0;
        song::writeTrackRow(song, track, 0, {note.semitone, note.octave, ninevoices::instrumentSlot, effect, param});
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE.pis SPEED\n", argv[0]);
        return 2;
    }
    const int32_t speed = std::atoi(argv[2]);
    if (speed < lowestSpeed || speed > highestSpeed) {
        std::fprintf(stderr, "speed must be %d..%d\n", lowestSpeed, highestSpeed);
        return 2;
    }
    song::Song song;
    makeSong(song, speed);
    std::vector<uint8_t> bytes;
    const files::FileResult encoded = files::encodeModule(song, bytes);
    if (!encoded.ok) {
        std::fprintf(stderr, "cannot encode the song: %s\n", encoded.reason.c_str());
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
