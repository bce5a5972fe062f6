#pragma once
// A chip that notes when channel 0's F-number register is written: the bench
// song writes it once on every tick, so those times are the tick times.
#include <chrono>
#include <cstdint>
#include <vector>

namespace timingchip {

using Clock = std::chrono::steady_clock;

void start(size_t expectedTicks);
std::vector<Clock::time_point> tickTimes();
int64_t writeCount();
// Kernel thread id of the last thread that wrote a register.
int32_t writerThread();

}  // namespace timingchip
