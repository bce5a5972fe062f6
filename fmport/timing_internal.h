#pragma once
// The device's sample clock as seen from the wall clock: which frame of the
// stream belongs to which steady-clock time, fitted to the audio callbacks.
#include <algorithm>
#include <array>
#include <cstdint>

#include "fmport/chip.h"

namespace fmport::timing {

constexpr int32_t bufferFrames = 256;  // 5.33 ms per callback
constexpr int64_t nsPerSecond = 1'000'000'000;
constexpr double nominalNsPerFrame = double(nsPerSecond) / sampleRate;
// How early a callback may start against the fitted line and still find the
// writes meant for its buffer. The dummy and disk drivers on a busy 2-core
// machine start one callback in ten 1.2 to 2.2 ms early (fmport_bench); a
// 1 ms margin keeps the delay at 6.3 ms and still lands 96 to 99.5 % of
// plain writes on their frame there. One that misses sounds at the start of
// the next buffer, a little late.
constexpr int32_t jitterMarginFrames = sampleRate / 1000;
// A plain write sounds this long after it arrived: one buffer, so that a
// write made just after a callback began is still ahead of the next one,
// and the jitter margin. A device that renders `periodFrames` at a time
// needs a period instead where that is longer than our buffer.
constexpr int32_t writeDelayFor(int32_t periodFrames) {
    return std::max(periodFrames, bufferFrames) + jitterMarginFrames;
}
constexpr int32_t writeDelayFrames = writeDelayFor(bufferFrames);

// The sample clock: frame `frame` belongs to steady-clock time `timeNs`, and
// the frames follow each other nsPerFrame apart.
struct Line {
    int64_t timeNs = 0;
    int64_t frame = 0;
    double nsPerFrame = nominalNsPerFrame;

    // The last frame whose time is not after `ns`: rounding toward the past
    // never places a write a frame late.
    int64_t frameAt(int64_t ns) const;
    // The earliest time that frameAt maps to `f`.
    int64_t timeAt(int64_t f) const;
};

// The device's sample clock as a line through the recent callbacks (start
// time against first frame). A callback that comes late or early by a
// millisecond then moves no note: only the device's average pace counts.
class StreamClock {
public:
    static constexpr int32_t window = 32;     // ~170 ms of callbacks
    static constexpr int32_t slopeAfter = 8;  // callbacks before the pace is fitted, not assumed
    static constexpr int64_t restartAfterNs = 20'000'000;  // off the line by this: start afresh
    static constexpr int32_t maxStepBackFrames = 24;       // per callback, 0.5 ms

    // No callbacks seen yet; until the first the clock runs on `provisional`.
    void reset(const Line& provisional);
    // Records one callback about to render from `frame`, begun at `nowNs`.
    // Returns the frame it renders from instead: `frame`, or a later one when
    // the callback is the first or comes far behind the line (the stream
    // stalled). The frames the wall clock has moved on by are then skipped,
    // so the clock neither runs backwards nor falls behind the wall, and the
    // writes made meanwhile are overdue and sound at once. With `mayskip`
    // false the line starts afresh from `frame` instead: no frame is lost.
    int64_t observe(int64_t nowNs, int64_t frame, bool mayskip = true);
    const Line& line() const { return current; }

private:
    void record(int64_t nowNs, int64_t frame);
    void restart(int64_t nowNs, int64_t frame);

    Line current;
    std::array<int64_t, window> times{};
    std::array<int64_t, window> frames{};
    int32_t count = 0;
    int32_t next = 0;
};

// The steady clock every side reads (CLOCK_MONOTONIC, in nanoseconds).
int64_t nowNs();

}  // namespace fmport::timing
