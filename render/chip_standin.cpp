#include "fmport/chip.h"

#include <array>

extern "C" {
#include <adplug/nukedopl.h>
}

namespace fmport {

namespace {

// 01  --W-----  waveform select enable; while clear every operator plays a sine
constexpr int32_t waveformEnableRegister = 0x01;
constexpr int32_t waveformEnableBit = 0x20;
// E0-F5  ------WW  waveform select (per operator)
constexpr int32_t firstWaveformRegister = 0xE0;
constexpr int32_t lastWaveformRegister = 0xF5;
constexpr int32_t lastRegister = 0xFF;
// The OPL2's eighteen operators are the core's first eighteen slots.
constexpr int32_t operatorCount = 18;
// An envelope at this attenuation adds nothing to the output.
constexpr Bit16s silentEnvelope = 0x1FF;

bool isWaveformRegister(int32_t reg) { return reg >= firstWaveformRegister && reg <= lastWaveformRegister; }

}  // namespace

struct Chip::State {
    opl3_chip core{};
    bool waveformEnabled = false;
    // What was written to E0-F5, passed on once waveform select is enabled.
    std::array<uint8_t, lastWaveformRegister - firstWaveformRegister + 1> waveforms{};
};

Chip::Chip(int32_t sampleRate) : state(std::make_unique<State>()) {
    OPL3_Reset(&state->core, static_cast<Bit32u>(sampleRate));
}

Chip::~Chip() = default;

void Chip::write(int32_t reg, int32_t value) {
    // The high bank (100-1FF, OPL3 mode at 105) does not exist on an OPL2.
    if (reg < 0 || reg > lastRegister) return;
    const auto byte = static_cast<uint8_t>(value & 0xFF);
    State& s = *state;
    // The core is an OPL3 and ignores the enable bit, so it is applied here:
    // while the bit is clear the core sees waveform 0 everywhere.
    if (isWaveformRegister(reg)) {
        s.waveforms[reg - firstWaveformRegister] = byte;
        OPL3_WriteReg(&s.core, static_cast<Bit16u>(reg), s.waveformEnabled ? byte : 0);
        return;
    }
    OPL3_WriteReg(&s.core, static_cast<Bit16u>(reg), byte);
    if (reg != waveformEnableRegister) return;
    const bool enabled = (byte & waveformEnableBit) != 0;
    if (enabled == s.waveformEnabled) return;
    s.waveformEnabled = enabled;
    for (int32_t i = 0; i < static_cast<int32_t>(s.waveforms.size()); ++i)
        OPL3_WriteReg(&s.core, static_cast<Bit16u>(firstWaveformRegister + i), enabled ? s.waveforms[i] : 0);
}

void Chip::render(int16_t* stereo, int32_t frames) {
    if (frames > 0) OPL3_GenerateStream(&state->core, stereo, static_cast<Bit32u>(frames));
}

bool Chip::idle() const {
    for (int32_t i = 0; i < operatorCount; ++i) {
        const opl3_slot& op = state->core.slot[i];
        if (op.key != 0 || op.eg_rout < silentEnvelope) return false;
    }
    return true;
}

}  // namespace fmport
