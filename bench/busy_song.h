/*
 * Builds a song in memory from loop counters alone, so each benchmark run gets identical rows
 * without reading a file. The caller receives it by value and does the remaining preparation, such
 * as computing track bases, itself.
 */
#pragma once
// The benchmarks' busy song: two positions, every channel sounding on every
// row, with arpeggio, slides, portamento, volume changes and fine slides on
// the first five channels.
#include <cstdint>

#include "shell/song.h"

namespace bench {

inline song::Song busySong() {
    song::Song s;
    song::setInstrument(s, 1, {0x01, 0x01, 0x10, 0x00, 0xF2, 0xF2, 0x54, 0x54, 0, 0, 0x06});
    song::setInstrument(s, 2, {0x21, 0x22, 0x08, 0x04, 0xA1, 0xA2, 0x41, 0x42, 2, 3, 0x0E});
    s.songLength.store(2);
    for (int32_t p = 0; p < 2; ++p)
        for (int32_t c = 0; c < song::channelCount; ++c) {
            // Tracks count from 1 and none is shared: with nine channels, position 1, channel 3
            // gets 1 + 9 + 3 = 13.
            const int32_t track = 1 + song::channelCount * p + c;
            s.orderTable[song::orderIndex(c, p)].store(track);
            for (int32_t r = 0; r < song::rowsPerTrack; ++r) {
                const int32_t note = (r + c) % 12;
                // Switches between instruments 1 and 2 every four rows, shifted by channel: row 5,
                // channel 2 gives 1 + (1 + 2) % 2 = 2.
                const int32_t instrument = 1 + (r / 4 + c) % 2;
                // Stays in force only for channels 5 and up; the switch replaces it for 0 to 4.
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

}  // namespace bench
