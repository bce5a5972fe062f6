#pragma once
// The list of an instrument bank, drawn over the instrument editor: the
// bank's names (numbers where it has none) and the highlighted one's
// register values. Moving plays the highlighted instrument; Enter takes it.
#include <cstdint>
#include <string>

#include "files/instrument_bank.h"
#include "shell/tables.h"

namespace banklist {

constexpr int32_t cancelled = -1;     // Esc
constexpr int32_t windowClosed = -2;  // the window's close request

// Rows of names the list shows at once; PgUp and PgDn move by this many.
constexpr int32_t visibleRows = 26;

// Runs the list of `bank` (at least one instrument) under the caption
// `title` until Enter (the chosen instrument's index), Esc or the window's
// close request. Each move calls `audition` with the highlighted values.
// Changes nothing itself; the caller redraws what the list covered.
int32_t chooseFromBank(const banks::Bank& bank, const std::string& title,
                       void (*audition)(const banks::BankInstrument& instrument));

}  // namespace banklist
