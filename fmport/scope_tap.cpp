#include "fmport/scope_tap.h"

#include <algorithm>

namespace fmport {

namespace {
constexpr int64_t mask = ScopeTap::ringSamples - 1;
// A read torn by the writer lapping it is tried again; the writer would have
// to render 40 ms during one copy, so a second try all but always succeeds.
constexpr int32_t readTries = 3;
}  // namespace

ScopeTap::ScopeTap() = default;

void ScopeTap::setKeeping(bool keep) {
    if (keep && !on.load(std::memory_order_relaxed)) keptFrom = count.load(std::memory_order_acquire);
    on.store(keep, std::memory_order_relaxed);
}

void ScopeTap::keep(const int16_t* nine, int32_t frames) {
    const int64_t start = count.load(std::memory_order_relaxed);
    for (int32_t f = 0; f < frames; ++f, nine += channels) {
        const int64_t slot = (start + f) & mask;
        for (int32_t c = 0; c < channels; ++c) ring[c][slot].store(nine[c], std::memory_order_relaxed);
    }
    count.store(start + frames, std::memory_order_release);
}

void ScopeTap::keepSilence() {
    const int64_t start = count.load(std::memory_order_relaxed);
    for (int32_t f = 0; f < shownSamples; ++f)
        for (int32_t c = 0; c < channels; ++c) ring[c][(start + f) & mask].store(0, std::memory_order_relaxed);
    count.store(start + shownSamples, std::memory_order_release);
}

void ScopeTap::registerHeld(int32_t reg, uint8_t value) {
    if (reg >= 0 && reg < registerCount) registers[reg].store(value, std::memory_order_relaxed);
}

void ScopeTap::registerWritten(int32_t reg, uint8_t value) {
    if (reg < 0 || reg >= registerCount) return;
    registers[reg].store(value, std::memory_order_relaxed);
    written[reg / 32].fetch_or(1u << (reg % 32), std::memory_order_relaxed);
    // A plain load first: most writes find nobody waiting.
    if (onNextWrite.load(std::memory_order_relaxed) == nullptr) return;
    if (void (*onWrite)() = onNextWrite.exchange(nullptr, std::memory_order_acq_rel)) onWrite();
}

void ScopeTap::notifyOnWrite(void (*onWrite)()) { onNextWrite.store(onWrite, std::memory_order_release); }

void ScopeTap::clearRegisters() {
    for (auto& r : registers) r.store(0, std::memory_order_relaxed);
    for (auto& w : written) w.store(0, std::memory_order_relaxed);
}

void ScopeTap::read(OplScopeView& view) {
    for (int32_t attempt = 0; attempt < readTries; ++attempt) {
        const int64_t end = count.load(std::memory_order_acquire);
        const int64_t first = end - shownSamples;
        // Zeros before the first kept sample, then the ring; the view reads
        // all of it 50 times a second.
        const auto unkept = static_cast<int32_t>(std::clamp<int64_t>(keptFrom - first, 0, shownSamples));
        for (int32_t c = 0; c < channels; ++c) {
            std::fill_n(view.channel[c], unkept, 0);
            for (int32_t i = unkept; i < shownSamples; ++i)
                view.channel[c][i] = ring[c][(first + i) & mask].load(std::memory_order_relaxed);
        }
        view.samples = end - keptFrom;
        // The copy is whole unless the writer reached the slots it read.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (count.load(std::memory_order_relaxed) - first <= ringSamples) break;
    }
    for (int32_t reg = 0; reg < registerCount; ++reg)
        view.registers[reg] = registers[reg].load(std::memory_order_relaxed);
    for (int32_t word = 0; word < registerCount / 32; ++word) {
        const uint32_t bits = written[word].exchange(0, std::memory_order_relaxed);
        for (int32_t bit = 0; bit < 32; ++bit) view.written[word * 32 + bit] = (bits >> bit) & 1;
    }
}

}  // namespace fmport
