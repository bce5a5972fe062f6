/*
 * Implements the chip library's C functions without making sound. Each register write is counted,
 * and a write to 0xA0 also stores the time and the writing thread's id. The start function sizes
 * the time buffer and clears the counts before playback, and the getters are read afterwards.
 */
#include "bench/timing_fmport.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "fmport/fmport.h"

namespace {
std::vector<timingchip::Clock::time_point> times;
std::atomic<size_t> used{0};
std::atomic<int64_t> writes{0};
std::atomic<int32_t> writer{0};
}  // namespace

extern "C" int oplinit(void) { return 0; }

extern "C" int oplout(int reg, int) {
    writes.fetch_add(1, std::memory_order_relaxed);
    if (reg == 0xA0) {
        // The index keeps rising when the buffer is full, but the extra times are dropped: growing
        // the vector here would disturb the timing being measured.
        const size_t i = used.fetch_add(1, std::memory_order_relaxed);
        if (i < times.size()) times[i] = timingchip::Clock::now();
        writer.store(static_cast<int32_t>(syscall(SYS_gettid)), std::memory_order_relaxed);
    }
    return 0;
}

namespace timingchip {

void start(size_t expectedTicks) {
    // Replaces the elements without a lock, so no thread may be writing registers meanwhile.
    times.assign(expectedTicks, Clock::time_point{});
    used = 0;
    writes = 0;
}

std::vector<Clock::time_point> tickTimes() {
    // The count can exceed the buffer, so it is capped at the entries really stored.
    const size_t n = used < times.size() ? used.load() : times.size();
    return {times.begin(), times.begin() + static_cast<std::ptrdiff_t>(n)};
}

int64_t writeCount() { return writes; }
int32_t writerThread() { return writer; }

}  // namespace timingchip

// The sample clock is the steady clock at 48 kHz, as the library's own
// without a sound device.
namespace {
constexpr long long framesPerSecond = 48000;
long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(timingchip::Clock::now().time_since_epoch()).count();
}
}  // namespace

extern "C" long long oplclock(void) { return nowNs() * framesPerSecond / 1'000'000'000; }
extern "C" int oploutat(int reg, int value, long long) { return oplout(reg, value); }
extern "C" long long oplframens(long long frame) { return frame * 1'000'000'000 / framesPerSecond; }
extern "C" const char* oplerror(void) { return nullptr; }
extern "C" void oplsongstart(long long) {}
extern "C" void oplsongend(long long) {}
extern "C" void oplwritten(long long) {}
// No chip view in a benchmark.
extern "C" void oplscope(int) {}
extern "C" void oplscoperead(struct OplScopeView*) {}
extern "C" void oplscopenotify(void (*)(void)) {}
