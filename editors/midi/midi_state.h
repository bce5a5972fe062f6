#pragma once
#include <array>
#include <cstdint>

#include "shell/song.h"

namespace midinotes {

constexpr int32_t nothing = -1;
// The MIDI note each channel sounds for the keyboard, or nothing.
struct Sounding {
    Sounding() { note.fill(nothing); }
    std::array<int32_t, song::channelCount> note;
};

}  // namespace midinotes
