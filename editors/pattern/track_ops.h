#pragma once
// Operations on many rows at once: track, block and effect-column clipboards,
// stepping the cursor channel's track, transpose, instrument exchange, zap.
#include <cstdint>

namespace trackops {

// Visible column of the marked block, -1 = none. Reset on each editor entry.
extern int32_t blockColumn;
extern int32_t blockStartRow;
extern int32_t blockEndRow;

enum class Outcome {
    notMine,  // not a key of these operations
    done,     // handled, no pattern view redraw needed
    redraw,   // handled, set the redraw mark
    redrawScreen,  // handled over a dialog: the whole editor screen again
};

// Shift+Up / Shift+Down, called before the row moves.
void extendBlock(bool up);
void removeBlockMark();
void paintBlockHighlight();

// F6..F8, Shift+F6..F8, Ctrl+F6..F8, "-", "+", Shift+F1/F2, Shift+F5,
// Ctrl+F5, Ctrl+F2, Ctrl+F3.
Outcome handleKey(int32_t key);

// Clipboards and block rows back to their start values.
void resetState();

}  // namespace trackops
