#pragma once
#include <cstdint>
#include <string>

#include "editors/desk/desk.h"
#include "editors/desk/mode.h"
#include "editors/session/session.h"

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
// Runs editors by mode until one returns Mode::end (Esc, or the window's
// close request in any editor).
void runModeLoop(desk::Mode firstMode);
// Attaches a new desk (the program's, or a test's: its editors' state
// starts afresh with it) and connects it to the key wait.
void prepareDesk(desk::Desk& d);
// Lets the key wait draw the attached desk's views for its player.
void connectViews();

}  // namespace app
