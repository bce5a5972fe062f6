#pragma once
// One 32-bit value that the editor thread and the player thread both touch.
// Reads and writes are whole and relaxed: a reader sees the old or the new
// value, never a mix, and ThreadSanitizer stays quiet.
#include <atomic>
#include <cstdint>

struct SharedInt {
    std::atomic<int32_t> value{0};

    SharedInt() = default;
    constexpr SharedInt(int32_t v) : value(v) {}
    SharedInt(const SharedInt&) = delete;
    SharedInt& operator=(const SharedInt&) = delete;

    operator int32_t() const { return value.load(std::memory_order_relaxed); }
    SharedInt& operator=(int32_t v) {
        value.store(v, std::memory_order_relaxed);
        return *this;
    }
};
