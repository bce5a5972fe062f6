// The library's exported calls. Everything else stays hidden.
#pragma GCC visibility push(default)
#include "fmport/fmport.h"
#pragma GCC visibility pop

#include <cstdlib>

#include "fmport/library_internal.h"

namespace fmport {

Library& library() {
    static Library* const instance = new Library;
    return *instance;
}

}  // namespace fmport

namespace {

// The player thread may still be writing when the program exits: from here on
// its writes are dropped, and no callback runs once the device is closed.
void shutdown() { fmport::library().device.close(); }

}  // namespace

extern "C" int oplinit(void) {
    fmport::Library& lib = fmport::library();
    if (lib.initialised.exchange(true)) return 0;
    lib.device.open();
    std::atexit(shutdown);
    return 0;
}

extern "C" int oplout(int reg, int value) {
    fmport::library().live.submit(reg, value, fmport::timing::nowNs());
    return 0;
}

extern "C" long long oplclock(void) {
    return fmport::library().live.clock(fmport::timing::nowNs());
}

extern "C" int oploutat(int reg, int value, long long frame) {
    fmport::library().live.submitAt(reg, value, frame);
    return 0;
}

extern "C" long long oplframens(long long frame) {
    return fmport::library().live.deadlineNs(frame);
}

extern "C" const char* oplerror(void) { return fmport::library().device.error(); }

extern "C" void oplsongstart(long long frame) { fmport::library().live.songStart(frame); }

extern "C" void oplsongend(long long frame) {
    fmport::LiveStream& live = fmport::library().live;
    live.songEnd(frame < 0 ? live.clock(fmport::timing::nowNs()) : frame);
}

extern "C" void oplwritten(long long frame) {
    fmport::library().live.writtenUpTo(frame < 0 ? fmport::LiveStream::noWriter : frame);
}

extern "C" void oplscope(int on) { fmport::library().live.scope().setKeeping(on != 0); }

extern "C" void oplscopenotify(void (*onWrite)(void)) { fmport::library().live.scope().notifyOnWrite(onWrite); }

extern "C" void oplscoperead(struct OplScopeView* view) {
    if (view != nullptr) fmport::library().live.scope().read(*view);
}
