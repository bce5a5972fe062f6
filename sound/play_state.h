#pragma once
// What the player remembers between ticks. `state` belongs to the player
// thread while a song plays and to the main thread while none does (starting
// and joining the thread hands it over); `shared` is what both threads touch
// at the same time.
#include <array>
#include <cstdint>

#include "shell/shared_int.h"
#include "shell/song.h"

namespace player {

// Volume last applied: the parameter of the last C, or EA/EB's result; 63
// means the instrument's own total levels are in force.
constexpr int32_t fullVolume = 63;
constexpr int32_t arpeggioSteps = 3;

struct ChannelState {
    int32_t channelVolume = fullVolume;
    // The channel's last note; octave and F-number follow slides and portamento.
    int32_t channelNote = 0;
    int32_t channelOctave = 0;
    int32_t channelFnum = 0;
    // Effect and parameter of the channel's previous row; lastParam is -1
    // while a row that triggers a note is being played, so an arpeggio
    // recomputes.
    int32_t lastEffect = 0;
    int32_t lastParam = 0;
    // The running effect: at most one of slideStep, portaSpeed and
    // arpeggioActive is non-zero at a time.
    int32_t slideStep = 0;
    int32_t portaSpeed = 0;
    int32_t portaTargetFnum = 0;
    int32_t portaTargetOctave = 0;
    int32_t portaDirection = 0;  // +1 up, anything else down
    int32_t arpeggioActive = 0;
    std::array<int32_t, arpeggioSteps> arpeggioFnum{};
    std::array<int32_t, arpeggioSteps> arpeggioOctave{};
};

struct PlayState {
    std::array<ChannelState, song::channelCount> channels{};
    // Ticks since the last row tick; a row tick comes when it reaches speed.
    int32_t tickCounter = 0;
    // Where the song goes after the current row; -1 = nowhere special.
    int32_t jumpPosition = -1;
    int32_t breakRow = -1;
    // Set by F00 during a row tick; the row tick ends the song once the row
    // is finished and the position has advanced.
    int32_t songEnding = 0;
    // One for all channels.
    int32_t arpeggioStep = 0;
    int32_t loopActive = 0;
    int32_t loopStartRow = 0;
    int32_t loopCount = 0;
    int32_t loopJumpPending = 0;
};
extern PlayState state;

struct SharedFlags {
    SharedInt stopRequested{0};
    // Play time: ticks in the second (0..49), seconds (0..59), minutes.
    SharedInt playTicks{0};
    SharedInt playSeconds{0};
    SharedInt playMinutes{0};
    // Raised by the player (then the key wait is woken), cleared by the key
    // wait once it has drawn. Pattern and order only while viewsVisible is 1.
    SharedInt redrawPatternFlag{0};
    SharedInt redrawOrderFlag{0};
    SharedInt redrawClockFlag{0};
    SharedInt viewsVisible{0};
};
extern SharedFlags shared;

}  // namespace player
