#pragma once
// Where the main screen puts things: the order view (rows 4..10) above the
// pattern view (rows 12..43), five channel columns 11 cells apart.
#include <cstdint>

namespace layout {

constexpr int32_t visibleChannels = 5;
constexpr int32_t columnWidth = 11;

// Pattern view.
constexpr int32_t firstPatternLine = 12;
constexpr int32_t patternLines = 32;
constexpr int32_t endPatternLine = firstPatternLine + patternLines;  // one past the last line
constexpr int32_t currentRowLine = 28;                               // the row being edited or played
constexpr int32_t rowsAboveCurrent = currentRowLine - firstPatternLine;
constexpr int32_t cellWidth = 10;  // "C-4 01 F06"
// Column of the cell of visible channel column `column`.
constexpr int32_t patternCellX(int32_t column) { return 3 + columnWidth * column; }

// Channel header between the views.
constexpr int32_t channelNumberLine = 11;
constexpr int32_t channelNumberX(int32_t column) { return 7 + columnWidth * column; }

// Order view.
constexpr int32_t firstOrderLine = 4;
constexpr int32_t orderLines = 7;
constexpr int32_t positionsAboveCurrent = 3;
constexpr int32_t orderEntryX(int32_t column) { return 11 + columnWidth * column; }

}  // namespace layout
