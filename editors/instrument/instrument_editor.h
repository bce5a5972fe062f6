#pragma once
#include <cstdint>
#include <string>

namespace instreditor {

// Mode 3: returns 2 (F1, order editor) or 1 (F2, pattern editor).
int32_t runInstrumentEditor();
// Test note, file name and first-entry flag back to their start values.
void resetState();
// The next entry loads this file into the current instrument as F4 would
// (a bank opens its list) and offers its name to F4 and F5.
void openOnEntry(const std::string& fileName);

// The name F4 and F5 ask for; kept for the whole run.
extern std::string instrumentFileName;

}  // namespace instreditor
