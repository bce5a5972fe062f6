#pragma once
#include <cstdint>
#include <string>

#include "editors/history/session.h"

namespace app {

// The whole life of the program: start-up, then the mode loop. Returns the
// process's exit status. A `songFile` is loaded before the mode loop
// starts. Without settings no recovery copy is written or offered.
int32_t runStartUp(int32_t fileNameMode, const std::string& songFile = {});
int32_t runStartUp(int32_t fileNameMode, const session::Settings& settings, const std::string& songFile = {});
// The song named on the command line, loaded as F4 in the pattern editor
// loads one, its name offered by the next F4/F5; a failed load leaves the
// song as it is and says why on the status line. Draws the main screen.
void openSongOnStart(const std::string& songFile);
// Any thread: leave the program as its close button does (signals).
void requestQuit();
// Main thread, from inside the key wait, when the system ends the process
// as soon as this returns (the session ending): stops the song and writes
// the recovery copy of unsaved changes, as leaving does.
void endRunNow();
// Runs editors by mode number (1 pattern, 2 order, 3 instrument) until one
// returns 0 (Esc, or the window's close request in any editor).
void runModeLoop(int32_t firstMode);
// The editors' own state (cursors, clipboards, undo history) back to its
// start value; the song and its player live in the desk, which a new
// program or test makes afresh.
void resetProgramState();
// Lets the key wait draw the editors' views for the player.
void connectViews();

}  // namespace app
