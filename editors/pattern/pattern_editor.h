#pragma once
#include "editors/desk/mode.h"

namespace patterneditor {

using desk::Mode;

// Mode::pattern: returns Mode::end (Esc), Mode::order (F1) or Mode::instrument (F3).
Mode runPatternEditor();

// The cursor cell on the current-row line (attribute 62), and taking it away (23).
void showCursor();
void hideCursor();
// After a dialog or a file prompt: clear the window and draw the main screen,
// both views, the cursor and the help page again.
void redrawEditorScreen();

}  // namespace patterneditor
