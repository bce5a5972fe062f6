#pragma once
// What the window is to the screen layer: the cell image it shows and what
// the key wait draws on it between keys. There is one per window.
#include "screen/cell_screen.h"
#include "screen/view_drawers.h"

namespace screen {

struct Terminal {
    CellImage cells{};
    ViewDrawers drawers;
    // Puts a dialog's characters back after a view was redrawn under it.
    void (*overlay)() = nullptr;
    // The window's close button pressed while a line was typed: acted on by
    // the next key wait, once the line is done.
    bool closeDeferred = false;
};

Terminal& terminal();

}  // namespace screen
