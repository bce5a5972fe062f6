// A chip that ignores every write: the loaders never sound anything.
#include "fmport/fmport.h"

extern "C" int oplinit(void) { return 0; }
extern "C" int oplout(int, int) { return 0; }
extern "C" long long oplclock(void) { return 0; }
extern "C" int oploutat(int, int, long long) { return 0; }
extern "C" long long oplframens(long long) { return 0; }
extern "C" const char* oplerror(void) { return nullptr; }
