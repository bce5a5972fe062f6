// A chip that ignores every write: the loaders never sound anything.
#include "fmport/fmport.h"

extern "C" int oplinit(void) { return 0; }
extern "C" int oplout(int, int) { return 0; }
