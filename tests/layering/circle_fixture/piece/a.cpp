/*
 * Half of an include circle: piece a reaches piece b here.
 */
#include "piece/a.h"
#include "piece/b.h"
void a() { b(); }
