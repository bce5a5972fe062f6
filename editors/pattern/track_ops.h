#pragma once
// Operations on many rows at once: track, block and effect-column clipboards,
// stepping the cursor channel's track, transpose, instrument exchange, zap.
#include <cstdint>

#include "editors/pattern/track_ops_state.h"
#include "screen/keys.h"

namespace trackops {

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
// The mark as it stands (tests) and forgetting it unpainted (an editor's entry).
const Block& block();
void forgetBlock();

// F6..F8, Shift+F6..F8, Ctrl+F6..F8, "-", "+", Shift+F1/F2, Shift+F5,
// Ctrl+F5, Ctrl+F2, Ctrl+F3.
Outcome handleKey(const keys::Key& key);

}  // namespace trackops
