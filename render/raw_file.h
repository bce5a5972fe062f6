#pragma once
// RAW files, the Rdos captures: "RAWADATA", the timer's period in counts
// of the PC's 1193180 Hz clock, then pairs of a value and a register where
// register 0 waits that many periods and register 2 changes the period or
// switches between two chips (or an OPL3's banks); FF FF ends the data.
#include <cstdint>
#include <vector>

#include "render/log_value.h"

namespace render {

// `log` counts in the PC timer's counts (pitUnitsPerSecond).
LogReadResult decodeRaw(const std::vector<uint8_t>& bytes, RegisterLog& log);

}  // namespace render
