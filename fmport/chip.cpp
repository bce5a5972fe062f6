#include "fmport/chip.h"

#include <algorithm>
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
constexpr int32_t waveformCount = lastWaveformRegister - firstWaveformRegister + 1;

// An operator's envelope attenuation at its 9-bit limit: nothing of it is heard.
constexpr int32_t silentEnvelope = 0x1FF;
// The core (1.7.4) numbers its envelope phases off, attack, decay, sustain,
// release; only an attack can rise from silence without a write.
constexpr int32_t attackPhase = 1;
// The idle rule is checked at every multiple of this in the chip's own frame
// count, idle frames included, so where the chip stops and resumes does not
// depend on how the caller splits the rendering.
constexpr int64_t idleCheckFrames = 256;

bool isWaveformRegister(int32_t reg) {
    return reg >= firstWaveformRegister && reg <= lastWaveformRegister;
}

// After a key-off with the F-number still set, the core's output flickers
// between 0 and -1 for ever, so silence is read from the envelopes and not
// from the samples.
// An attack at rate 0 never leaves full attenuation: a note keyed on with
// an instrument of zeros (a fresh song's) stays silent until the next write.
bool envelopesSilent(const opl3_chip& core) {
    return std::all_of(std::begin(core.slot), std::end(core.slot), [](const opl3_slot& slot) {
        const bool rising = slot.eg_gen == attackPhase && slot.reg_ar != 0;
        return !rising && slot.eg_rout == silentEnvelope;
    });
}

}  // namespace

struct Chip::State {
    opl3_chip core;  // ~17 KB
    int32_t rate = sampleRate;
    bool waveformEnabled = false;
    // What was written to E0-F5, sent on while waveform select is enabled.
    std::array<uint8_t, waveformCount> waveforms{};
    // Every register as last written, for a restart to write back.
    std::array<uint8_t, lastRegister + 1> registers{};
    bool idle = true;
    bool skipWhenIdle = true;
    int64_t frames = 0;  // rendered since reset, idle ones too
    int64_t emulated = 0;

    // The core emulates an OPL3 and ignores the enable bit, so the bit is
    // applied here: while it is clear the core sees waveform 0 everywhere.
    void sendWaveforms() {
        for (int32_t i = 0; i < waveformCount; ++i)
            OPL3_WriteReg(&core, static_cast<Bit16u>(firstWaveformRegister + i),
                          waveformEnabled ? waveforms[i] : 0);
    }
};

Chip::Chip(int32_t rate) : state(std::make_unique<State>()) {
    state->rate = rate;
    reset();
}

Chip::~Chip() = default;

void Chip::reset() {
    OPL3_Reset(&state->core, static_cast<Bit32u>(state->rate));
    state->waveformEnabled = false;
    state->waveforms.fill(0);
    state->registers.fill(0);
    state->idle = envelopesSilent(state->core);
    state->frames = 0;
    state->emulated = 0;
}

void Chip::write(int32_t reg, int32_t value) {
    // The high bank (100-1FF, OPL3 mode at 105) does not exist on an OPL2.
    if (reg < 0 || reg > lastRegister) return;
    State& s = *state;
    const auto byte = static_cast<uint8_t>(value & 0xFF);
    s.idle = false;
    s.registers[reg] = byte;
    if (isWaveformRegister(reg)) {
        s.waveforms[reg - firstWaveformRegister] = byte;
        OPL3_WriteReg(&s.core, static_cast<Bit16u>(reg), s.waveformEnabled ? byte : 0);
        return;
    }
    OPL3_WriteReg(&s.core, static_cast<Bit16u>(reg), byte);
    if (reg == waveformEnableRegister) {
        const bool enabled = (byte & waveformEnableBit) != 0;
        if (enabled != s.waveformEnabled) {
            s.waveformEnabled = enabled;
            s.sendWaveforms();
        }
    }
}

void Chip::render(int16_t* stereo, int32_t frames) {
    State& s = *state;
    while (frames > 0) {
        if (s.idle && s.skipWhenIdle) {
            std::fill(stereo, stereo + 2 * static_cast<size_t>(frames), int16_t{0});
            s.frames += frames;
            return;
        }
        const auto run = static_cast<int32_t>(
            std::min<int64_t>(frames, idleCheckFrames - s.frames % idleCheckFrames));
        OPL3_GenerateStream(&s.core, stereo, static_cast<Bit32u>(run));
        stereo += 2 * static_cast<size_t>(run);
        frames -= run;
        s.frames += run;
        s.emulated += run;
        if (s.frames % idleCheckFrames == 0) s.idle = envelopesSilent(s.core);
    }
}

bool Chip::restart() {
    State& s = *state;
    if (!envelopesSilent(s.core)) return false;
    const auto registers = s.registers;
    const int64_t emulated = s.emulated;
    reset();
    s.emulated = emulated;
    // Register order, whatever order the writes came in: two chips that
    // hold the same registers restart into the same state.
    for (int32_t reg = 0; reg <= lastRegister; ++reg)
        if (registers[reg] != 0) write(reg, registers[reg]);
    s.idle = envelopesSilent(s.core);
    return true;
}

void Chip::startSong() {
    restart();
    state->skipWhenIdle = false;
}

void Chip::endSong() { state->skipWhenIdle = true; }

bool Chip::idle() const { return state->idle; }

void Chip::setIdleSkipping(bool skip) { state->skipWhenIdle = skip; }

int64_t Chip::emulatedFrames() const { return state->emulated; }

}  // namespace fmport
