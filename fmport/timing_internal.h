#pragma once
// When a register write reaches the sound: wall-clock arrival mapped onto the
// sample clock of the audio stream. Pure functions, no state.
#include <cstdint>

namespace fmport::timing {

constexpr int32_t sampleRate = 48000;
constexpr int32_t bufferFrames = 256;  // 5.33 ms per callback
constexpr int64_t nsPerSecond = 1'000'000'000;
// A write sounds this long after it arrived: two buffers, so that a write made
// just after a callback began is still ahead of the next one.
constexpr int32_t latencyFrames = 2 * bufferFrames;
constexpr int64_t latencyNs = latencyFrames * nsPerSecond / sampleRate;  // 10.67 ms

// The sample clock as seen by one callback: frame `frame` (the first one of
// the buffer it renders) belongs to steady-clock time `timeNs`. Anchoring on
// every callback follows a device clock that runs fast or slow.
struct Anchor {
    int64_t timeNs;
    int64_t frame;
};

// The device's sample clock as a line through the recent callbacks (time
// against first frame). A callback that comes late or early by a millisecond
// then moves no note: only the device's average pace counts. A callback far
// off the line (the stream stalled or jumped) starts the line afresh.
class StreamClock {
public:
    // Records one callback that renders from `frame` on and began at `nowNs`;
    // returns the anchor its writes are placed with.
    Anchor observe(int64_t nowNs, int64_t frame);
    void reset() {
        count = 0;
        next = 0;
    }

    static constexpr int32_t window = 64;                  // ~340 ms of callbacks
    static constexpr int64_t restartAfterNs = 20'000'000;  // off the line by this: start afresh

private:
    int64_t times[window]{};
    int64_t frames[window]{};
    int32_t count = 0;
    int32_t next = 0;
};

// The steady clock both sides read: writers stamp arrivals, callbacks anchor.
int64_t nowNs();

// Sample position at which a write that arrived at `arrivalNs` should sound.
int64_t targetFrame(int64_t arrivalNs, const Anchor& anchor);

constexpr int32_t notDue = -1;

// Where a write for `target` goes in the buffer of `frames` frames starting at
// `bufferStart`: its own offset, 0 if it is late, notDue if it belongs to a
// later buffer.
int32_t offsetInBuffer(int64_t target, int64_t bufferStart, int32_t frames);

}  // namespace fmport::timing
