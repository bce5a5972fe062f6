#pragma once
// IMF files, the music of id Software's games and others on their engine:
// records of a register, a value and a wait in the game's timer ticks after
// the write. Type 0 is the records alone; type 1 gives the records' length
// in bytes first (and may carry a tag after them).
#include <cstdint>
#include <vector>

#include "render/log_value.h"

namespace render {

// `rate`: the game's ticks a second, one of imfRates; the log counts in them.
LogReadResult decodeImf(const std::vector<uint8_t>& bytes, int32_t rate, RegisterLog& log);

}  // namespace render
