#pragma once
// Register writes the program sent to the chip, in order.
#include <cstdint>
#include <utility>
#include <vector>

namespace fakechip {

using Write = std::pair<int32_t, int32_t>;  // register, value

std::vector<Write> writes();
void clear();
int32_t initCalls();

}  // namespace fakechip
