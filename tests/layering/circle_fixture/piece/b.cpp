/*
 * The other half: including piece/a.h leads back to piece a.
 */
#include "piece/b.h"
#include "piece/a.h"
void b() { a(); }
