#pragma once
// Key input and the small text widgets: the key wait that also serves the
// player's redraw requests, Shift query, one-line input, markup text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "screen/keys.h"
#include "screen/view_drawers.h"
#include "shell/tables.h"
#include "sound/play_state.h"

namespace screen {

void setViewDrawers(const ViewDrawers& drawers);
ViewDrawers currentViewDrawers();

// Waits for a key; meanwhile draws the play clock, the order view and the
// pattern view, in this order, for each redraw flag the player raised.
// A MIDI note comes as a key too (keys::midiNoteOn / midiNoteOff).
keys::Key waitKey();
// waitKey for at most timeoutMs (negative: no limit); nothing when the time
// ran out or the wait was woken.
std::optional<keys::Key> waitKeyFor(int32_t timeoutMs);
// A dialog that ends on the window's close button hands the request on:
// the next waitKey gives it again, to the editor that opened the dialog.
void passOnWindowClose();
// A dialog drawn over the views puts its characters back through this after
// waitKey redrew a view for the player; nullptr when no dialog is open.
void setViewOverlay(void (*redraw)());
// Up to maxLength characters typed from (x, y) in attr; Enter gives the text,
// Esc an empty text. Redraw flags are not served meanwhile. The window's
// close button does not end the line; the next waitKey hands it out. A letter the
// screen cannot show is left out and `refused` (when given) is called.
std::string lineInput(int32_t x, int32_t y, int32_t attr, int32_t maxLength, void (*refused)() = nullptr);
// Markup: "<n" new line, "<<" a "<", "<XY" sets the attribute to hex XY.
void drawMarkup(std::string_view text, int32_t x, int32_t y);

// The help area: columns 59..79 of every row. Each editor hides what is
// there and draws its own page from row `top`.
constexpr int32_t helpColumn = 59;
void drawHelpPage(std::string_view markup, int32_t top);

}  // namespace screen
