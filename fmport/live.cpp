#include "fmport/live_internal.h"

#include <algorithm>
#include <chrono>

namespace fmport {

LiveStream::LiveStream() { stream.chip().setScopeTap(&tap); }

void LiveStream::start(Mode mode, int64_t nowNs, Pace paced, int32_t delayFrames) {
    std::lock_guard<std::mutex> guard(lock);
    // The frames carry on from where the last clock had got to, so that a
    // frame a caller holds never comes round a second time.
    const int64_t from = std::max<int64_t>(0, line.frameAt(nowNs));
    stream.reset();
    stream.skipTo(from);
    line = {nowNs, from, timing::nominalNsPerFrame};
    streamClock.reset(line);
    delay = delayFrames;
    lastClock = std::max(lastClock, from + delay);
    current = mode;
    pace = paced;
    written = noWriter;
}

void LiveStream::stop() {
    {
        std::lock_guard<std::mutex> guard(lock);
        current = Mode::off;
    }
    writerMoved.notify_all();
}

template <typename Direct, typename OnDevice>
void LiveStream::apply(Direct direct, OnDevice onDevice) {
    std::lock_guard<std::mutex> guard(lock);
    switch (current) {
        case Mode::off:
            return;
        case Mode::direct:
            direct(stream.chip());
            return;
        case Mode::device:
            onDevice();
            return;
    }
}

void LiveStream::submit(int32_t reg, int32_t value, int64_t arrivalNs) {
    apply([&](Chip& chip) { chip.write(reg, value); },
          [&] { stream.submitAt(reg, value, line.frameAt(arrivalNs) + delay); });
}

int64_t LiveStream::withinLead(int64_t frame) const {
    return std::min(frame, stream.frame() + maxLeadFrames);
}

void LiveStream::submitAt(int32_t reg, int32_t value, int64_t frame) {
    apply([&](Chip& chip) { chip.write(reg, value); }, [&] { stream.submitAt(reg, value, withinLead(frame)); });
}

void LiveStream::songStart(int64_t frame) {
    apply([](Chip& chip) { chip.startSong(); }, [&] { stream.songStartAt(withinLead(frame)); });
}

void LiveStream::songEnd(int64_t frame) {
    apply([](Chip& chip) { chip.endSong(); }, [&] { stream.songEndAt(withinLead(frame)); });
}

void LiveStream::writtenUpTo(int64_t frame) {
    {
        std::lock_guard<std::mutex> guard(lock);
        written = frame;
    }
    writerMoved.notify_all();
}

int64_t LiveStream::clock(int64_t nowNs) {
    std::lock_guard<std::mutex> guard(lock);
    // Each callback refits the line, which may move a frame either way.
    lastClock = std::max(lastClock, line.frameAt(nowNs) + delay);
    return lastClock;
}

int64_t LiveStream::deadlineNs(int64_t frame) const {
    std::lock_guard<std::mutex> guard(lock);
    return line.timeAt(frame - delay);
}

int32_t LiveStream::writeDelay() const {
    std::lock_guard<std::mutex> guard(lock);
    return delay;
}

void LiveStream::fill(int16_t* stereo, int32_t frames, int64_t nowNs) {
    {
        std::unique_lock<std::mutex> guard(lock);
        if (pace == Pace::waitsForWriter) {
            const int64_t end = stream.frame() + frames;
            writerMoved.wait_for(guard, std::chrono::nanoseconds(maxWriterWaitNs),
                                 [&] { return written >= end || current != Mode::device; });
            nowNs = timing::nowNs();
        }
    }
    const bool mayskip = pace == Pace::realTime;
    stream.skipTo(streamClock.observe(nowNs, stream.frame(), mayskip));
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
