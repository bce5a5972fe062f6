#pragma once
// The chord the CPU comparison plays: one sustained note on each of the nine
// channels, all with the same instrument. The song generator writes it into a
// module, the bare-core program keys it on directly, so both make the chip
// emulate the same nine voices.
#include <array>
#include <cstdint>

#include "shell/tables.h"

namespace ninevoices {

// Sustain bit set on both operators, so a note holds until the next key-off;
// a moderate release lets the chip fall silent soon after a stop.
constexpr tables::Instrument instrument{0x21, 0x21, 0x1A, 0x04, 0xF4, 0xF2, 0x56, 0x46, 0, 0, 0x0A};
constexpr int32_t instrumentSlot = 1;

struct Note {
    int32_t semitone;  // 0 = C
    int32_t octave;    // the chip's block
};
// A C major chord spread over three octaves.
constexpr std::array<Note, tables::channelCount> notes{{
    {0, 2}, {4, 2}, {7, 2}, {0, 3}, {4, 3}, {7, 3}, {0, 4}, {4, 4}, {7, 4},
}};

}  // namespace ninevoices
