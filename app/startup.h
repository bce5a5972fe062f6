#pragma once
#include <cstdint>

namespace app {

// The whole life of the program: start-up, then the mode loop. Returns the
// process's exit status.
int32_t runStartUp(int32_t fileNameMode);
// Runs editors by mode number (1 pattern, 2 order, 3 instrument) until one returns 0.
void runModeLoop(int32_t firstMode);
// Every table, state value and clipboard back to its start value.
void resetProgramState();
// Lets the key wait draw the editors' views for the player.
void connectViews();

}  // namespace app
