#include "editors/instrument/instrument_fields.h"

#include "screen/cell_screen.h"

namespace instreditor {

namespace {
constexpr std::array<const char*, 4> waveformNames{"Sine      ", "Half-Sine ", "Abs-Sine  ",
                                                   "Pulse-Sine"};
constexpr int32_t multipleLimit = 0x0F;
constexpr int32_t feedbackLimit = 0x07;
constexpr int32_t byteLimit = 0xFF;
}  // namespace

int32_t fieldLimit(int32_t index) {
    if (index == op1Fields + multiple || index == op2Fields + multiple) return multipleLimit;
    if (index == feedbackField) return feedbackLimit;
    return byteLimit;
}

InstrumentFields unpackInstrument(const tables::Instrument& values) {
    InstrumentFields fields{};
    for (int32_t op = 0; op < 2; ++op) {
        const int32_t base = op == 0 ? op1Fields : op2Fields;
        const int32_t flags = values[tables::modulatorCharacter + op];
        fields[base + multiple] = flags & multipleLimit;
        fields[op1KeyScaleRate + op] = (flags >> 4) & 1;
        fields[base + level] = values[tables::modulatorLevel + op];
        fields[base + attackDecay] = values[tables::modulatorAttackDecay + op];
        fields[base + sustainRelease] = values[tables::modulatorSustainRelease + op];
        fields[base + vibrato] = (flags >> 6) & 1;
        fields[base + tremolo] = (flags >> 7) & 1;
        fields[base + egSustain] = (flags >> 5) & 1;
        fields[base + waveform] = values[tables::modulatorWaveform + op];
    }
    fields[feedbackField] = (values[tables::feedbackConnection] >> 1) & feedbackLimit;
    fields[connectionField] = values[tables::feedbackConnection] & 1;
    return fields;
}

tables::Instrument packInstrument(const InstrumentFields& fields) {
    tables::Instrument values{};
    for (int32_t op = 0; op < 2; ++op) {
        const int32_t base = op == 0 ? op1Fields : op2Fields;
        values[tables::modulatorCharacter + op] = (fields[base + tremolo] & 1) << 7 | (fields[base + vibrato] & 1) << 6 |
                                                  (fields[base + egSustain] & 1) << 5 |
                                                  (fields[op1KeyScaleRate + op] & 1) << 4 |
                                                  (fields[base + multiple] & multipleLimit);
        values[tables::modulatorLevel + op] = fields[base + level] & byteLimit;
        values[tables::modulatorAttackDecay + op] = fields[base + attackDecay] & byteLimit;
        values[tables::modulatorSustainRelease + op] = fields[base + sustainRelease] & byteLimit;
        values[tables::modulatorWaveform + op] = fields[base + waveform] & byteLimit;
    }
    values[tables::feedbackConnection] = (fields[feedbackField] & feedbackLimit) << 1 | (fields[connectionField] & 1);
    return values;
}

int32_t fieldIndexAt(int32_t column, int32_t row) {
    return row - firstFieldRow + (column == op2Column ? 8 : 0) + (row >= 28 ? 8 : 0);
}

FieldKind fieldKindAt(int32_t row, int32_t index) {
    if (row < 24 || index == feedbackField) return FieldKind::hex;
    if (row < 27 || index == connectionField) return FieldKind::toggle;
    if (index < shownFieldCount) return FieldKind::waveform;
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
