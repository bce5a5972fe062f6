#pragma once
// The effect column (its values live in the player's state): what a row's effect does once (effect step) and what the
// running effects do on the ticks between rows (effect tick).
#include <array>
#include <cstdint>

#include "sound/play_state.h"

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

// Row tick, after the channel's note and instrument step: starts or stops the
// running effect, or does the one-off command.
void effectStep(player::Player& p, int32_t channel, int32_t row, int32_t effect, int32_t param);
// Every tick that is not a row tick.
void effectTick(player::Player& p);
// A row with effect 3 and a note: the pitch to glide to, and which way.
void setPortamentoTarget(player::Player& p, int32_t channel, int32_t note, int32_t octave);

}  // namespace effects
