/*
 * Pushes and takeDue share one lock, and call order decides what sounds first, whatever frames the
 * writes carry. The ring takes writes until it fills; from then on push diverts everything to the
 * overflow table, even after takeDue has freed some slots. That lasts until a takeDue call empties
 * the ring and hands out the table behind it, so an older ring entry cannot undo a newer value.
 */
#include "fmport/write_queue_internal.h"

#include <algorithm>

namespace fmport {

// With bufferStart 512 and 256 frames, frame 600 gives 88, 500 gives 0 and 768 is notDue.
int32_t offsetInBuffer(int64_t frame, int64_t bufferStart, int32_t frames) {
    if (frame >= bufferStart + frames) return notDue;
    if (frame < bufferStart) return 0;
    return static_cast<int32_t>(frame - bufferStart);
}

WriteQueue::WriteQueue() : ring(capacity) {}

void WriteQueue::clear() {
    std::lock_guard<std::mutex> guard(lock);
    head = 0;
    count = 0;
    overflowUsed = false;
    overflowStart = false;
    overflowLastMark = 0;
}

void WriteQueue::submit(int32_t reg, int32_t value, int64_t frame) {
    if (reg < 0 || reg > Chip::lastRegister) return;
    push(static_cast<int16_t>(reg), static_cast<uint8_t>(value & 0xFF), frame);
}

void WriteQueue::submitMark(int16_t mark, int64_t frame) { push(mark, 0, frame); }

void WriteQueue::push(int16_t reg, uint8_t value, int64_t frame) {
    std::lock_guard<std::mutex> guard(lock);
    if (overflowUsed || count == capacity) {
        // Values are 0 to 255, so -1 marks a register not written since the overflow began.
        if (!overflowUsed) overflow.fill(-1);
        overflowUsed = true;
        if (reg >= 0) {
            overflow[reg] = value;
        } else {
            // An end followed by a start leaves just the start.
            overflowStart = overflowStart || reg == songStartMark;
            overflowLastMark = reg;
        }
        return;
    }
    ring[(head + count) % capacity] = {frame, reg, value};
    ++count;
}

int32_t WriteQueue::takeDue(int64_t bufferStart, int32_t frames, DueWrite* due) {
    std::lock_guard<std::mutex> guard(lock);
    int32_t taken = 0;
    int32_t placed = 0;  // offset of the last write taken
    while (count > 0) {
        const Pending& next = ring[head];
        const int32_t offset = offsetInBuffer(next.frame, bufferStart, frames);
        // Call order is sound order: a write for an earlier frame than the
        // one before it (another thread's, or one already late) waits for
        // that one and follows it.
        if (offset == notDue) break;
        // Offsets 100 then 40 both go out at 100.
        placed = std::max(placed, offset);
        due[taken++] = {placed, next.reg, next.value};
        head = (head + 1) % capacity;
        --count;
    }
    // Overflowed writes share the offset of the last ring entry, in register order.
    if (count == 0 && overflowUsed) {
        for (int32_t reg = 0; reg < registerCount; ++reg)
            if (overflow[reg] >= 0)
                due[taken++] = {placed, static_cast<int16_t>(reg), static_cast<uint8_t>(overflow[reg])};
        if (overflowStart) due[taken++] = {placed, songStartMark, 0};
        if (overflowLastMark == songEndMark) due[taken++] = {placed, songEndMark, 0};
        overflowUsed = false;
        overflowStart = false;
        overflowLastMark = 0;
    }
    return taken;
}

}  // namespace fmport
