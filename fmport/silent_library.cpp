// The chip library's C face with no chip behind it, for programs that never
// sound anything through it: the offline renderer (its writes go to a chip
// of its own through the register sink) and the file loaders' fuzzers.
#include "fmport/fmport.h"

extern "C" int oplinit(void) { return 0; }
extern "C" int oplout(int, int) { return 0; }
extern "C" long long oplclock(void) { return 0; }
extern "C" int oploutat(int, int, long long) { return 0; }
extern "C" long long oplframens(long long) { return 0; }
extern "C" const char* oplerror(void) { return nullptr; }
extern "C" void oplsongstart(long long) {}
extern "C" void oplsongend(long long) {}
extern "C" void oplwritten(long long) {}
extern "C" void oplscope(int) {}
extern "C" void oplscoperead(struct OplScopeView*) {}
extern "C" void oplscopenotify(void (*)(void)) {}
