#pragma once
// One 32-bit value that the editor thread and the player thread both touch.
// Every access says what it is: load, store, or one atomic read-modify-write
// (fetchAdd). All are relaxed: a reader sees the old or the new value, never
// a mix, and ThreadSanitizer stays quiet. There is no assignment from an
// integer and no conversion to one, so `x = x + 1`, a load and a store that
// the other thread can fall between, does not compile. Values that only one
// thread touches are plain int32_t, so the type says what crosses threads.
#include <atomic>
#include <cstdint>

struct SharedInt {
    std::atomic<int32_t> value{0};

    SharedInt() = default;
    constexpr explicit SharedInt(int32_t v) : value(v) {}
    // Copying reads and writes the value whole, so a struct of them (a song)
    // can be copied and put back to its start values with `state = {}`.
    SharedInt(const SharedInt& other) : value(other.load()) {}
    SharedInt& operator=(const SharedInt& other) {
        store(other.load());
        return *this;
    }

    int32_t load() const { return value.load(std::memory_order_relaxed); }
    void store(int32_t v) { value.store(v, std::memory_order_relaxed); }
    // Adds `delta` in one step; returns the value before.
    int32_t fetchAdd(int32_t delta) { return value.fetch_add(delta, std::memory_order_relaxed); }
    // Stores `desired` if the value is still `expected`; otherwise `expected`
    // gets the value found. Returns whether it stored.
    bool compareExchange(int32_t& expected, int32_t desired) {
        return value.compare_exchange_strong(expected, desired, std::memory_order_relaxed);
    }
};
