#pragma once
// One 32-bit value that the editor thread and the player thread both touch.
// Reads and writes are whole and relaxed: a reader sees the old or the new
// value, never a mix, and ThreadSanitizer stays quiet. Values that only one
// thread touches are plain int32_t, so the type says what crosses threads.
#include <atomic>
#include <cstdint>

struct SharedInt {
    std::atomic<int32_t> value{0};

    SharedInt() = default;
    constexpr SharedInt(int32_t v) : value(v) {}
    // Copying reads and writes the value whole, so a struct of them can be
    // put back to its start values with `state = {}`.
    SharedInt(const SharedInt& other) : value(other.value.load(std::memory_order_relaxed)) {}
    SharedInt& operator=(const SharedInt& other) {
        value.store(other.value.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }

    operator int32_t() const { return value.load(std::memory_order_relaxed); }
    SharedInt& operator=(int32_t v) {
        value.store(v, std::memory_order_relaxed);
        return *this;
    }
};
