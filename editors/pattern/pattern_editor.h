#pragma once
#include <cstdint>
#include <string>

namespace patterneditor {

// Mode 1: returns 0 (Esc, end), 2 (F1, order editor) or 3 (F3, instrument editor).
int32_t runPatternEditor();
// The name F4 and F5 offer in the next run of the editor (a song loaded at
// start-up); otherwise each run starts with none.
void offerModuleFileName(const std::string& fileName);

// The cursor cell on the current-row line (attribute 62), and taking it away (23).
void showCursor();
void hideCursor();
// After a dialog or a file prompt: clear the window and draw the main screen,
// both views, the cursor and the help page again.
void redrawEditorScreen();

}  // namespace patterneditor
