#pragma once
// OPL2 register map, as far as this program writes it.
//   20-35  tremolo, vibrato, sustain, key scale rate, multiplier   (per operator)
//   40-55  key scale level (2 bits), total level (6 bits)          (per operator)
//   60-75  attack rate (high nibble), decay rate (low nibble)      (per operator)
//   80-95  sustain level (high nibble), release rate (low nibble)  (per operator)
//   A0-A8  F-number, low 8 bits                                    (per channel)
//   B0-B8  --KBBBFF key-on, block, F-number high 2 bits            (per channel)
//   C0-C8  feedback (bits 1-3), connection (bit 0)                 (per channel)
//   E0-F5  waveform select                                         (per operator)
#include <array>
#include <cstdint>

#include "shell/tables.h"

namespace reg {

constexpr int32_t waveformEnable = 0x01;
constexpr int32_t keyOnBit = 32;

// Operator register bases, in the order of an Instrument's first ten values
// (modulator, carrier, modulator, ...).
constexpr std::array<int32_t, 10> instrumentRegisters{0x20, 0x23, 0x40, 0x43, 0x60,
                                                      0x63, 0x80, 0x83, 0xE0, 0xE3};
static_assert(tables::Instrument{}.size() == instrumentRegisters.size() + 1,
              "the eleventh value is the channel's C0 register");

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
