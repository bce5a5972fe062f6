/*
 * Renders chip output with each queued write applied at its own frame. Writes and song marks wait
 * in one queue; render takes those due, runs the chip up to each one's offset, applies it, then
 * renders the rest. The frame count places each buffer in the stream.
 */
#include <atomic>
#include <vector>

#include "fmport/chip.h"
#include "fmport/write_queue_internal.h"

namespace fmport {

struct Stream::State {
    Chip chip;
    WriteQueue queue;
    // Sized once here, since takeDue gets only a bare pointer and render reuses the list.
    std::vector<DueWrite> due = std::vector<DueWrite>(WriteQueue::maxDue);
    // Written by the rendering thread only; read from anywhere.
    std::atomic<int64_t> frame{0};
};

Stream::Stream() : state(std::make_unique<State>()) {}

Stream::~Stream() = default;

void Stream::reset() {
    state->queue.clear();
    state->chip.reset();
    state->frame.store(0, std::memory_order_relaxed);
}

void Stream::submitAt(int32_t reg, int32_t value, int64_t frame) {
    state->queue.submit(reg, value, frame);
}

void Stream::songStartAt(int64_t frame) { state->queue.submitMark(songStartMark, frame); }

void Stream::songEndAt(int64_t frame) { state->queue.submitMark(songEndMark, frame); }

void Stream::render(int16_t* stereo, int32_t frames) {
    if (frames <= 0) return;
    State& s = *state;
    const int64_t start = s.frame.load(std::memory_order_relaxed);
    const int32_t count = s.queue.takeDue(start, frames, s.due.data());
    int32_t done = 0;
    for (int32_t i = 0; i < count; ++i) {
        const DueWrite& w = s.due[i];
        // With 256 frames and offsets 100, 100 and 180, the chip renders 100, 80 and finally 76;
        // equal offsets apply back to back.
        if (w.offset > done) {
            s.chip.render(stereo + 2 * done, w.offset - done);
            done = w.offset;
        }
        if (w.reg == songStartMark) {
            s.chip.startSong();
        } else if (w.reg == songEndMark) {
            s.chip.endSong();
        } else {
            s.chip.write(w.reg, w.value);
        }
    }
    s.chip.render(stereo + 2 * done, frames - done);
    s.frame.store(start + frames, std::memory_order_relaxed);
}

// Moves forward only. Queued writes for skipped frames stay queued and come out late, at the next
// render's start.
void Stream::skipTo(int64_t frame) {
    if (frame > state->frame.load(std::memory_order_relaxed))
        state->frame.store(frame, std::memory_order_relaxed);
}

int64_t Stream::frame() const { return state->frame.load(std::memory_order_relaxed); }

Chip& Stream::chip() { return state->chip; }

const Chip& Stream::chip() const { return state->chip; }

}  // namespace fmport
