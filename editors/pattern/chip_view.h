#pragma once
// F10 in the pattern editor: the chip as it sounds, in place of the pattern
// view. Nine channel scopes with level meters, drawn in pixels, and the live
// register table. Space plays and stops, Left/Right pick a channel, Alt+M
// and Alt+S mute and solo it, F10 or Esc go back.
#include <array>
#include <cstdint>

#include "fmport/fmport.h"

namespace chipview {

// A scope's trace area in pixels.
constexpr int32_t traceWidth = 144;
constexpr int32_t traceHeight = 48;
// About 20 ms of the chip's 49716 samples a second.
constexpr int32_t traceSamples = 994;
static_assert(traceSamples < OPL_SCOPE_SAMPLES, "the trigger needs samples before the window");

using TracePixels = std::array<uint8_t, traceWidth * traceHeight>;
// The row each column of a trace was last drawn at (-1: none yet).
using TraceRows = std::array<int16_t, traceWidth>;
constexpr TraceRows freshTrace() {
    TraceRows rows{};
    for (auto& r : rows) r = -1;
    return rows;
}

// Where the shown window starts in `samples` (count OPL_SCOPE_SAMPLES),
// in samples with a fraction: the latest upward zero crossing that leaves
// traceSamples after it, so a steady note stands still; without one, the
// latest window.
double triggerPoint(const short* samples);
// The rows of one channel's trace from the trigger on. `rows` holds the
// rows drawn before and gets those to draw now: a column stays on its row
// unless the sound moved it clearly away, so a steady note does not flicker
// by a pixel. Whether any row moved.
bool traceRows(const short* samples, TraceRows& rows);
// The trace on those rows in `colour`, on the scope's background.
void paintTrace(const TraceRows& rows, uint8_t colour, TracePixels& pixels);
// Both: the trace of the samples as the view draws it.
void drawTrace(const short* samples, uint8_t colour, TracePixels& pixels, TraceRows& rows);
// The register table's nine lines, two hex digits a value; `marked` gets
// true for each value that was written since the last read.
struct TableLine {
    char text[64];
    bool marked[64];
};
std::array<TableLine, 9> registerTable(const OplScopeView& view);

// Runs the view until F10, Esc or the window's close request (handed on to
// the pattern editor's next key wait). `togglePlay` is the editor's Space.
// The caller redraws its screen afterwards.
void run(void (*togglePlay)());

}  // namespace chipview
