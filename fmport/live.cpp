#include "fmport/live_internal.h"

#include <algorithm>

namespace fmport {

using timing::writeDelayFrames;

void LiveStream::start(Mode mode, int64_t nowNs) {
    std::lock_guard<std::mutex> guard(lock);
    // The frames carry on from where the last clock had got to, so that a
    // frame a caller holds never comes round a second time.
    const int64_t from = std::max<int64_t>(0, line.frameAt(nowNs));
    stream.reset();
    stream.skipTo(from);
    line = {nowNs, from, timing::nominalNsPerFrame};
    streamClock.reset(line);
    lastClock = std::max(lastClock, from + writeDelayFrames);
    current = mode;
}

void LiveStream::stop() {
    std::lock_guard<std::mutex> guard(lock);
    current = Mode::off;
}

void LiveStream::submit(int32_t reg, int32_t value, int64_t arrivalNs) {
    std::lock_guard<std::mutex> guard(lock);
    switch (current) {
        case Mode::off:
            return;
        case Mode::direct:
            stream.chip().write(reg, value);
            return;
        case Mode::device:
            stream.submitAt(reg, value, line.frameAt(arrivalNs) + writeDelayFrames);
            return;
    }
}

void LiveStream::submitAt(int32_t reg, int32_t value, int64_t frame) {
    std::lock_guard<std::mutex> guard(lock);
    switch (current) {
        case Mode::off:
            return;
        case Mode::direct:
            stream.chip().write(reg, value);
            return;
        case Mode::device:
            stream.submitAt(reg, value, std::min(frame, stream.frame() + maxLeadFrames));
            return;
    }
}

int64_t LiveStream::clock(int64_t nowNs) {
    std::lock_guard<std::mutex> guard(lock);
    // Each callback refits the line, which may move a frame either way.
    lastClock = std::max(lastClock, line.frameAt(nowNs) + writeDelayFrames);
    return lastClock;
}

int64_t LiveStream::deadlineNs(int64_t frame) const {
    std::lock_guard<std::mutex> guard(lock);
    return line.timeAt(frame - writeDelayFrames);
}

void LiveStream::fill(int16_t* stereo, int32_t frames, int64_t nowNs) {
    stream.skipTo(streamClock.observe(nowNs, stream.frame()));
    {
        std::lock_guard<std::mutex> guard(lock);
        line = streamClock.line();
    }
    stream.render(stereo, frames);
}

void LiveStream::renderDirect(int16_t* stereo, int32_t frames) {
    std::lock_guard<std::mutex> guard(lock);
    stream.chip().render(stereo, frames);
}

bool LiveStream::idle() const {
    std::lock_guard<std::mutex> guard(lock);
    return stream.chip().idle();
}

}  // namespace fmport
