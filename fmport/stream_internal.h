#pragma once
// The audio stream: chip output with each write applied at its own frame.
#include <cstdint>

namespace fmport::stream {

// Silent chip, no pending writes, frame count 0. Only while nothing renders.
void reset();
// One audio callback: `frames` interleaved stereo frames, begun at `nowNs`.
void fill(int16_t* stereo, int32_t frames, int64_t nowNs);

}  // namespace fmport::stream
