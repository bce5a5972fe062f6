#include "fmport/chip.h"

#include <algorithm>
#include <array>
#include <vector>

#include "fmport/opl2_core.h"
#include "fmport/scope_tap.h"

namespace fmport {

namespace {

// The idle rule is checked at every multiple of this in the chip's own frame
// count, idle frames included, so where the chip stops and resumes does not
// depend on how the caller splits the rendering.
constexpr int64_t idleCheckFrames = 256;

// From the chip's rate to the caller's: each output frame lies between the
// chip's last two samples, interpolated in steps of 1/1024 of a chip sample
// period. The period is rounded down to whole steps of an output frame, so
// the chip runs a little fast (49749 Hz for 48 kHz); that, and the one
// frame of delay the interpolation adds, are those of the emulation this
// library used to run, whose samples renders and tests are compared with.
constexpr int32_t positionOne = 1 << 10;
static_assert(coreRateOfClock(usualClock) == Opl2Core::nativeRate, "the usual clock runs the core at its own rate");

class RateConverter {
public:
    RateConverter(int32_t rate, int32_t coreRate)
        : period(std::max(static_cast<int32_t>((static_cast<int64_t>(rate) << 10) / coreRate), 1)),
          chipFrames(static_cast<size_t>(2 * (block * positionOne / period + 2))) {}

    void reset() {
        position = 0;
        older.fill(0);
        newer.fill(0);
    }

    // `tap`, when it keeps samples, gets each channel's output of the chip
    // samples computed.
    void render(Opl2Core& core, int16_t* stereo, int32_t frames, ScopeTap* tap) {
        while (frames > 0) {
            const int32_t n = std::min(frames, block);
            // How many chip samples these frames need, then all of them at once.
            int32_t needed = 0;
            for (int32_t f = 0, p = position; f < n; ++f, p += positionOne)
                for (; p >= period; p -= period) ++needed;
            if (tap != nullptr && tap->keeping()) {
                channelFrames.resize(chipFrames.size() / 2 * ScopeTap::channels);
                core.generate(chipFrames.data(), needed, channelFrames.data());
                tap->keep(channelFrames.data(), needed);
            } else {
                core.generate(chipFrames.data(), needed);
            }
            const int16_t* next = chipFrames.data();
            for (int32_t f = 0; f < n; ++f) {
                while (position >= period) {
                    older = newer;
                    newer = {next[0], next[1]};
                    next += 2;
                    position -= period;
                }
                for (int32_t side = 0; side < 2; ++side)
                    stereo[2 * f + side] = static_cast<int16_t>(
                        (older[side] * (period - position) + newer[side] * position) / period);
                position += positionOne;
            }
            stereo += 2 * n;
            frames -= n;
        }
    }

private:
    static constexpr int32_t block = 256;
    int32_t period;        // one chip sample in 1/1024 output frames
    int32_t position = 0;  // of the output frame after `newer`, same unit
    std::array<int16_t, 2> older{};
    std::array<int16_t, 2> newer{};
    std::vector<int16_t> chipFrames;
    std::vector<int16_t> channelFrames;  // sized when a tap first keeps samples
};

}  // namespace

struct Chip::State {
    State(int32_t rate, int32_t coreRate) : converter(rate, coreRate) {}
    Opl2Core core;
    RateConverter converter;
    // Every register as last written, for a restart to write back.
    std::array<uint8_t, lastRegister + 1> registers{};
    bool idle = true;
    bool skipWhenIdle = true;
    int64_t frames = 0;  // rendered since reset, idle ones too
    int64_t emulated = 0;
    ScopeTap* tap = nullptr;
    bool tapSilenced = false;  // the tap was told of the idle chip's silence
};

Chip::Chip(int32_t rate) : Chip(rate, Opl2Core::nativeRate) {}

Chip::Chip(int32_t rate, int32_t coreRate) : state(std::make_unique<State>(rate, coreRate)) { reset(); }

Chip::~Chip() = default;

void Chip::reset() {
    state->core.reset();
    state->converter.reset();
    state->registers.fill(0);
    if (state->tap != nullptr) state->tap->clearRegisters();
    state->idle = state->core.silent();
    state->frames = 0;
    state->emulated = 0;
}

void Chip::write(int32_t reg, int32_t value) {
    // The OPL3's high bank (100-1FF) does not exist on an OPL2.
    if (reg < 0 || reg > lastRegister) return;
    State& s = *state;
    s.idle = false;
    s.registers[reg] = static_cast<uint8_t>(value & 0xFF);
    s.core.write(reg, value);
    if (s.tap != nullptr) s.tap->registerWritten(reg, s.registers[reg]);
}

void Chip::render(int16_t* stereo, int32_t frames) {
    State& s = *state;
    while (frames > 0) {
        if (s.idle && s.skipWhenIdle) {
            if (s.tap != nullptr && s.tap->keeping() && !s.tapSilenced) s.tap->keepSilence();
            s.tapSilenced = true;
            std::fill(stereo, stereo + 2 * static_cast<size_t>(frames), int16_t{0});
            s.frames += frames;
            return;
        }
        const auto run = static_cast<int32_t>(
            std::min<int64_t>(frames, idleCheckFrames - s.frames % idleCheckFrames));
        s.converter.render(s.core, stereo, run, s.tap);
        s.tapSilenced = false;
        stereo += 2 * static_cast<size_t>(run);
        frames -= run;
        s.frames += run;
        s.emulated += run;
        if (s.frames % idleCheckFrames == 0) s.idle = s.core.silent();
    }
}

bool Chip::restart() {
    State& s = *state;
    if (!s.core.silent()) return false;
    const auto registers = s.registers;
    const int64_t emulated = s.emulated;
    reset();
    s.emulated = emulated;
    // Register order, whatever order the writes came in: two chips that
    // hold the same registers restart into the same state.
    for (int32_t reg = 0; reg <= lastRegister; ++reg)
        if (registers[reg] != 0) write(reg, registers[reg]);
    s.idle = s.core.silent();
    return true;
}

void Chip::startSong() {
    restart();
    state->skipWhenIdle = false;
}

void Chip::endSong() { state->skipWhenIdle = true; }

bool Chip::idle() const { return state->idle; }

void Chip::setIdleSkipping(bool skip) { state->skipWhenIdle = skip; }

void Chip::setScopeTap(ScopeTap* tap) {
    state->tap = tap;
    if (tap == nullptr) return;
    tap->clearRegisters();
    for (int32_t reg = 0; reg <= lastRegister; ++reg)
        if (state->registers[reg] != 0) tap->registerHeld(reg, state->registers[reg]);
}

int64_t Chip::emulatedFrames() const { return state->emulated; }

}  // namespace fmport
