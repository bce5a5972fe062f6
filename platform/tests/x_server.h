#pragma once
// A private Xvfb for the tests that need a real X server, started on first
// use and ended with the process.

namespace testx {

// Its display number, or -1 when Xvfb cannot be started here (the caller
// skips its test).
int privateDisplay();

}  // namespace testx
