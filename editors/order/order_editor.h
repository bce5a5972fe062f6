#pragma once
#include <cstdint>

namespace ordereditor {

// Mode 2: returns 1 (F2, pattern editor) or 3 (F3, instrument editor).
int32_t runOrderEditor();
// The line clipboard back to its start value.
void resetState();

}  // namespace ordereditor
