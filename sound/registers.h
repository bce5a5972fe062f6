#pragma once
// OPL2 register map, as far as this program writes it.
//   20-35  tremolo, vibrato, sustain, key scale rate, multiplier   (per operator)
//   40-55  key scale level (2 bits), total level (6 bits)          (per operator)
//   60-75  attack rate (high nibble), decay rate (low nibble)      (per operator)
//   80-95  sustain level (high nibble), release rate (low nibble)  (per operator)
//   A0-A8  F-number, low 8 bits                                    (per channel)
//   B0-B8  --KBBBFF key-on, block, F-number high 2 bits            (per channel)
//   C0-C8  feedback (bits 1-3), connection (bit 0)                 (per channel)
//   BD     DV------ deep tremolo (4.8 dB, else 1 dB), deep vibrato (14 cents, else 7)
//   E0-F5  waveform select                                         (per operator)
#include <array>
#include <cstdint>

#include "shell/tables.h"

namespace reg {

constexpr int32_t waveformEnable = 0x01;
constexpr int32_t waveformEnableBit = 0x20;  // 01 bit 5: E0-F5 count
constexpr int32_t character = 0x20;
constexpr int32_t level = 0x40;
constexpr int32_t attackDecay = 0x60;
constexpr int32_t sustainRelease = 0x80;
constexpr int32_t waveform = 0xE0;
constexpr int32_t keyOnBit = 32;
constexpr int32_t depths = 0xBD;
constexpr int32_t deepTremoloBit = 0x80;
constexpr int32_t deepVibratoBit = 0x40;
// 40-55  KKLLLLLL  key scale level, total level (attenuation)
constexpr int32_t keyScaleBits = 0xC0;
constexpr int32_t attenuationBits = 0x3F;

// Operator register bases, in the order of an Instrument's first ten values
// (modulator, carrier, modulator, ...).
constexpr std::array<int32_t, 10> instrumentRegisters{
    character, character + 3, level, level + 3, attackDecay,
    attackDecay + 3, sustainRelease, sustainRelease + 3, waveform, waveform + 3};
static_assert(tables::Instrument{}.size() == instrumentRegisters.size() + 1,
              "the eleventh value is the channel's C0 register");
static_assert(instrumentRegisters[tables::modulatorCharacter] == character &&
              instrumentRegisters[tables::carrierCharacter] == character + 3 &&
              instrumentRegisters[tables::modulatorLevel] == level &&
              instrumentRegisters[tables::carrierLevel] == level + 3 &&
              instrumentRegisters[tables::modulatorAttackDecay] == attackDecay &&
              instrumentRegisters[tables::carrierAttackDecay] == attackDecay + 3 &&
              instrumentRegisters[tables::modulatorSustainRelease] == sustainRelease &&
              instrumentRegisters[tables::carrierSustainRelease] == sustainRelease + 3 &&
              instrumentRegisters[tables::modulatorWaveform] == waveform &&
              instrumentRegisters[tables::carrierWaveform] == waveform + 3 &&
              tables::feedbackConnection == static_cast<int32_t>(instrumentRegisters.size()),
              "instrument bytes and their registers in the same order");

constexpr int32_t modulator(int32_t base, int32_t channel) {
    return base + tables::operatorOffset[channel];
}
constexpr int32_t carrier(int32_t base, int32_t channel) {
    return base + tables::operatorOffset[channel] + 3;
}
constexpr int32_t fnumLow(int32_t channel) { return 0xA0 + channel; }
constexpr int32_t keyBlock(int32_t channel) { return 0xB0 + channel; }
constexpr int32_t feedback(int32_t channel) { return 0xC0 + channel; }

}  // namespace reg
