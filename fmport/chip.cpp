#include "fmport/chip_internal.h"

#include <algorithm>
#include <array>

#include "fmport/timing_internal.h"

extern "C" {
#include <adplug/nukedopl.h>
}

namespace fmport::chip {

namespace {

// ~17 KB; allocated once with the library.
opl3_chip core;
bool waveformEnabled = false;
// What the program wrote to E0-F5, sent on when waveform select is enabled.
std::array<uint8_t, lastWaveformRegister - firstWaveformRegister + 1> waveforms{};

// B0-B8  --K-----  key-on;  BD  --R-----  rhythm mode (keys the drums)
constexpr int32_t firstKeyRegister = 0xB0;
constexpr int32_t lastKeyRegister = 0xB8;
constexpr int32_t rhythmRegister = 0xBD;
constexpr int32_t keyOnBit = 0x20;
// Half a second of exact silence with nothing keyed on: every envelope has
// run out, and without a key-on nothing can sound again.
constexpr int64_t idleAfterFrames = timing::sampleRate / 2;

uint32_t keyedChannels = 0;  // bit c: channel c keyed on (bit 9: rhythm mode)
int64_t silentFrames = 0;

bool isWaveformRegister(int32_t reg) {
    return reg >= firstWaveformRegister && reg <= lastWaveformRegister;
}

// The core emulates an OPL3 and ignores the enable bit, so the bit is applied
// here: while it is clear the core sees waveform 0 everywhere.
void sendWaveforms() {
    for (int32_t i = 0; i < static_cast<int32_t>(waveforms.size()); ++i)
        OPL3_WriteReg(&core, static_cast<Bit16u>(firstWaveformRegister + i),
                      waveformEnabled ? waveforms[i] : 0);
}

}  // namespace

void reset() {
    OPL3_Reset(&core, timing::sampleRate);
    waveformEnabled = false;
    waveforms.fill(0);
    keyedChannels = 0;
    silentFrames = 0;
}

bool idle() { return keyedChannels == 0 && silentFrames >= idleAfterFrames; }

void write(int32_t reg, int32_t value) {
    // The high bank (100-1FF, OPL3 mode at 105) does not exist on an OPL2.
    if (reg < 0 || reg > lastRegister) return;
    const auto byte = static_cast<uint8_t>(value & 0xFF);
    silentFrames = 0;
    if (reg >= firstKeyRegister && reg <= lastKeyRegister) {
        const uint32_t bit = 1u << (reg - firstKeyRegister);
        keyedChannels = (byte & keyOnBit) != 0 ? keyedChannels | bit : keyedChannels & ~bit;
    } else if (reg == rhythmRegister) {
        const uint32_t bit = 1u << 9;
        keyedChannels = (byte & keyOnBit) != 0 ? keyedChannels | bit : keyedChannels & ~bit;
    }
    if (isWaveformRegister(reg)) {
        waveforms[reg - firstWaveformRegister] = byte;
        OPL3_WriteReg(&core, static_cast<Bit16u>(reg), waveformEnabled ? byte : 0);
        return;
    }
    OPL3_WriteReg(&core, static_cast<Bit16u>(reg), byte);
    if (reg == waveformEnableRegister) {
        const bool enabled = (byte & waveformEnableBit) != 0;
        if (enabled != waveformEnabled) {
            waveformEnabled = enabled;
            sendWaveforms();
        }
    }
}

void render(int16_t* stereo, int32_t frames) {
    if (frames <= 0) return;
    if (idle()) {
        std::fill(stereo, stereo + 2 * static_cast<size_t>(frames), int16_t{0});
        return;
    }
    OPL3_GenerateStream(&core, stereo, static_cast<Bit32u>(frames));
    // Count the silent frames at the end of what was rendered.
    int32_t trailing = 0;
    while (trailing < frames && stereo[2 * (frames - 1 - trailing)] == 0 &&
           stereo[2 * (frames - 1 - trailing) + 1] == 0)
        ++trailing;
    silentFrames = trailing == frames ? silentFrames + frames : trailing;
}

}  // namespace fmport::chip
