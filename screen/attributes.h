#pragma once
// The attributes the screens use: foreground colour in the low four bits,
// background in the high four.
#include <cstdint>

namespace attr {

constexpr int32_t hidden = 0;
constexpr int32_t boxFrame = 4;
constexpr int32_t plain = 7;
constexpr int32_t title = 14;       // title, credit and status lines
constexpr int32_t currentLine = 23;  // the current line and field bars
constexpr int32_t helpHeading = 30;
constexpr int32_t helpKey = 6;
constexpr int32_t markedBlock = 46;
constexpr int32_t cursor = 62;
constexpr int32_t dialogFrame = 94;

}  // namespace attr
