#include "screen/terminal.h"

namespace screen {

namespace {
// The program has one window, so the screen layer has one terminal; the
// editors above reach their own state through the desk instead.
Terminal window;
}  // namespace

Terminal& terminal() { return window; }

CellImage& cells() { return window.cells; }

}  // namespace screen
