/*
 * Takes the place of the sound library's C functions: register writes go into a log and song
 * frames into lists, which the fakechip functions hand to tests as copies. One mutex covers the
 * log, the lists and the init count, so a player thread can write while a test reads; the error
 * text and the scope state sit outside it. clear() resets only what the mutex covers. Time is
 * real, since oplclock follows the steady clock.
 */
#include "tests/support/fake_fmport.h"

#include <chrono>
#include <mutex>

#include "fmport/fmport.h"

namespace {

std::mutex guard;
std::vector<fakechip::TimedWrite> log;
int32_t inits = 0;
std::vector<int64_t> starts;
std::vector<int64_t> ends;
int64_t written = -1;

// The steady clock as the sample clock, 48000 frames a second, as the real
// library has it without a sound device.
constexpr int64_t framesPerSecond = 48'000;
constexpr int64_t nsPerSecond = 1'000'000'000;

// Plain division rounds towards zero; this rounds down, so -1 / 48000 gives -1 and not 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t frameAt(int64_t ns) {
    // Whole seconds are split off first because ns * 48000 would overflow 64 bits after about 53
    // hours. The remainder is never negative, so the plain division below rounds down too.
    const int64_t seconds = floorDiv(ns, nsPerSecond);
    return seconds * framesPerSecond + (ns - seconds * nsPerSecond) * framesPerSecond / nsPerSecond;
}

// The first nanosecond of `frame`.
int64_t timeOf(int64_t frame) {
    const int64_t seconds = floorDiv(frame, framesPerSecond);
    const int64_t rest = frame - seconds * framesPerSecond;
    // Rounded up so that frameAt gives the same frame back: frame 1 starts at 20833.33 ns, and
    // 20834 maps to 1 where 20833 would map to 0.
    return seconds * nsPerSecond + (rest * nsPerSecond + framesPerSecond - 1) / framesPerSecond;
}

}  // namespace

extern "C" int oplinit(void) {
    std::lock_guard<std::mutex> lock(guard);
    ++inits;
    return 0;
}

extern "C" int oplout(int reg, int value) {
    std::lock_guard<std::mutex> lock(guard);
    log.push_back({reg, value, -1});
    return 0;
}

extern "C" long long oplclock(void) {
    return frameAt(std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count());
}

extern "C" int oploutat(int reg, int value, long long frame) {
    std::lock_guard<std::mutex> lock(guard);
    // The frame is only noted: nothing waits for it, and the log stays in call order, not frame
    // order.
    log.push_back({reg, value, frame});
    return 0;
}

extern "C" long long oplframens(long long frame) { return timeOf(frame); }

extern "C" void oplsongstart(long long frame) {
    std::lock_guard<std::mutex> lock(guard);
    starts.push_back(frame);
}

extern "C" void oplsongend(long long frame) {
    std::lock_guard<std::mutex> lock(guard);
    ends.push_back(frame);
}

extern "C" void oplwritten(long long frame) {
    std::lock_guard<std::mutex> lock(guard);
    written = frame;
}

namespace {
const char* errorText = nullptr;
}  // namespace

extern "C" const char* oplerror(void) { return errorText; }

namespace fakechip {

// Only the pointer is kept, so the text must outlive its use; a string literal does.
void setError(const char* reason) { errorText = reason; }

std::vector<Write> writes() {
    std::lock_guard<std::mutex> lock(guard);
    std::vector<Write> pairs;
    pairs.reserve(log.size());
    for (const TimedWrite& w : log) pairs.emplace_back(w.reg, w.value);
    return pairs;
}

std::vector<TimedWrite> timedWrites() {
    std::lock_guard<std::mutex> lock(guard);
    return log;
}

void clear() {
    std::lock_guard<std::mutex> lock(guard);
    log.clear();
    inits = 0;
    starts.clear();
    ends.clear();
    written = -1;
}

std::vector<int64_t> songStarts() {
    std::lock_guard<std::mutex> lock(guard);
    return starts;
}

std::vector<int64_t> songEnds() {
    std::lock_guard<std::mutex> lock(guard);
    return ends;
}

int64_t lastWritten() {
    std::lock_guard<std::mutex> lock(guard);
    return written;
}

int32_t initCalls() {
    std::lock_guard<std::mutex> lock(guard);
    return inits;
}

}  // namespace fakechip

namespace {
OplScopeView scopeShown{};
bool keeping = false;
void (*onNextWrite)() = nullptr;
}  // namespace

OplScopeView& fakechip::scopeView() { return scopeShown; }
bool fakechip::scopeKeeping() { return keeping; }

extern "C" void oplscope(int on) { keeping = on != 0; }

extern "C" void oplscoperead(struct OplScopeView* view) {
    *view = scopeShown;
    // Cleared after the copy, so a write is reported by one read only. The register values stay.
    for (auto& w : scopeShown.written) w = 0;
}

extern "C" void oplscopenotify(void (*onWrite)(void)) { onNextWrite = onWrite; }

void fakechip::scopeWrite(int32_t reg, uint8_t value) {
    scopeShown.registers[reg] = value;
    scopeShown.written[reg] = 1;
    // Disarmed before the call, so a callback that asks for the next write again is not wiped out
    // afterwards.
    if (void (*onWrite)() = std::exchange(onNextWrite, nullptr)) onWrite();
}

bool fakechip::scopeNotifyArmed() { return onNextWrite != nullptr; }
