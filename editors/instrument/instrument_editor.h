#pragma once
#include <cstdint>

#include "editors/desk/mode.h"
#include <string>

namespace instreditor {

// Mode::instrument: returns Mode::order (F1), Mode::pattern (F2) or Mode::end.
desk::Mode runInstrumentEditor();
// The next entry loads this file into the current instrument as F4 would
// (a bank opens its list) and offers its name to F4 and F5.
void openOnEntry(const std::string& fileName);

// The name F4 and F5 ask for; kept for the whole run.
std::string fileName();

}  // namespace instreditor
