#include "fmport/write_queue_internal.h"

#include <algorithm>
#include <mutex>
#include <type_traits>

#include "fmport/chip_internal.h"

namespace fmport::writes {

namespace {

struct Pending {
    int64_t arrivalNs;
    uint8_t reg;
    uint8_t value;
};

// The player thread may still write while exit() runs the static destructors:
// everything here must outlive them, so nothing here may have one.
static_assert(std::is_trivially_destructible_v<std::mutex>);

// Guards everything below. Held for a push or for one scan of the ring.
std::mutex queueLock;
Mode currentMode = Mode::off;
std::array<Pending, capacity> ring;
int32_t head = 0;
int32_t count = 0;
// Once the ring is full, later writes land here, latest value per register,
// and reach the chip after the ring has drained. Their timing is lost then,
// the final register state is not.
std::array<int16_t, registerCount> overflow;
bool overflowUsed = false;

void clearLocked() {
    head = 0;
    count = 0;
    overflowUsed = false;
}

}  // namespace

void setMode(Mode mode) {
    std::lock_guard<std::mutex> lock(queueLock);
    currentMode = mode;
}

void clear() {
    std::lock_guard<std::mutex> lock(queueLock);
    clearLocked();
}

void submit(int32_t reg, int32_t value, int64_t arrivalNs) {
    if (reg < 0 || reg > chip::lastRegister) return;
    const auto byte = static_cast<uint8_t>(value & 0xFF);
    std::lock_guard<std::mutex> lock(queueLock);
    switch (currentMode) {
        case Mode::off:
            return;
        case Mode::direct:
            chip::write(reg, byte);
            return;
        case Mode::queued:
            break;
    }
    if (overflowUsed || count == capacity) {
        if (!overflowUsed) overflow.fill(-1);
        overflowUsed = true;
        overflow[reg] = byte;
        return;
    }
    ring[(head + count) % capacity] = {arrivalNs, static_cast<uint8_t>(reg), byte};
    ++count;
}

int32_t takeDue(const timing::Anchor& anchor, int32_t frames, DueList& due) {
    std::lock_guard<std::mutex> lock(queueLock);
    int32_t taken = 0;
    int32_t placed = 0;  // offset of the last write taken
    while (count > 0) {
        const Pending& next = ring[head];
        const int32_t offset = timing::offsetInBuffer(
            timing::targetFrame(next.arrivalNs, anchor), anchor.frame, frames);
        // Call order is sound order: a write stamped earlier than the one
        // before it (another thread's) waits for that one and follows it.
        if (offset == timing::notDue) break;
        placed = std::max(placed, offset);
        due[taken++] = {placed, next.reg, next.value};
        head = (head + 1) % capacity;
        --count;
    }
    if (count == 0 && overflowUsed) {
        for (int32_t reg = 0; reg < registerCount; ++reg)
            if (overflow[reg] >= 0)
                due[taken++] = {placed, static_cast<uint8_t>(reg), static_cast<uint8_t>(overflow[reg])};
        overflowUsed = false;
    }
    return taken;
}

}  // namespace fmport::writes
