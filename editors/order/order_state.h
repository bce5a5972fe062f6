#pragma once
#include <array>
#include <cstdint>

#include "shell/song.h"

namespace ordereditor {

// The order editor's state between keys.
struct State {
    // One order line, for the whole run of the program; only F6..F8 touch it.
    std::array<int32_t, song::channelCount> clipboard{};
    // 0 = high hex digit of the entry under the cursor, 1 = low digit.
    int32_t nibble = 0;
};

}  // namespace ordereditor
