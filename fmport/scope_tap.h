#pragma once
// What the chip view of the program shows, handed from the rendering thread
// to a reader without either waiting for the other: each channel's latest
// output, and every register as the chip holds it.
//
//   tap.setKeeping(true);          // reader: from now on samples are kept
//   tap.keep(nine, frames);        // rendering thread, after the core ran
//   tap.registerWritten(0xB0, v);  // rendering thread, as the chip takes it
//   tap.read(view);                // reader: a copy, and which registers changed
//
// While not keeping, keep() is never called (Chip checks keeping() once a
// block): the chip pays one relaxed load per 256 frames. Registers are
// mirrored always, so a view opened later shows what the chip holds.
#include <array>
#include <atomic>
#include <cstdint>

#include "fmport/scope_view.h"

namespace fmport {

class ScopeTap {
public:
    static constexpr int32_t channels = OPL_SCOPE_CHANNELS;
    static constexpr int32_t shownSamples = OPL_SCOPE_SAMPLES;
    // A power of two, twice what a read copies: the writer may run on by as
    // much while a read copies before the copy counts as torn.
    static constexpr int32_t ringSamples = 2 * shownSamples;
    static constexpr int32_t registerCount = 256;

    ScopeTap();
    ScopeTap(const ScopeTap&) = delete;
    ScopeTap& operator=(const ScopeTap&) = delete;

    // The reader's thread. Turning it on forgets the samples of an earlier run.
    void setKeeping(bool on);
    bool keeping() const { return on.load(std::memory_order_relaxed); }

    // Rendering thread: `frames` frames of nine samples each, channel 0 first.
    void keep(const int16_t* nine, int32_t frames);
    // Rendering thread: the chip fell idle and stops computing; a window of
    // silence, so the view shows what is heard rather than the last sound.
    void keepSilence();
    // Rendering thread: the chip took this write.
    void registerWritten(int32_t reg, uint8_t value);
    // Rendering thread: the chip holds this value from before the tap.
    void registerHeld(int32_t reg, uint8_t value);
    // Rendering thread: every register 0 (a chip reset), none marked written.
    void clearRegisters();
    // Any thread: the next registerWritten calls `onWrite` once, on its own
    // thread; null takes back a call not yet made.
    void notifyOnWrite(void (*onWrite)());

    // One reader thread. Copies the latest shownSamples samples of each
    // channel (zeros before the first), the registers, and marks those
    // written since the last read.
    void read(OplScopeView& view);

private:
    std::atomic<bool> on{false};
    // Samples kept since the tap was made; slot `n % ringSamples` holds sample n.
    std::atomic<int64_t> count{0};
    int64_t keptFrom = 0;  // the reader's: count when keeping was last turned on
    std::array<std::array<std::atomic<int16_t>, ringSamples>, channels> ring{};
    std::array<std::atomic<uint8_t>, registerCount> registers{};
    std::array<std::atomic<uint32_t>, registerCount / 32> written{};
    std::atomic<void (*)()> onNextWrite{nullptr};
};
static_assert((ScopeTap::ringSamples & (ScopeTap::ringSamples - 1)) == 0, "the ring wraps by a mask");

}  // namespace fmport
