#pragma once
// Turns song values into chip register writes. Every chip write of the
// program goes through writeRegister.
#include <cstdint>

#include "shell/tables.h"

namespace sound {

constexpr int32_t noInstrument = -1;
// applyVolume bases: 64 with volume 64 restores the instrument's own levels;
// effect C uses 62, so volume 0 leaves the channel just short of silent.
constexpr int32_t ownLevelsBase = 64;
constexpr int32_t setVolumeBase = 62;

void writeRegister(int32_t reg, int32_t value);
// Where writeRegister sends its writes: the chip library's oplout, unless an
// offline renderer installs a chip of its own (nullptr puts oplout back).
using RegisterSink = void (*)(int32_t reg, int32_t value);
void setRegisterSink(RegisterSink sink);

// The frame of the chip's stream that the calling thread's writes belong
// to: the player sets its tick's place on the grid before each tick, so a
// tick sounds exactly where it belongs however late the thread woke.
// noFrame (the editors) means as soon as possible.
constexpr int64_t noFrame = -1;
void setWriteFrame(int64_t frame);

// Muting: nothing of a muted channel's notes reaches the chip (it stands
// keyed off at F-number 0, its operators fully attenuated), while everything
// else (instrument record, the player's state) goes on as before. Muting a sounding channel silences it at once;
// after unmuting, the channel sounds again from its next note. Any thread.
void setMuted(int32_t channel, bool muted);
bool isMuted(int32_t channel);

// Which bank instrument each channel holds is recorded together with
// programming it: each call below checks, programs and records under one
// lock, so the record always names what the chip was last given.
//
// The bank instrument channel holds, or noInstrument.
int32_t heldInstrument(int32_t channel);
// Programs bank slot `slot` (read whole under the bank lock) and records it.
void programSlot(int32_t channel, int32_t slot);
// programSlot, unless the channel holds that slot already; returns whether it programmed.
bool programSlotIfChanged(int32_t channel, int32_t slot);
// Programs `values` and records `recordAs` (a slot, or noInstrument).
// `evenIfMuted`: the instrument editor's test note sounds on a muted channel.
void programValues(int32_t channel, const tables::Instrument& values, int32_t recordAs,
                   bool evenIfMuted = false);
// Live update of an instrument being edited: every channel holding `slot`
// gets `values`.
void reprogramHolders(int32_t slot, const tables::Instrument& values);
// No channel holds a bank instrument any more: the next note on each
// programs its instrument afresh (after a song or instruments were replaced).
void forgetInstruments();
// No instrument held, no channel muted (start-up and tests).
void resetVoices();

// A note starts: F-number and block with the key-on bit.
void noteOn(int32_t channel, int32_t fnum, int32_t octave, bool evenIfMuted = false);
// The sounding note changes pitch (slides, portamento, arpeggio): the same
// writes as noteOn, but a channel silenced by muting stays silent until its
// next note.
void setPitch(int32_t channel, int32_t fnum, int32_t octave);
void keyOff(int32_t channel);
void applyVolume(int32_t channel, int32_t slot, int32_t volume, int32_t base);
// The level byte for an instrument level byte `stored` at `volume`: the
// attenuation bits scaled and kept within 0..63, the key scale bits kept.
int32_t levelFromVolume(int32_t stored, int32_t volume, int32_t base);
// Every channel keyed off and given the silent instrument; none holds a bank
// instrument afterwards.
void silenceAll();

}  // namespace sound
