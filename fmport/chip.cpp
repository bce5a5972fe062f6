#include "fmport/chip_internal.h"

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
}

void write(int32_t reg, int32_t value) {
    // The high bank (100-1FF, OPL3 mode at 105) does not exist on an OPL2.
    if (reg < 0 || reg > lastRegister) return;
    const auto byte = static_cast<uint8_t>(value & 0xFF);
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
    if (frames > 0) OPL3_GenerateStream(&core, stereo, static_cast<Bit32u>(frames));
}

}  // namespace fmport::chip
