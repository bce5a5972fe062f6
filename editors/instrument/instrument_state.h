#pragma once
// What the instrument editor keeps between keys and between its visits.
#include <cstdint>
#include <string>

#include "editors/instrument/instrument_fields.h"
#include "screen/keys.h"

namespace instreditor {

struct State {
    // The name F4 and F5 ask for; kept for the whole run.
    std::string fileName;
    // A file named on the command line, loaded on the next entry as F4 would.
    std::string fileOnEntry;
    // The instrument being edited, unpacked; packed back after every change.
    InstrumentFields fields{};
    // Cursor: set afresh at each entry; the nibble survives moves.
    int32_t fieldRow = firstFieldRow;
    int32_t fieldColumn = op1Column;
    int32_t fieldNibble = 0;
    int32_t fieldIndex = 0;
    // Test note: C-2 at first, kept between visits.
    keys::Pitch testNote{0, 2};
};

}  // namespace instreditor
