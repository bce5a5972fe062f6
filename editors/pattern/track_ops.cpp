// Placeholder until the track and block operations land.
#include "editors/pattern/track_ops.h"

namespace trackops {

int32_t blockColumn = -1;
int32_t blockStartRow = 0;
int32_t blockEndRow = 0;

void extendBlock(bool) {}
void removeBlockMark() { blockColumn = -1; }
void paintBlockHighlight() {}
Outcome handleKey(int32_t) { return Outcome::notMine; }
void resetState() {
    blockColumn = -1;
    blockStartRow = 0;
    blockEndRow = 0;
}

}  // namespace trackops
