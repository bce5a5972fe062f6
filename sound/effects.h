#pragma once
// The effect column: what a row's effect does once (effect step) and what the
// running effects do on the ticks between rows (effect tick).
#include <array>
#include <cstdint>

#include "shell/shared_int.h"
#include "sound/player_state.h"

namespace effects {

enum Command : int32_t {
    arpeggio = 0x0,
    slideUp = 0x1,
    slideDown = 0x2,
    tonePortamento = 0x3,
    positionJump = 0xB,
    setVolume = 0xC,
    patternBreak = 0xD,
    extended = 0xE,
    setSpeed = 0xF,
};

// Per channel. At most one of slideStep, portaSpeed and arpeggioActive is
// non-zero at a time.
extern player::ChannelValues slideStep;
extern player::ChannelValues portaSpeed;
extern player::ChannelValues portaTargetFnum;
extern player::ChannelValues portaTargetOctave;
extern player::ChannelValues portaDirection;  // +1 up, anything else down
extern player::ChannelValues arpeggioActive;
// Steps 0, 1, 2 of each channel's arpeggio.
extern std::array<std::array<SharedInt, 3>, player::channelCount> arpeggioFnum;
extern std::array<std::array<SharedInt, 3>, player::channelCount> arpeggioOctave;

// One for all channels.
extern SharedInt arpeggioStep;
extern SharedInt loopActive;
extern SharedInt loopStartRow;
extern SharedInt loopCount;
extern SharedInt loopJumpPending;

// Row tick, after the channel's note and instrument step: starts or stops the
// running effect, or does the one-off command.
void effectStep(int32_t channel, int32_t row, int32_t effect, int32_t param);
// Every tick that is not a row tick.
void effectTick();
// A row with effect 3 and a note: the pitch to glide to, and which way.
void setPortamentoTarget(int32_t channel, int32_t note, int32_t octave);

// Every effect value back to 0.
void resetEffects();

}  // namespace effects
