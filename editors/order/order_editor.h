#pragma once
#include "editors/desk/mode.h"

namespace ordereditor {

// Mode::order: returns Mode::pattern (F2), Mode::instrument (F3) or Mode::end (the window's close button).
desk::Mode runOrderEditor();

}  // namespace ordereditor
