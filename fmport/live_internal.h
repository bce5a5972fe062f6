#pragma once
// The stream as the sound device plays it: writes arrive from caller threads
// stamped with the wall clock or with a frame, and the audio callback renders
// on the device's own sample clock.
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

#include "fmport/chip.h"
#include "fmport/scope_tap.h"
#include "fmport/timing_internal.h"

namespace fmport {

class LiveStream {
public:
    enum class Mode {
        off,     // before start-up and while the process exits: writes are dropped
        direct,  // no sound device: writes go straight to the chip, and the
                 // sample clock is the steady clock at sampleRate
        device,  // the audio callback applies each write at its own frame
    };
    // Furthest a timed write may lie ahead of the stream: one that came
    // later would hold back every write after it.
    static constexpr int64_t maxLeadFrames = sampleRate;
    // writtenUpTo's "no timed writer": nothing to wait for.
    static constexpr int64_t noWriter = std::numeric_limits<int64_t>::max();
    // Longest a callback of a device that is not played in real time waits
    // for a writer, so that a writer that hangs cannot stop the stream.
    static constexpr int64_t maxWriterWaitNs = 1'000'000'000;

    // How the device plays. A real-time device (a sound card, or SDL's dummy
    // driver) keeps the wall clock: a callback that comes late skips the
    // frames the wall has moved on by, and writes that come late sound late.
    // One that is not (SDL's disk driver writes a file) skips no frame and
    // waits for the timed writer, so every write lands on its frame.
    enum class Pace { realTime, waitsForWriter };

    // Silent chip, no pending writes; the frames go on from where the clock
    // was. A plain write sounds `delayFrames` after it arrived (the device's
    // buffer or period and a margin). Not while a callback may run.
    LiveStream();

    void start(Mode mode, int64_t nowNs, Pace pace = Pace::realTime,
               int32_t delayFrames = timing::writeDelayFrames);
    void stop();

    // Any thread. A plain write, made at `arrivalNs`: it sounds the write
    // delay later on the device's sample clock.
    void submit(int32_t reg, int32_t value, int64_t arrivalNs);
    // Any thread. A write for `frame` of the stream.
    void submitAt(int32_t reg, int32_t value, int64_t frame);
    // A song starts with the timed writes for `frame` (Stream::songStartAt).
    void songStart(int64_t frame);
    // The song has stopped; from `frame` on an idle chip skips the core again.
    void songEnd(int64_t frame);
    // Every timed write for a frame before `frame` has been made (noWriter:
    // no timed writer is running). Only a device that waits for the writer
    // looks at it.
    void writtenUpTo(int64_t frame);
    // The frame a plain write made at `nowNs` sounds at. Never decreases.
    int64_t clock(int64_t nowNs);
    // When a write for `frame` must be made at the latest to land exactly.
    int64_t deadlineNs(int64_t frame) const;
    // How long after it arrives a plain write sounds, in frames.
    int32_t writeDelay() const;

    // The audio callback: `frames` interleaved stereo frames, begun at `nowNs`.
    void fill(int16_t* stereo, int32_t frames, int64_t nowNs);
    // Direct mode: what the chip sounds like now (nothing else renders it).
    void renderDirect(int16_t* stereo, int32_t frames);
    // Whether the chip has stopped emulating. Not while a device callback
    // may run.
    bool idle() const;
    // The chip view's feed; any thread (fmport/scope_tap.h).
    ScopeTap& scope() { return tap; }

private:
    // `frame`, or the furthest a timed write may lie ahead (maxLeadFrames).
    int64_t withinLead(int64_t frame) const;
    // Under the lock: nothing when off, `direct` on the chip in direct mode,
    // `onDevice` (which queues on the stream) with a device.
    template <typename Direct, typename OnDevice>
    void apply(Direct direct, OnDevice onDevice);

    // Guards the six below, and the chip itself in direct mode.
    mutable std::mutex lock;
    Mode current = Mode::off;
    Pace pace = Pace::realTime;
    int32_t delay = timing::writeDelayFrames;
    int64_t written = noWriter;
    std::condition_variable writerMoved;
    timing::Line line{timing::nowNs(), 0, timing::nominalNsPerFrame};
    int64_t lastClock = 0;

    ScopeTap tap;  // before the stream, whose chip holds on to it
    Stream stream;
    timing::StreamClock streamClock;  // audio thread only
};

}  // namespace fmport
