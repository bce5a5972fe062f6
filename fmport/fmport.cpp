// The library's two exported calls. Everything else stays hidden.
#pragma GCC visibility push(default)
#include "fmport/fmport.h"
#pragma GCC visibility pop

#include <atomic>
#include <cstdlib>

#include "fmport/device_internal.h"
#include "fmport/timing_internal.h"
#include "fmport/write_queue_internal.h"

namespace {

std::atomic<bool> started{false};

// The player thread may still be writing when the program exits: from here on
// its writes are dropped, and no callback runs once the device is closed.
void shutdown() { fmport::device::close(); }

}  // namespace

extern "C" int oplinit(void) {
    if (started.exchange(true)) return 0;
    fmport::device::open();
    std::atexit(shutdown);
    return 0;
}

extern "C" int oplout(int reg, int value) {
    fmport::writes::submit(reg, value, fmport::timing::nowNs());
    return 0;
}
