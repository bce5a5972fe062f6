/*
 * Pins down how the eleven register bytes of an instrument become the editor's twenty fields and
 * back, and how the cursor and the display see those fields. The first two tests unpack and repack
 * whole instruments; the next packs single fields, some too large, to show that none spills into
 * its neighbour's bits. The rest map screen cells to field indexes and kinds and check the padded
 * texts. The tests share no state, and each builds its own values.
 */
#include <gtest/gtest.h>

#include "editors/instrument/instrument_fields.h"

namespace {

using instreditor::FieldKind;
using instreditor::InstrumentFields;
using tables::Instrument;

TEST(InstrumentFieldsTest, UnpackNamesEveryBit) {
    // Op.1: tremolo + EG sustain, key scale rate set, multiple 5; Op.2: vibrato, multiple C.
    // C0 byte FF: Feedback 7, its three bits; bits 4 and up have no field.
    const Instrument values{0xB5, 0x4C, 0x3F, 0x12, 0xF1, 0x2E, 0x47, 0x9A, 2, 3, 0xFF};
    const InstrumentFields f = instreditor::unpackInstrument(values);
    // The bytes alternate between the operators, the fields group them: byte 3 (12) lands in field
    // 9. Each operator has eight fields, then come Feedback and Connection at 16 and 17.
    const InstrumentFields expected{5, 0x3F, 0xF1, 0x47, 0, 1, 1, 2,
                                    0xC, 0x12, 0x2E, 0x9A, 1, 0, 0, 3,
                                    0x07, 1,
                                    1, 0};  // the key scale rates, unseen
    EXPECT_EQ(f, expected);
}

// Only C0's bits above Feedback and Connection are lost; the key scale rate
// bit of either operator comes back as it was.
TEST(InstrumentFieldsTest, RoundTripKeepsAllButTheHighBitsOfC0) {
    // The first two cases set only the key scale rate bit in one operator and every bit in the
    // other, so swapped operators would show; EF clears just that bit.
    const Instrument cases[] = {
        {0xFF, 0x10, 0x80, 0x3F, 0xF0, 0x0F, 0x11, 0xEE, 1, 3, 0x0E},
        {0x10, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0, 0, 0x01},
        {0xEF, 0xEF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 2, 1, 0xFF},
    };
    for (const Instrument& values : cases) {
        Instrument expected = values;
        expected[10] &= 0x0F;
        EXPECT_EQ(instreditor::packInstrument(instreditor::unpackInstrument(values)), expected) << values[0];
    }
}

TEST(InstrumentFieldsTest, PackingKeepsEachFieldInItsBits) {
    struct Case {
        const char* name;
        int32_t field, value;
        int32_t packedIndex, packedValue;
    };
    const Case cases[] = {
        {"Op.1 Multiple 1F stays out of bit 4", 0, 0x1F, 0, 0x0F},
        {"Op.2 Multiple FF stays out of the flag bits", 8, 0xFF, 1, 0x0F},
        {"Feedback FF with Connection 1", 16, 0xFF, 10, 0x0F},
        {"Feedback 06 with Connection 1", 16, 0x06, 10, 0x0D},
        {"Feedback 07 with Connection 1", 16, 0x07, 10, 0x0F},
        {"Op.1 key scale rate", instreditor::op1KeyScaleRate, 1, 0, 0x10},
        {"Op.2 key scale rate takes only its bit", instreditor::op2KeyScaleRate, 0xFF, 1, 0x10},
    };
    for (const Case& c : cases) {
        InstrumentFields f{};
        // Connection is bit 0 of byte 10, below Feedback, so setting it shows that Feedback leaves
        // it alone: 6 * 2 + 1 = 0D.
        f[instreditor::connectionField] = 1;
        f[c.field] = c.value;
        EXPECT_EQ(instreditor::packInstrument(f)[c.packedIndex], c.packedValue) << c.name;
    }
}

TEST(InstrumentFieldsTest, CursorPositionsClassify) {
    struct Case {
        int32_t column, row, index;
        FieldKind kind;
    };
    // The index is the row less 20, plus 8 in column 37 and 8 more from row 28 on: (25,28) gives 8
    // + 8 = 16, but (37,28) gives 24, past the twenty fields, hence no kind.
    const Case cases[] = {
        {25, 20, 0, FieldKind::hex},       {25, 23, 3, FieldKind::hex},
        {37, 20, 8, FieldKind::hex},       {37, 23, 11, FieldKind::hex},
        {25, 24, 4, FieldKind::toggle},    {25, 26, 6, FieldKind::toggle},
        {37, 24, 12, FieldKind::toggle},   {37, 26, 14, FieldKind::toggle},
        {25, 27, 7, FieldKind::waveform},  {37, 27, 15, FieldKind::waveform},
        {25, 28, 16, FieldKind::hex},      {25, 29, 17, FieldKind::toggle},
        {37, 28, 24, FieldKind::none},     {37, 29, 25, FieldKind::none},
    };
    for (const Case& c : cases) {
        const int32_t index = instreditor::fieldIndexAt(c.column, c.row);
        EXPECT_EQ(index, c.index) << c.column << "," << c.row;
        EXPECT_EQ(instreditor::fieldKindAt(c.row, index), c.kind) << c.column << "," << c.row;
    }
}

TEST(InstrumentFieldsTest, DisplayTexts) {
    EXPECT_EQ(instreditor::flagText(0), "No ");
    EXPECT_EQ(instreditor::flagText(1), "Yes");
    EXPECT_EQ(instreditor::connectionText(0), "Mod Op.1  ");
    EXPECT_EQ(instreditor::connectionText(1), "Both sound");
}

TEST(InstrumentFieldsTest, WaveformTextNamesFourAndShowsOthersAsHex) {
    struct Case {
        int32_t value;
        const char* text;
    };
    // Every text fills ten columns, so a shorter one overwrites a longer one completely. A
    // negative value prints as its unsigned 32 bits, eight digits and two spaces.
    const Case cases[] = {
        {0, "Sine      "}, {1, "Half-Sine "}, {2, "Abs-Sine  "}, {3, "Pulse-Sine"},
        {4, "04        "}, {7, "07        "}, {0xFF, "FF        "}, {-1, "FFFFFFFF  "},
    };
    for (const Case& c : cases) EXPECT_EQ(instreditor::waveformText(c.value), c.text) << c.value;
}

}  // namespace
