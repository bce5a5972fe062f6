#pragma once
#include <cstdint>
#include <string>

namespace instreditor {

// Mode 3: returns 2 (F1, order editor) or 1 (F2, pattern editor).
int32_t runInstrumentEditor();
// Test note, file name and first-entry flag back to their start values.
void resetState();

// The name F4 and F5 ask for; kept for the whole run.
extern std::string instrumentFileName;

}  // namespace instreditor
