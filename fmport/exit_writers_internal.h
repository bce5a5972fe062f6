#pragma once
// For the tests: the program exits while other threads still write to the
// chip, as a player thread may when the program ends. The exit must neither
// hang nor crash.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "fmport/fmport.h"

namespace fmport::test {

// Starts two threads that write through every call for ever, lets them make
// 200,000 calls, then exits with status 0 (3: the writers got stuck).
[[noreturn]] inline void exitWhileTwoThreadsWrite() {
    static std::atomic<int32_t> calls{0};
    for (int32_t thread = 0; thread < 2; ++thread)
        std::thread([thread] {
            for (int32_t i = 0;; ++i) {
                oplout(0xA0 + (i + thread) % 9, i);
                oploutat(0xB0 + (i + thread) % 9, 0x20 | (i & 0x1F), oplclock() + i % 500);
                oplframens(i);
                calls.fetch_add(1, std::memory_order_relaxed);
            }
        }).detach();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (calls.load(std::memory_order_relaxed) < 200'000) {
        if (std::chrono::steady_clock::now() > deadline) std::exit(3);
        std::this_thread::yield();
    }
    std::exit(0);
}

}  // namespace fmport::test
