#include "fmport/timing_internal.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace fmport::timing {

namespace {
// Keeps a frame that is exactly on a time from rounding to the one before.
constexpr double roundingSlack = 1e-6;
// A fit outside this range comes from a burst of callbacks, not a device.
constexpr double slowestNsPerFrame = 2 * nominalNsPerFrame;
constexpr double fastestNsPerFrame = nominalNsPerFrame / 2;
}  // namespace

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t Line::frameAt(int64_t ns) const {
    return frame + static_cast<int64_t>(
                       std::floor(double(ns - timeNs) / nsPerFrame + roundingSlack));
}

int64_t Line::timeAt(int64_t f) const {
    // The rounding of the product can be a nanosecond off either way; settle
    // it against frameAt itself.
    int64_t ns = timeNs + static_cast<int64_t>(std::ceil(double(f - frame) * nsPerFrame));
    while (frameAt(ns - 1) >= f) --ns;
    while (frameAt(ns) < f) ++ns;
    return ns;
}

void StreamClock::reset(const Line& provisional) {
    current = provisional;
    count = 0;
    next = 0;
}

void StreamClock::record(int64_t nowNs, int64_t frame) {
    times[next] = nowNs;
    frames[next] = frame;
    next = (next + 1) % window;
    if (count < window) ++count;
}

void StreamClock::restart(int64_t nowNs, int64_t frame) {
    count = 0;
    next = 0;
    record(nowNs, frame);
    // The pace found so far is the best guess until the new line has its own.
    current = {nowNs, frame, current.nsPerFrame};
}

int64_t StreamClock::observe(int64_t nowNs, int64_t frame, bool mayskip) {
    const int64_t error = nowNs - current.timeAt(frame);
    if (count == 0 || error > restartAfterNs) {
        const int64_t from = mayskip ? std::max(frame, current.frameAt(nowNs)) : frame;
        restart(nowNs, from);
        return from;
    }
    if (error < -restartAfterNs) {
        restart(nowNs, frame);
        return frame;
    }
    record(nowNs, frame);

    // Least squares over the recorded callbacks, relative to the oldest. Until
    // there are enough of them the pace stays and only the offset is fitted.
    const int32_t oldest = count < window ? 0 : next;
    const double t0 = double(times[oldest]);
    const double f0 = double(frames[oldest]);
    double sf = 0, st = 0, sff = 0, sft = 0;
    for (int32_t i = 0; i < count; ++i) {
        const double f = double(frames[i]) - f0;
        const double t = double(times[i]) - t0;
        sf += f;
        st += t;
        sff += f * f;
        sft += f * t;
    }
    const double n = count;
    const double spread = n * sff - sf * sf;
    double nsPerFrame = current.nsPerFrame;
    if (count >= slopeAfter && spread > 0)
        nsPerFrame = std::clamp((n * sft - sf * st) / spread, fastestNsPerFrame, slowestNsPerFrame);
    const double offset = (st - nsPerFrame * sf) / n;
    const Line before = current;
    current = {static_cast<int64_t>(t0 + offset + nsPerFrame * (double(frame) - f0)), frame,
               nsPerFrame};
    // Late callbacks pull the line back, and a clock that stepped back would
    // stand still for as long (it never decreases). Back it goes, but by a
    // little at each callback; forward it may go at once.
    const int64_t back = before.frameAt(nowNs) - current.frameAt(nowNs);
    if (back > maxStepBackFrames) {
        const double excessNs = double(back - maxStepBackFrames) * nsPerFrame;
        current.timeNs -= static_cast<int64_t>(std::ceil(excessNs)) + 1;
    }
    return frame;
}

}  // namespace fmport::timing
