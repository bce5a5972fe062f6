// The chip library's C face, for a program without a sound device: every
// register write goes to the renderer's own chip through the register sink,
// so nothing ever arrives here.
#include "fmport/fmport.h"

extern "C" int oplinit(void) { return 0; }
extern "C" int oplout(int, int) { return 0; }
extern "C" long long oplclock(void) { return 0; }
extern "C" int oploutat(int, int, long long) { return 0; }
extern "C" long long oplframens(long long) { return 0; }
extern "C" const char* oplerror(void) { return nullptr; }
