#include "editors/instrument/instrument_fields.h"

#include "screen/cell_screen.h"

namespace instreditor {

namespace {
constexpr std::array<const char*, 4> waveformNames{"Sine      ", "Half-Sine ", "Abs-Sine  ",
                                                   "Pulse-Sine"};
}  // namespace

InstrumentFields unpackInstrument(const tables::Instrument& values) {
    InstrumentFields fields{};
    for (int32_t op = 0; op < 2; ++op) {
        const int32_t base = op == 0 ? op1Fields : op2Fields;
        const int32_t flags = values[tables::modulatorCharacter + op];
        fields[base + multiple] = flags & 15;
        fields[base + level] = values[tables::modulatorLevel + op];
        fields[base + attackDecay] = values[tables::modulatorAttackDecay + op];
        fields[base + sustainRelease] = values[tables::modulatorSustainRelease + op];
        fields[base + vibrato] = (flags >> 6) & 1;
        fields[base + tremolo] = (flags >> 7) & 1;
        fields[base + egSustain] = (flags >> 5) & 1;
        fields[base + waveform] = values[tables::modulatorWaveform + op];
    }
    fields[feedbackField] = values[tables::feedbackConnection] / 2;
    fields[connectionField] = values[tables::feedbackConnection] & 1;
    return fields;
}

tables::Instrument packInstrument(const InstrumentFields& fields) {
    tables::Instrument values{};
    for (int32_t op = 0; op < 2; ++op) {
        const int32_t base = op == 0 ? op1Fields : op2Fields;
        values[tables::modulatorCharacter + op] = fields[base + tremolo] * 128 | fields[base + vibrato] * 64 |
                     fields[base + egSustain] * 32 | fields[base + multiple];
        values[tables::modulatorLevel + op] = fields[base + level];
        values[tables::modulatorAttackDecay + op] = fields[base + attackDecay];
        values[tables::modulatorSustainRelease + op] = fields[base + sustainRelease];
        values[tables::modulatorWaveform + op] = fields[base + waveform];
    }
    values[tables::feedbackConnection] = fields[feedbackField] * 2 | fields[connectionField];
    return values;
}

int32_t fieldIndexAt(int32_t column, int32_t row) {
    return row - firstFieldRow + (column == op2Column ? 8 : 0) + (row >= 28 ? 8 : 0);
}

FieldKind fieldKindAt(int32_t row, int32_t index) {
    if (row < 24 || index == feedbackField) return FieldKind::hex;
    if (row < 27 || index == connectionField) return FieldKind::toggle;
    if (index < fieldCount) return FieldKind::waveform;
    return FieldKind::none;
}

std::string flagText(int32_t value) { return value == 0 ? "No " : "Yes"; }

std::string connectionText(int32_t value) { return value == 0 ? "Mod Op.1  " : "Both sound"; }

// Only 0..3 have names. A larger value (from a file) shows as its hex value,
// so the user sees that it is not one of the four; Left/Right bring it back.
std::string waveformText(int32_t value) {
    if (value >= 0 && value < static_cast<int32_t>(waveformNames.size())) return waveformNames[value];
    std::string text = screen::hexText(value);
    text.resize(10, ' ');
    return text;
}

}  // namespace instreditor
