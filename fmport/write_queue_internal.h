#pragma once
// Register writes on their way from the caller threads to the stream, each
// with the frame it belongs to.
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "fmport/chip.h"

namespace fmport {

struct DueWrite {
    int32_t offset;  // frame within the buffer
    int16_t reg;     // a register, or one of the marks below
    uint8_t value;
};

// In place of a register, at this point of the stream: a song starts (the
// chip restarts and runs through silences) or ends (idle chip skips again).
constexpr int16_t songStartMark = -1;
constexpr int16_t songEndMark = -2;

constexpr int32_t notDue = -1;

// Where a write for `frame` goes in the buffer of `frames` frames starting at
// `bufferStart`: its own offset, 0 if it is late, notDue if it belongs to a
// later buffer.
int32_t offsetInBuffer(int64_t frame, int64_t bufferStart, int32_t frames);

class WriteQueue {
public:
    static constexpr int32_t capacity = Stream::queueCapacity;
    static constexpr int32_t registerCount = Chip::lastRegister + 1;
    // The most takeDue can hand out at once: a full ring, then every register
    // from the overflow and two marks.
    static constexpr int32_t maxDue = capacity + registerCount + 2;

    WriteQueue();

    // Forgets every pending write.
    void clear();
    // One register write, from any thread. Registers outside 00-FF are
    // ignored and only the low 8 bits of value are kept.
    void submit(int32_t reg, int32_t value, int64_t frame);
    // songStartMark or songEndMark for `frame`, in call order with the writes.
    void submitMark(int16_t mark, int64_t frame);
    // Rendering side: moves the writes that fall into the buffer of `frames`
    // frames starting at `bufferStart` into `due` (room for maxDue), in call
    // order with non-decreasing offsets. Returns how many.
    int32_t takeDue(int64_t bufferStart, int32_t frames, DueWrite* due);

private:
    struct Pending {
        int64_t frame;
        int16_t reg;
        uint8_t value;
    };

    void push(int16_t reg, uint8_t value, int64_t frame);

    // Guards everything below. Held for a push or for one scan of the ring.
    std::mutex lock;
    std::vector<Pending> ring;  // `capacity` entries, sized once
    int32_t head = 0;
    int32_t count = 0;
    // Once the ring is full, later writes land here, latest value per
    // register, and reach the chip after the ring has drained. Their timing
    // is lost, the final register state is not.
    std::array<int16_t, registerCount> overflow{};
    bool overflowUsed = false;
    // Marks that came while the writes overflowed follow them: a start if
    // any came, then an end if the last was one.
    bool overflowStart = false;
    int16_t overflowLastMark = 0;
};

}  // namespace fmport
