#pragma once
// How long a platform's key wait may sleep, the same on every platform: until
// the caller's timeout runs out, and no longer than the next picture is due
// when one waits to be shown.
#include <algorithm>
#include <cstdint>
#include <optional>

namespace platform {

// The picture is shown at most about 60 times a second.
constexpr uint64_t presentIntervalMs = 16;

// Milliseconds to sleep, -1 without limit; nullopt when the timeout has run
// out. `timeoutMs` < 0 waits without limit; `sincePresentMs` counts from the
// last picture shown.
inline std::optional<int64_t> keyWaitSleepMs(int32_t timeoutMs, uint64_t waitedMs, bool presentPending,
                                             uint64_t sincePresentMs) {
    int64_t sleep = -1;
    if (timeoutMs >= 0) {
        sleep = static_cast<int64_t>(timeoutMs) - static_cast<int64_t>(waitedMs);
        if (sleep <= 0) return std::nullopt;
    }
    if (presentPending) {
        const int64_t untilFrame = static_cast<int64_t>(presentIntervalMs - sincePresentMs);
        sleep = sleep < 0 ? untilFrame : std::min(sleep, untilFrame);
    }
    return sleep;
}

}  // namespace platform
