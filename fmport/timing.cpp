#include "fmport/timing_internal.h"

#include <algorithm>
#include <chrono>

namespace fmport::timing {

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t targetFrame(int64_t arrivalNs, const Anchor& anchor) {
    // A write more than a second away from the anchor is either long overdue
    // (the stream stalled) or absurd; the clamp keeps the product in range.
    const int64_t sinceNs =
        std::clamp<int64_t>(arrivalNs - anchor.timeNs, -nsPerSecond, nsPerSecond);
    // Round toward minus infinity so that a position never lands a frame late.
    const int64_t scaled = sinceNs * sampleRate;
    int64_t frames = scaled / nsPerSecond;
    if (scaled % nsPerSecond < 0) --frames;
    return anchor.frame + frames + latencyFrames;
}

int32_t offsetInBuffer(int64_t target, int64_t bufferStart, int32_t frames) {
    if (target >= bufferStart + frames) return notDue;
    if (target < bufferStart) return 0;
    return static_cast<int32_t>(target - bufferStart);
}

}  // namespace fmport::timing
