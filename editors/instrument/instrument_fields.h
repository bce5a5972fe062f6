#pragma once
// An instrument's eleven register values broken into the eighteen fields the
// instrument editor shows, and the cursor positions that edit them.
#include <array>
#include <cstdint>
#include <string>

#include "shell/tables.h"

namespace instreditor {

// The window shows the first eighteen; the last two ride along unseen.
constexpr int32_t shownFieldCount = 18;
constexpr int32_t fieldCount = 20;
using InstrumentFields = std::array<int32_t, fieldCount>;

// Fields of one operator, at `op1Fields` or `op2Fields` plus these.
enum OperatorField : int32_t {
    multiple = 0,     // 20-35 bits 3-0
    level = 1,        // 40-55 whole byte
    attackDecay = 2,  // 60-75 whole byte
    sustainRelease = 3,  // 80-95 whole byte
    vibrato = 4,      // 20-35 bit 6
    tremolo = 5,      // 20-35 bit 7
    egSustain = 6,    // 20-35 bit 5
    waveform = 7,     // E0-F5 whole byte
};
constexpr int32_t op1Fields = 0;
constexpr int32_t op2Fields = 8;
constexpr int32_t feedbackField = 16;    // C0-C8 bits 1 and up
constexpr int32_t connectionField = 17;  // C0-C8 bit 0
// Key scale rate, 20-35 bit 4 of Op.1 and Op.2. The window has no row for
// it, but banks set it, so the editor carries it and packs it back as found.
constexpr int32_t op1KeyScaleRate = 18;
constexpr int32_t op2KeyScaleRate = 19;

// The largest value of a hex field: each keeps to its own bits of the
// register (Multiple 4, Feedback 3), so no typed digit reaches a neighbour.
int32_t fieldLimit(int32_t index);

// Register value -> fields. Bits 4 and up of value 10 have no field.
InstrumentFields unpackInstrument(const tables::Instrument& values);
// Fields -> register values, each field masked into its bits.
tables::Instrument packInstrument(const InstrumentFields& fields);

// Cursor positions: two columns of ten rows.
constexpr int32_t op1Column = 25;
constexpr int32_t op2Column = 37;
constexpr int32_t firstFieldRow = 20;
constexpr int32_t lastFieldRow = 29;

// Field under the cursor; the Op.2 column of rows 28 and 29 gives 24 and 25,
// which name no field.
int32_t fieldIndexAt(int32_t column, int32_t row);

enum class FieldKind { hex, toggle, waveform, none };
FieldKind fieldKindAt(int32_t row, int32_t index);

// Display texts: flags and Connection 3 and 10 characters; waveform 10.
std::string flagText(int32_t value);
std::string connectionText(int32_t value);
std::string waveformText(int32_t value);

}  // namespace instreditor
