#pragma once
// The one chip behind the C calls.
#include <atomic>

#include "fmport/device_internal.h"
#include "fmport/live_internal.h"

namespace fmport {

struct Library {
    LiveStream live;
    Device device{live};
    std::atomic<bool> initialised{false};
};

// Allocated on first use and never destroyed: the player thread may still
// write while exit() runs the static destructors.
Library& library();

}  // namespace fmport
