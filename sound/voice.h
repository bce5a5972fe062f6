#pragma once
// Turns song values into chip register writes. Every chip write of the
// program goes through writeRegister.
#include <array>
#include <cstdint>

#include "shell/shared_int.h"
#include "shell/tables.h"

namespace sound {

// Bank instrument last programmed into each channel, -1 = none.
extern std::array<SharedInt, 9> channelInstrument;

void writeRegister(int32_t reg, int32_t value);
void programInstrument(int32_t channel, const tables::Instrument& instrument);
// Programs bank slot `slot`, read whole under the bank lock.
void programBankInstrument(int32_t channel, int32_t slot);
void noteOn(int32_t channel, int32_t fnum, int32_t octave);
void keyOff(int32_t channel);
void applyVolume(int32_t channel, int32_t slot, int32_t volume, int32_t base);
int32_t levelFromVolume(int32_t stored, int32_t volume, int32_t base);
void silenceAll();

}  // namespace sound
