#pragma once
// What the player remembers per channel between rows. Only the player writes
// it while a song plays; tests and resetPlayer read and reset it.
#include <array>
#include <cstdint>

#include "shell/shared_int.h"

namespace player {

constexpr int32_t channelCount = 9;
using ChannelValues = std::array<SharedInt, channelCount>;

// Volume last applied: the parameter of the last C, or EA/EB's result; 63
// means the instrument's own total levels are in force.
constexpr int32_t fullVolume = 63;
extern ChannelValues channelVolume;
// The channel's last note; octave and F-number follow slides and portamento.
extern ChannelValues channelNote;
extern ChannelValues channelOctave;
extern ChannelValues channelFnum;
// Effect and parameter of the channel's previous row; lastParam is -1 while
// a row that triggers a note is being played, so an arpeggio recomputes.
extern ChannelValues lastEffect;
extern ChannelValues lastParam;

// Set by F00 during a row tick; the row tick ends the song once the row is
// finished and the position has advanced.
extern SharedInt songEnding;

}  // namespace player
