#pragma once
// The benchmarks' song in the extended vocabulary: every command on every
// channel in turn, with key-offs, at a tempo of the caller's choosing, as
// many positions long as asked (each position plays the same nine tracks).
#include <array>
#include <cstdint>

#include "shell/song.h"

namespace bench {

inline song::Song expressiveSong(int32_t tempo, int32_t positions) {
    song::Song s;
    song::setVocabulary(s, song::Vocabulary::extended);
    s.tempo.store(tempo);
    song::setInstrument(s, 1, {0xC1, 0xC1, 0x10, 0x00, 0xF2, 0xF2, 0x54, 0x54, 0, 0, 0x06});
    song::setInstrument(s, 2, {0x21, 0x22, 0x08, 0x04, 0xA1, 0xA2, 0x41, 0x42, 2, 3, 0x0E});
    // Every command with a parameter that does something.
    constexpr std::array<std::array<int32_t, 2>, 22> commands{{
        {0x0, 0x37}, {0x1, 0x03}, {0x2, 0x03}, {0x3, 0x10}, {0x4, 0x86}, {0x5, 0x02}, {0x6, 0x41}, {0x7, 0x88},
        {0x8, 0x11}, {0x9, 0x00}, {0xA, 0x20}, {0xC, 0x30}, {0xE, 0x13}, {0xE, 0x22}, {0xE, 0x92}, {0xE, 0xC4},
        {0xE, 0xD2}, {0xE, 0xA2}, {0xE, 0xB2}, {0xA, 0x03}, {0x4, 0x00}, {0x7, 0x00},
    }};
    s.songLength.store(positions);
    for (int32_t c = 0; c < song::channelCount; ++c) {
        const int32_t track = 1 + c;
        for (int32_t p = 0; p < positions; ++p) s.orderTable[song::orderIndex(c, p)].store(track);
        for (int32_t r = 0; r < song::rowsPerTrack; ++r) {
            const auto& command = commands[static_cast<size_t>((r + 3 * c) % commands.size())];
            song::TrackRow row{song::noNote, 0, 0, command[0], command[1]};
            if (r % 4 == 0) row = {(r + c) % 12, 3 + c % 3, 1 + (r / 4 + c) % 2, command[0], command[1]};
            if (r % 8 == 6) row.note = song::keyOffNote;
            // The tempo stays where the song set it: 9xx names it again.
            if (row.effect == 0x9) row.param = tempo;
            song::writeTrackRow(s, track, r, row);
        }
    }
    // The last position's last row ends the song.
    const int32_t endTrack = 1 + song::channelCount;
    song::writeTrackRow(s, endTrack, song::lastRow, {song::noNote, 0, 0, 0xF, 0x00});
    s.orderTable[song::orderIndex(song::lastChannel, positions - 1)].store(endTrack);
    return s;
}

}  // namespace bench
