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
    // The extended vocabulary's; nothing in a classic song.
    vibrato = 0x4,
    portamentoVolumeSlide = 0x5,
    vibratoVolumeSlide = 0x6,
    tremolo = 0x7,
    chipDepths = 0x8,
    setTempo = 0x9,
    volumeSlide = 0xA,
    positionJump = 0xB,
    setVolume = 0xC,
    patternBreak = 0xD,
    extended = 0xE,
    setSpeed = 0xF,
};

// Effect E's subcommands, by the parameter's high digit. 6, A and B in
// every song; the others in an extended one.
enum Extended : int32_t {
    fineSlideUp = 0x1,
    fineSlideDown = 0x2,
    patternLoop = 0x6,
    retrigger = 0x9,
    fineVolumeUp = 0xA,
    fineVolumeDown = 0xB,
    noteCut = 0xC,
    noteDelay = 0xD,
    patternDelay = 0xE,
};

// Row tick, after the channel's note and instrument step: starts or stops the
// running effect, or does the one-off command.
void effectStep(player::Player& p, int32_t channel, int32_t row, int32_t effect, int32_t param);
// Every tick that is not a row tick.
void effectTick(player::Player& p);
// A row with effect 3 and a note: the pitch to glide to, and which way.
void setPortamentoTarget(player::Player& p, int32_t channel, int32_t note, int32_t octave);

// The extended vocabulary. A row ends the effects of the row before it:
// called before its note and effect steps.
void clearRowEffects(player::ChannelState& ch);
// Key-off at the channel's pitch: the note's release sounds.
void releaseChannel(player::Player& p, int32_t channel);
// The channel's level registers for the volume it has now (after a tremolo).
void applyVolumeInForce(player::Player& p, int32_t channel);
// Whether the channel has an extended effect still to run on a later tick.
bool extendedEffectRunning(const player::ChannelState& ch);

}  // namespace effects
