#pragma once
// Register writes the program sent to the chip, in order.
#include <cstdint>
#include <utility>
#include <vector>

#include "fmport/fmport.h"

namespace fakechip {

using Write = std::pair<int32_t, int32_t>;  // register, value

// One write with the frame it was made for: oploutat's frame, or -1 for a
// plain oplout.
struct TimedWrite {
    int32_t reg;
    int32_t value;
    int64_t frame;
};

std::vector<Write> writes();
std::vector<TimedWrite> timedWrites();
void clear();
int32_t initCalls();
// Frames given to oplsongstart and oplsongend since clear().
std::vector<int64_t> songStarts();
std::vector<int64_t> songEnds();
// The last frame given to oplwritten (-1: none, or no writer).
int64_t lastWritten();
// What oplerror answers from now on (nullptr: sound plays).
void setError(const char* reason);
// What oplscoperead hands out (its written marks are cleared by each read),
// and whether oplscope is on.
OplScopeView& scopeView();
bool scopeKeeping();
// The chip takes a write, as the view sees it: the register marked written,
// and the call oplscopenotify asked for made (once).
void scopeWrite(int32_t reg, uint8_t value);
// A call on the next write is asked for.
bool scopeNotifyArmed();

}  // namespace fakechip
