#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace exchangedialog {

// What the open dialog shows, so it can put its characters back after the
// player's pattern-view redraws wrote rows over it.
struct Shown {
    std::string target;
    std::array<int32_t, 2> values{0, 0};  // From, To
};

}  // namespace exchangedialog
