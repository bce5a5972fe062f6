#pragma once
#include "sound/play_state.h"

namespace screen {

// What waitKey draws for the player's redraw requests; the editors that own
// the views register them at start-up. A null entry draws nothing.
struct ViewDrawers {
    // The flags of the player whose redraw requests are served.
    player::SharedFlags* flags = nullptr;
    void (*playClock)() = nullptr;
    void (*orderView)() = nullptr;
    void (*patternView)() = nullptr;
};

}  // namespace screen
