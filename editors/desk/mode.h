#pragma once
#include <cstdint>

namespace desk {

// The program's modes: which editor the mode loop runs next; each editor
// returns the next one when it leaves.
enum class Mode : int32_t { end = 0, pattern = 1, order = 2, instrument = 3 };

}  // namespace desk
