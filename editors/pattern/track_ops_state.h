#pragma once
// What the track and block operations keep between keys.
#include <array>
#include <cstdint>

#include "shell/song.h"

namespace trackops {

// Rows as five planes (note, octave, instrument, effect, param) of 64 rows.
using RowPlanes = std::array<std::array<int32_t, song::rowsPerTrack>, song::fieldsPerRow>;

// The marked block: a visible column and a range of rows.
struct Block {
    int32_t column = -1;  // -1: none; dropped on each editor entry
    int32_t startRow = 0;
    int32_t endRow = 0;
};

// The clipboards and the block, kept for the whole run.
struct State {
    Block block;
    RowPlanes trackClipboard{};
    // A block sits at its own row numbers; rows outside the last block keep
    // what an earlier cut or copy left there.
    RowPlanes blockClipboard{};
    std::array<std::array<int32_t, song::rowsPerTrack>, 2> effectClipboard{};  // effect, param
};

}  // namespace trackops
