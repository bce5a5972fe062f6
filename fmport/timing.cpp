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

Anchor StreamClock::observe(int64_t nowNs, int64_t frame) {
    if (count > 0) {
        // Least squares over the recorded callbacks, relative to the oldest.
        const int32_t oldest = count < window ? 0 : next;
        const double t0 = static_cast<double>(times[oldest]);
        const double f0 = static_cast<double>(frames[oldest]);
        double sf = 0, st = 0, sff = 0, sft = 0;
        for (int32_t i = 0; i < count; ++i) {
            const double f = static_cast<double>(frames[i]) - f0;
            const double t = static_cast<double>(times[i]) - t0;
            sf += f;
            st += t;
            sff += f * f;
            sft += f * t;
        }
        const double n = count;
        const double spread = n * sff - sf * sf;
        const double nsPerFrame = spread > 0 ? (n * sft - sf * st) / spread
                                             : static_cast<double>(nsPerSecond) / sampleRate;
        const double offset = (st - nsPerFrame * sf) / n;
        const auto predicted =
            static_cast<int64_t>(t0 + offset + nsPerFrame * (static_cast<double>(frame) - f0));
        const int64_t error = nowNs - predicted;
        if (error > restartAfterNs || error < -restartAfterNs) {
            count = 0;
            next = 0;
        } else {
            times[next] = nowNs;
            frames[next] = frame;
            next = (next + 1) % window;
            if (count < window) ++count;
            return {predicted, frame};
        }
    }
    times[next] = nowNs;
    frames[next] = frame;
    next = (next + 1) % window;
    if (count < window) ++count;
    return {nowNs, frame};
}

int32_t offsetInBuffer(int64_t target, int64_t bufferStart, int32_t frames) {
    if (target >= bufferStart + frames) return notDue;
    if (target < bufferStart) return 0;
    return static_cast<int32_t>(target - bufferStart);
}

}  // namespace fmport::timing
