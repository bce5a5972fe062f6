#pragma once
// The emulated chip, behaving as an OPL2. Not thread-safe: one caller at a
// time (the audio callback, or a writer holding the queue lock).
#include <cstdint>

namespace fmport::chip {

// 01  --W-----  waveform select enable; while clear every operator plays a sine
constexpr int32_t waveformEnableRegister = 0x01;
constexpr int32_t waveformEnableBit = 0x20;
// E0-F5  ------WW  waveform select (per operator)
constexpr int32_t firstWaveformRegister = 0xE0;
constexpr int32_t lastWaveformRegister = 0xF5;
constexpr int32_t lastRegister = 0xFF;

// Silent chip, all registers 0, waveform select disabled.
void reset();
// Registers outside 00-FF are ignored; only the low 8 bits of value are kept.
void write(int32_t reg, int32_t value);
// Renders `frames` interleaved stereo frames at the stream's sample rate.
void render(int16_t* stereo, int32_t frames);
// True once the chip has been silent with every channel keyed off for a
// while: rendering then writes zeros without running the core, so an idle
// program costs no CPU. Any register write wakes it.
bool idle();

}  // namespace fmport::chip
