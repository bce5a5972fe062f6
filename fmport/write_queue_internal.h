#pragma once
// Register writes on their way from the caller threads to the chip.
#include <array>
#include <cstdint>

#include "fmport/timing_internal.h"

namespace fmport::writes {

enum class Mode : int32_t {
    off,     // before start-up and while the process exits: writes are dropped
    direct,  // no sound device: writes go straight to the chip
    queued,  // the audio callback applies writes at their own sample position
};

// Room for well over a buffer's worth of any program's writes; beyond it
// writes are merged per register, so memory stays fixed whatever the rate.
constexpr int32_t capacity = 4096;
constexpr int32_t registerCount = 256;

struct Due {
    int32_t offset;  // frame within the buffer
    uint8_t reg;
    uint8_t value;
};
using DueList = std::array<Due, capacity + registerCount>;

void setMode(Mode mode);
// Forgets every pending write.
void clear();
// One register write, called from any thread. Registers outside 00-FF are
// ignored and only the low 8 bits of value are kept.
void submit(int32_t reg, int32_t value, int64_t arrivalNs);
// Audio side: moves the writes that fall into the buffer of `frames` frames
// starting at anchor.frame into `due`, in call order with non-decreasing
// offsets. Returns how many.
int32_t takeDue(const timing::Anchor& anchor, int32_t frames, DueList& due);

}  // namespace fmport::writes
