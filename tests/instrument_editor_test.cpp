/*
 * Drives the instrument editor with scripted keys and compares the results in the song's
 * instrument slots, on the text screen, in the recorded chip writes and in instrument files. A
 * test queues keys on the platform object, then run() hands control to the editor, which reads
 * them until F1 or F2 ends it. Checks registered between key presses are stored under a key index
 * and fire from the platform's beforeKey hook, so they see the editor's state midway. A check
 * therefore needs another key queued behind it, and whatever it captures by reference must still
 * be alive when run() is called.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "editors/history/history.h"
#include "editors/desk/desk.h"
#include "editors/instrument/instrument_editor.h"
#include "fuzz/file_test_support.h"
#include "editors/pattern/main_screen.h"
#include "files/file_prompt.h"
#include "screen/cell_screen.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "sound/player.h"
#include "sound/voice.h"
#include "tests/support/help_rows.h"
#include "tests/support/test_env.h"

namespace {

using fakechip::Write;
using tables::Instrument;

// Values 0 to 7 alternate between Op.1 and Op.2: flags with Multiple, Level, Att / Dec, Sus / Rel.
// Values 8 and 9 are the two waveforms, and value 10 holds Feedback above the Connection bit. 0x0F
// is thus Feedback 7 with Connection 1.
constexpr Instrument sample{0xFF, 0x21, 0x3F, 0x12, 0xF1, 0x2E, 0x47, 0x9A, 3, 1, 0x0F};

// Writes that programming `values` into `channel` makes.
std::vector<Write> programWrites(int32_t channel, const Instrument& values) {
    // The order matches the value order of Instrument, so index i pairs a register base with its
    // value. Tests compare whole write sequences, so the order here matters as much as the
    // registers do.
    static constexpr std::array<int32_t, 10> bases{0x20, 0x23, 0x40, 0x43, 0x60,
                                                   0x63, 0x80, 0x83, 0xE0, 0xE3};
    std::vector<Write> w;
    // The operator offset of the channel is added to each base. For channel 2 the offset is 2,
    // which puts the Op.1 level at 0x42; for channel 8 it is 0x12, which gives 0x52.
    for (size_t i = 0; i < bases.size(); ++i) w.emplace_back(bases[i] + tables::operatorOffset[channel], values[i]);
    // The Feedback and Connection register exists once per channel, so it takes the channel number
    // itself instead of the operator offset. It is the eleventh and last write.
    w.emplace_back(0xC0 + channel, values[10]);
    return w;
}

// Joins the parts in argument order, so that an expected sequence reads in the order in which the
// chip should receive it.
std::vector<Write> concat(std::initializer_list<std::vector<Write>> parts) {
    std::vector<Write> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Fixture that turns key positions into moments in time: checks attached to a key index run while
// the editor is waiting for that key, when the keys before it have taken effect.
class InstrumentEditorTest : public testenv::TrackerTest {
protected:
    // The base class has to be set up first. The main screen is then drawn so that the editor
    // opens over real content, which the tests can look for again after it closes.
    void SetUp() override {
        TrackerTest::SetUp();
        mainscreen::redrawAll();
        platform.beforeKey = [this](int32_t index) {
            // find() is needed because most indices have no check; operator[] would insert an
            // empty std::function, and calling that throws.
            auto it = checks.find(index);
            if (it != checks.end()) it->second();
        };
    }
    void TearDown() override {
        // The mode is a global that outlives the test. The file tests switch it to 0, so it is put
        // back to 1 here for whichever test runs next.
        files::fileNameMode = 1;
        TrackerTest::TearDown();
    }

    // Only queues the keys; nothing reacts to them until run() is called.
    void press(std::initializer_list<int32_t> codes) {
        for (int32_t c : codes) platform.key(c);
    }
    void repeat(int32_t code, int32_t times) {
        for (int32_t i = 0; i < times; ++i) platform.key(code);
    }
    // Runs `check` just before the key with this index (counted over the test) is read.
    void at(int32_t keyIndex, std::function<void()> check) { checks[keyIndex] = std::move(check); }
    // Index that the next queued key will get. With 3 keys read and 2 waiting it is 5. Two checks
    // registered with no key queued between them share an index, and the later one replaces the
    // earlier.
    int32_t queued() const { return platform.keysRead + static_cast<int32_t>(platform.keys.size()); }
    // `check` runs once every key queued so far has been handled.
    void afterQueued(std::function<void()> check) { at(queued(), std::move(check)); }

    // Returns the editor's exit mode as a plain number: 1 after F2, 2 after F1. The key queue must
    // contain one of these two, as they are what ends the editor.
    int32_t run() { return static_cast<int32_t>(instreditor::runInstrumentEditor()); }
    // Reads the slot in the document, not the editor's screen, so it proves that an edit has been
    // packed into the song.
    Instrument bank(int32_t slot) const { return song::readInstrument(desk::doc(), slot); }

    // Checks by key index. Entries stay after they have run, so tests that loop and capture loop
    // locals by reference clear the map at the end of each round.
    std::map<int32_t, std::function<void()>> checks;
};

// No key but the closing F2 is queued, so the check sees the state that opening alone produces.
TEST_F(InstrumentEditorTest, EntryDrawsWindowFieldsAndCursorAndKeepsTheInstrument) {
    song::writeInstrument(desk::doc(), 1, sample);
    afterQueued([&] {
        EXPECT_EQ(screen::charAt(10, 15), 218);
        EXPECT_EQ(screen::attrAt(10, 15), 0x5E);
        EXPECT_EQ(screen::charAt(49, 34), 217);
        EXPECT_EQ(screen::attrAt(30, 33), 0x07);
        EXPECT_EQ(textAt(12, 17, 5), "Nr.01");
        EXPECT_EQ(textAt(25, 18, 16), "Op.1        Op.2");
        // The rows are unpacked from sample: 0xFF gives Op.1 Multiple 0F and three times Yes,
        // while 0x21 gives Op.2 Multiple 01 with only EG Sustain set. The last value, 0x0F, splits
        // into Feedback 07 and Connection 1, shown as "Both sound".
        EXPECT_EQ(textAt(12, 20, 27), "Multiple     0F          01");
        EXPECT_EQ(textAt(12, 21, 27), "Level        3F          12");
        EXPECT_EQ(textAt(12, 22, 27), "Att / Dec    F1          2E");
        EXPECT_EQ(textAt(12, 23, 27), "Sus / Rel    47          9A");
        EXPECT_EQ(textAt(12, 24, 28), "Vibrato      Yes         No ");
        EXPECT_EQ(textAt(12, 25, 28), "Tremolo      Yes         No ");
        EXPECT_EQ(textAt(12, 26, 28), "EG Sustain   Yes         Yes");
        EXPECT_EQ(textAt(12, 27, 35), "Waveform     Pulse-Sine  Half-Sine ");
        EXPECT_EQ(textAt(12, 28, 27), "Feedback     07            ");
        EXPECT_EQ(textAt(12, 29, 23), "Connection   Both sound");
        EXPECT_EQ(textAt(12, 32, 14), "Test note: C-2");
        // Bar on Op.1 Multiple with the high digit highlighted.
        EXPECT_EQ(screen::attrAt(25, 20), 0x3E);
        // The bar covers ten columns, 25 to 34. Column 35 must already have the normal colour
        // again.
        for (int32_t x = 26; x < 35; ++x) EXPECT_EQ(screen::attrAt(x, 20), 0x17) << x;
        EXPECT_EQ(screen::attrAt(35, 20), 0x07);
        // Help page.
        EXPECT_EQ(textAt(59, 14, 13), "Instr. Editor");
        EXPECT_EQ(screen::attrAt(59, 14), 0x1E);
        helprows::expectRows({"Instr. Editor", "", "(Ctl+)Cursor", "- move around", "", "Cursor,0..F", "- edit", "",
                              "F1  - edit order", "", "F2  - edit pattern", "F4  - load instr.", "F5  - save instr.",
                              "F7  - copy instr.", "F8  - paste instr.", "", "< - prev. instrument",
                              "> - next instrument", "- - test note down", "+ - test note up", "", "Space",
                              " - play test note", ""},
                             14);
        EXPECT_EQ(screen::attrAt(70, 0), 0);
        // The flag stays 0 while the window is open and returns to 1 on leaving, which the leaving
        // test checks.
        EXPECT_EQ(desk::player().shared.viewsVisible.load(), 0);
        // Opening the editor packs at once; the key scale rate (bit 4), which
        // has no row, stays.
        EXPECT_EQ(bank(1), sample);
    });
    press({keys::f2});
    EXPECT_EQ(run(), 1);
}

// Runs the editor once for each exit key, since both ways out must clean up alike and differ only
// in the returned mode.
TEST_F(InstrumentEditorTest, LeavingRedrawsMainScreenAndSilencesTestChannel) {
    struct Case {
        int32_t key, mode;
    };
    for (const Case c : {Case{keys::f1, 2}, Case{keys::f2, 1}}) {
        // Gives channel 8 an instrument before entry, so that the -1 expected afterwards shows the
        // editor really released it.
        sound::programSlot(desk::player().voices, 8, 1);
        desk::player().shared.viewsVisible.store(0);
        fakechip::clear();
        press({c.key});
        EXPECT_EQ(run(), c.mode);
        EXPECT_EQ(sound::heldInstrument(desk::player().voices, 8), -1);
        EXPECT_EQ(desk::player().shared.viewsVisible.load(), 1);
        EXPECT_EQ(screen::charAt(10, 15), ' ');  // the window is gone
        EXPECT_EQ(textAt(14, 0, 31), ".-* CURSE OF THE JADE HYDRA *-.");
        // Only the tail of the log is compared, because entry may write to the chip as well. The
        // silence is 12 writes: key-off on 0xB8, then the 11 of the silent instrument. The size
        // assertion comes first because the iterator subtraction would be invalid on a shorter
        // log.
        const auto writes = fakechip::writes();
        const auto silence = concat({{{0xB8, 0}}, programWrites(8, tables::silentInstrument)});
        ASSERT_GE(writes.size(), silence.size());
        EXPECT_TRUE(std::equal(silence.begin(), silence.end(), writes.end() - silence.size()));
    }
}

// Follows one Level value through its edits: 3F becomes AF, then 5F, since the cursor stayed on
// the high digit, and after Right the 7 goes into the low digit and gives 57.
TEST_F(InstrumentEditorTest, HexDigitsReplaceTheHighlightedDigitWithoutAdvancing) {
    song::writeInstrument(desk::doc(), 1, sample);  // Level 3F
    press({keys::down, 'A'});
    afterQueued([&] { EXPECT_EQ(bank(1)[2], 0x3F); });  // upper case is no digit
    press({'a'});
    afterQueued([&] {
        EXPECT_EQ(bank(1)[2], 0xAF);
        EXPECT_EQ(textAt(25, 21, 2), "AF");
        EXPECT_EQ(screen::attrAt(25, 21), 0x3E);  // still on the high digit
    });
    press({'5', keys::right, '7'});
    afterQueued([&] {
        EXPECT_EQ(bank(1)[2], 0x57);
        EXPECT_EQ(screen::attrAt(25, 21), 0x17);
        EXPECT_EQ(screen::attrAt(26, 21), 0x3E);
    });
    press({keys::f2});
    run();
}

// Every hex field, each digit typed into each of its two digits: the field
// takes it only when the value fits the field's bits, and the register's
// other bits (flags, Connection) never change.
TEST_F(InstrumentEditorTest, TypedDigitsStayWithinTheFieldsBits) {
    struct Field {
        const char* name;
        int32_t downs;  // rows below Multiple
        bool op2;       // Ctrl+Right to the Op.2 column
        int32_t index;  // register value the field lives in
        int32_t shift;  // lowest bit of the field in it
        int32_t limit;
    };
    // The shift is 0 except for Feedback, which sits above the Connection bit. The downs count
    // from the top row, so the test relies on each run() starting on Op.1 Multiple with the high
    // digit highlighted.
    const Field fieldsUnderTest[] = {
        {"Op.1 Multiple", 0, false, 0, 0, 0x0F},       {"Op.2 Multiple", 0, true, 1, 0, 0x0F},
        {"Op.1 Level", 1, false, 2, 0, 0xFF},          {"Op.2 Level", 1, true, 3, 0, 0xFF},
        {"Op.1 Att / Dec", 2, false, 4, 0, 0xFF},      {"Op.2 Att / Dec", 2, true, 5, 0, 0xFF},
        {"Op.1 Sus / Rel", 3, false, 6, 0, 0xFF},      {"Op.2 Sus / Rel", 3, true, 7, 0, 0xFF},
        {"Feedback", 8, false, 10, 1, 0x07},
    };
    // Flags Yes and Multiple 3, Feedback 5 with Connection 1: neighbours
    // set on both sides of every field.
    const Instrument start{0xE3, 0xE3, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 1, 2, 0x0B};
    for (const Field& f : fieldsUnderTest)
        for (int32_t nibble = 0; nibble < 2; ++nibble)
            for (int32_t digit = 0; digit < 16; ++digit) {
                SCOPED_TRACE(std::string(f.name) + (nibble == 0 ? " high" : " low") + " digit " +
                             std::to_string(digit));
                song::writeInstrument(desk::doc(), 1, start);
                const int32_t before = start[f.index] >> f.shift & f.limit;
                // Builds the value the field would have if the digit were accepted. Op.1 Multiple
                // starts at 3: a high 1 gives 0x13, which exceeds 0x0F, so 3 stays; a low 5 gives
                // 5 and is taken.
                const int32_t typed = nibble == 0 ? digit * 16 + (before & 15) : (before & 0xF0) + digit;
                const int32_t expected = typed <= f.limit ? typed : before;
                repeat(keys::down, f.downs);
                if (f.op2) press({keys::ctrlRight});
                if (nibble == 1) press({keys::right});
                press({digit < 10 ? '0' + digit : 'a' + digit - 10});
                afterQueued([&] {
                    Instrument want = start;
                    // Replaces the field's bits alone. Feedback 7 typed over 0x0B clears bits 1 to
                    // 3, leaving 0x01, and adds 7 << 1 = 0x0E, so 0x0F is expected and Connection
                    // is still 1.
                    want[f.index] = (start[f.index] & ~(f.limit << f.shift)) | expected << f.shift;
                    EXPECT_EQ(bank(1), want);
                    char shown[3];
                    std::snprintf(shown, sizeof shown, "%02X", expected);
                    // Compares the screen as well as the slot, so a refused digit must not remain
                    // visible either. The Op.2 column starts at 37 and the top row is 20.
                    EXPECT_EQ(textAt(f.op2 ? 37 : 25, 20 + f.downs, 2), shown);
                });
                press({keys::f2});
                EXPECT_EQ(run(), 1);
                // The stored check refers to locals of this round, so it is dropped before they go
                // out of scope.
                checks.clear();
            }
}

// The value 0xFF has bits above Feedback that belong to no row. Shown are (0xFF >> 1) & 7 = 7 and
// Connection 1, and packing on entry leaves 0x0F in the slot.
TEST_F(InstrumentEditorTest, FeedbackFromAFileShowsItsThreeBits) {
    song::writeInstrument(desk::doc(), 1, Instrument{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF});
    afterQueued([&] {
        EXPECT_EQ(textAt(25, 28, 2), "07");
        EXPECT_EQ(textAt(25, 29, 10), "Both sound");
        EXPECT_EQ(bank(1)[10], 0x0F);
    });
    press({keys::f2});
    run();
}

// The first round packs 7 << 1 | 1 = 0x0F, the second 3 << 1 | 0 = 0x06. On the Connection row
// Left and Right change the value instead of the digit, so the low digit is still selected when
// the 3 is typed.
TEST_F(InstrumentEditorTest, FeedbackAndConnectionPack) {
    repeat(keys::down, 8);
    press({'0', keys::right, '7', keys::down, keys::right});
    afterQueued([&] {
        EXPECT_EQ(textAt(25, 28, 2), "07");
        EXPECT_EQ(textAt(25, 29, 10), "Both sound");
        EXPECT_EQ(bank(1)[10], 0x0F);
    });
    press({keys::up, '3', keys::down, keys::left});
    afterQueued([&] {
        EXPECT_EQ(textAt(25, 29, 10), "Mod Op.1  ");
        EXPECT_EQ(bank(1)[10], 0x06);
    });
    press({keys::f2});
    run();
}

// Starts from an instrument of zeros, so each expected byte is just the flags switched on so far:
// 0x40 for Vibrato, then 0xC0 with Tremolo added. Left and Right both flip a flag, whereas on a
// waveform they step in opposite directions and wrap between 0 and 3.
TEST_F(InstrumentEditorTest, TogglesFlipAndWaveformsWrap) {
    repeat(keys::down, 4);
    press({keys::right});  // Op.1 Vibrato
    afterQueued([&] {
        EXPECT_EQ(textAt(25, 24, 3), "Yes");
        EXPECT_EQ(bank(1)[0], 0x40);
    });
    press({keys::down, keys::left});  // Op.1 Tremolo
    afterQueued([&] { EXPECT_EQ(bank(1)[0], 0xC0); });
    press({keys::ctrlRight, keys::down, keys::right});  // Op.2 EG Sustain
    afterQueued([&] {
        EXPECT_EQ(textAt(37, 26, 3), "Yes");
        EXPECT_EQ(bank(1)[1], 0x20);
    });
    press({keys::down, keys::left});  // Op.2 Waveform: Sine -> Pulse-Sine
    afterQueued([&] {
        EXPECT_EQ(textAt(37, 27, 10), "Pulse-Sine");
        EXPECT_EQ(bank(1)[9], 3);
    });
    press({keys::right});
    afterQueued([&] {
        EXPECT_EQ(textAt(37, 27, 10), "Sine      ");
        EXPECT_EQ(bank(1)[9], 0);
    });
    press({keys::f2});
    run();
}

// Both results match stepping from the low two bits: 6 & 3 is 2 and Right gives 3, while 0xFF & 3
// is 3 and Left gives 2. Until such a key arrives, the odd value has to survive opening and
// drawing.
TEST_F(InstrumentEditorTest, WaveformAboveThreeShowsAsHexAndCyclesBackIntoRange) {
    song::writeInstrument(desk::doc(), 1, Instrument{0, 0, 0, 0, 0, 0, 0, 0, 6, 0xFF, 0});
    afterQueued([&] {
        EXPECT_EQ(textAt(25, 27, 10), "06        ");
        EXPECT_EQ(textAt(37, 27, 10), "FF        ");
        EXPECT_EQ(bank(1)[8], 6);  // stored unchanged until edited
    });
    repeat(keys::down, 7);
    press({keys::right});
    afterQueued([&] {
        EXPECT_EQ(textAt(25, 27, 10), "Pulse-Sine");
        EXPECT_EQ(bank(1)[8], 3);
    });
    press({keys::ctrlLeft, keys::left});
    afterQueued([&] { EXPECT_EQ(bank(1)[9], 2); });
    press({keys::f2});
    run();
}

// Feedback and Connection belong to the channel, so the Op.2 column is empty on rows 28 and 29.
// The cursor may still stand there, but digits and arrows must change neither the slot nor the
// chip, nor reach the Op.1 field beside it.
TEST_F(InstrumentEditorTest, FieldlessPositionsShowBarAndIgnoreEveryKey) {
    song::writeInstrument(desk::doc(), 1, sample);
    press({keys::ctrlRight});
    repeat(keys::down, 8);
    for (int32_t row : {28, 29}) {
        // The row is captured by value because the check runs in run(), after this loop has ended.
        // Clearing the log here limits the following check to writes caused by the five keys.
        afterQueued([&, row] {
            for (int32_t x = 37; x < 47; ++x) EXPECT_EQ(screen::attrAt(x, row), 0x17) << x;
            EXPECT_EQ(textAt(37, row, 10), "          ");
            fakechip::clear();
        });
        press({'5', 'a', keys::left, keys::right, keys::left});
        afterQueued([&] {
            EXPECT_EQ(bank(1), sample);
            EXPECT_TRUE(fakechip::writes().empty());
            EXPECT_EQ(textAt(25, 28, 2), "07");
            EXPECT_EQ(textAt(25, 29, 10), "Both sound");
        });
        press({keys::down});
    }
    press({keys::f2});
    run();
}

// The selected digit belongs to the cursor, not to a field, so it carries over from row to row.
TEST_F(InstrumentEditorTest, CursorMovesKeepTheNibbleAndStopAtEdges) {
    press({keys::right, keys::down});
    afterQueued([&] {
        EXPECT_EQ(screen::attrAt(26, 21), 0x3E);
        EXPECT_EQ(screen::attrAt(25, 21), 0x17);
        for (int32_t x = 25; x < 35; ++x) EXPECT_EQ(screen::attrAt(x, 20), 0x07) << x;
    });
    press({keys::up, keys::up});  // the second Up is at row 20
    afterQueued([&] {
        EXPECT_EQ(screen::attrAt(26, 20), 0x3E);
        EXPECT_EQ(screen::attrAt(25, 21), 0x07);
    });
    // Nine steps would reach row 29 from row 20; the three extra ones must have no effect, or the
    // following Up would not land on row 28.
    repeat(keys::down, 12);  // stops at row 29
    press({keys::up});
    afterQueued([&] {
        // Row 28 Op.1 is Feedback, a hex field: the low digit is highlighted.
        EXPECT_EQ(screen::attrAt(26, 28), 0x3E);
        EXPECT_EQ(screen::attrAt(25, 29), 0x07);
    });
    press({keys::ctrlLeft});  // both Ctrl keys switch columns
    afterQueued([&] {
        // Op.2 has no field on this row, so both columns have the plain bar colour with no
        // highlighted digit.
        EXPECT_EQ(screen::attrAt(37, 28), 0x17);
        EXPECT_EQ(screen::attrAt(38, 28), 0x17);
        EXPECT_EQ(screen::attrAt(25, 28), 0x07);
    });
    press({keys::f2});
    run();
}

// Instruments run from 1 to 31. Slot 32 receives the F7 copy, as the clipboard test shows, so
// stepping must not reach it.
TEST_F(InstrumentEditorTest, InstrumentNumberStepsAndStopsAtLimits) {
    struct Case {
        int32_t start, key, expected;
    };
    const Case cases[] = {{1, keys::less, 1}, {31, keys::greater, 31}, {5, keys::less, 4}, {5, keys::greater, 6}};
    for (const Case& c : cases) {
        desk::doc().editor.currentInstrument = c.start;
        song::writeInstrument(desk::doc(), c.expected, sample);
        // Runs just before the stepping key is read, which discards the writes made on entry and
        // leaves those of the step itself.
        afterQueued([] { fakechip::clear(); });
        press({c.key});
        afterQueued([&] {
            EXPECT_EQ(desk::doc().editor.currentInstrument, c.expected) << c.start;
            char nr[3];
            // The number is displayed in hexadecimal: instrument 31 appears as 1F.
            std::snprintf(nr, sizeof nr, "%02X", c.expected);
            EXPECT_EQ(textAt(15, 17, 2), nr);
            const auto writes = fakechip::writes();
            if (c.start == c.expected) {
                EXPECT_TRUE(writes.empty()) << "a key at the limit must not silence channel 8";
            } else {
                EXPECT_EQ(writes, concat({{{0xB8, 0}}, programWrites(8, tables::silentInstrument)}));
                EXPECT_EQ(textAt(25, 20, 2), "0F");  // the new instrument is shown
            }
        });
        press({keys::f2});
        run();
    }
}

// The 4 typed into the empty instrument 1 makes its Level 40. Stepping away must store it before
// instrument 2 is loaded over the edited fields, and stepping back must show it again.
TEST_F(InstrumentEditorTest, SteppingPacksTheOldInstrumentFirst) {
    song::writeInstrument(desk::doc(), 2, sample);
    press({keys::down, '4', keys::greater});
    afterQueued([&] {
        EXPECT_EQ(bank(1)[2], 0x40);
        EXPECT_EQ(textAt(25, 21, 2), "3F");
    });
    press({keys::less});
    afterQueued([&] { EXPECT_EQ(textAt(25, 21, 2), "40"); });
    press({keys::f2});
    run();
}

// Twelve steps make an octave. From B-2 it is 35 steps down to C-0, so 40 overshoot; from C-0 it
// is 95 up to B-7, so 100 do too. Both ends must hold without wrapping.
TEST_F(InstrumentEditorTest, TestNotePitchStepsAcrossOctavesWithinC0ToB7) {
    repeat(keys::plus, 11);
    afterQueued([&] { EXPECT_EQ(textAt(23, 32, 3), "B-2"); });
    press({keys::plus});
    afterQueued([&] { EXPECT_EQ(textAt(23, 32, 3), "C-3"); });
    press({keys::minus});
    afterQueued([&] { EXPECT_EQ(textAt(23, 32, 3), "B-2"); });
    repeat(keys::minus, 40);
    afterQueued([&] { EXPECT_EQ(textAt(23, 32, 3), "C-0"); });
    repeat(keys::plus, 100);
    afterQueued([&] { EXPECT_EQ(textAt(23, 32, 3), "B-7"); });
    press({keys::minus, keys::f2});
    run();
    // Kept between visits; only a program reset puts it back to C-2.
    afterQueued([&] { EXPECT_EQ(textAt(23, 32, 3), "A#7"); });
    press({keys::f2});
    run();
    // Stands for the program reset: the pitch, which outlasted a whole run() before, is back at
    // its starting value.
    useDesk();
    afterQueued([&] { EXPECT_EQ(textAt(23, 32, 3), "C-2"); });
    press({keys::f2});
    run();
}

// The order is fixed: silence the channel, program the instrument, and write the low pitch byte
// before 0xB8, which carries the key-on bit. That way the note does not start with old settings or
// half a pitch.
TEST_F(InstrumentEditorTest, SpacePlaysTestNoteWithExactRegisterSequence) {
    song::writeInstrument(desk::doc(), 1, sample);
    afterQueued([] { fakechip::clear(); });
    press({keys::space});
    afterQueued([&] {
        // C-2: F-number 343 = 0x157, block 2.
        EXPECT_EQ(fakechip::writes(),
                  concat({{{0xB8, 0}}, programWrites(8, tables::silentInstrument), programWrites(8, sample),
                          {{0xA8, 0x57}, {0xB8, 2 * 4 | 32 | 1}}}));
        fakechip::clear();
    });
    // Goes from C-2 up to A-3, whose F-number needs the value 2 in its high bits, so the split
    // across the two pitch registers is tested with something other than 1.
    repeat(keys::plus, 21);  // F-number 577 = 0x241
    afterQueued([] { fakechip::clear(); });
    press({keys::space});
    afterQueued([&] {
        const auto writes = fakechip::writes();
        // The 25 writes are 12 for the silence, 11 for the instrument and 2 for the pitch, so
        // indices 23 and 24 are the pitch pair.
        ASSERT_EQ(writes.size(), 25u);
        EXPECT_EQ(writes[23], (Write{0xA8, 0x41}));
        EXPECT_EQ(writes[24], (Write{0xB8, 3 * 4 | 32 | 2}));
    });
    press({keys::f2});
    run();
}

// Channels 3 and 6 hold the edited instrument, channel 5 another one. The exact comparison
// therefore also proves that channel 5 is left alone and that holders are updated in rising
// channel order.
TEST_F(InstrumentEditorTest, EditsReprogramEveryChannelHoldingTheInstrument) {
    song::writeInstrument(desk::doc(), 1, sample);
    sound::programSlot(desk::player().voices, 3, 1);
    sound::programSlot(desk::player().voices, 6, 1);
    sound::programSlot(desk::player().voices, 5, 2);
    fakechip::clear();
    // Shared by both checks through the reference capture: the first sees it equal to sample, the
    // second changes the Level to 30 before comparing.
    Instrument packed = sample;
    afterQueued([&] {
        // Entry already brings the holders up to date.
        EXPECT_EQ(fakechip::writes(), concat({programWrites(3, packed), programWrites(6, packed)}));
        fakechip::clear();
    });
    press({keys::down, keys::right, '0'});
    afterQueued([&] {
        packed[2] = 0x30;
        EXPECT_EQ(fakechip::writes(), concat({programWrites(3, packed), programWrites(6, packed)}));
        EXPECT_EQ(sound::heldInstrument(desk::player().voices, 3), 1);
    });
    press({keys::f2});
    run();
}

// Uses real playback instead of assigning the channel by hand, so the edit has to reach a voice
// that the player itself has programmed.
TEST_F(InstrumentEditorTest, LevelEditReachesAChannelPlayingTheInstrument) {
    song::writeInstrument(desk::doc(), 1, sample);
    // Channel 2 plays instrument 1 on row 0.
    song::setSharedCell(desk::doc(), 2, 0, song::fieldNote, 0);
    song::setSharedCell(desk::doc(), 2, 0, song::fieldOctave, 3);
    song::setSharedCell(desk::doc(), 2, 0, song::fieldInstrument, 1);
    player::togglePlayback(desk::player());
    // Playback advances beside the test, so the moment when row 0 takes effect is not known. The
    // deadline keeps a player that never starts from hanging the test, and the assertion after the
    // loop reports it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sound::heldInstrument(desk::player().voices, 2) != 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(sound::heldInstrument(desk::player().voices, 2), 1);

    press({keys::down, '2'});
    afterQueued([&] {
        // The player may write at any time, so the check searches the log for the one expected
        // write instead of comparing a sequence.
        const auto writes = fakechip::writes();
        // Channel 2's modulator level register gets the typed value.
        EXPECT_NE(std::find(writes.begin(), writes.end(), Write{0x42, 0x2F}), writes.end());
        EXPECT_EQ(bank(1)[2], 0x2F);
        EXPECT_EQ(desk::player().shared.viewsVisible.load(), 0);
    });
    press({keys::f2});
    run();
    EXPECT_EQ(desk::player().shared.viewsVisible.load(), 1);
    // Neither opening nor leaving the editor may stop the song.
    EXPECT_EQ(desk::doc().shared.isPlaying.load(), 1);
}

// The held instrument number of channel 8 must track what was last programmed: 5 from the song, 1
// after the test note, -1 after stepping silences it, and -1 again on leaving. An outdated number
// would make edits reach the wrong channels.
TEST_F(InstrumentEditorTest, TestChannelBookkeepingFollowsWhatChannelEightHolds) {
    // A song's instrument 5 on channel 8: after the test note the channel holds
    // the edited instrument, so the player must not think it still holds 5.
    sound::programSlot(desk::player().voices, 8, 5);
    press({keys::space});
    afterQueued([] { EXPECT_EQ(sound::heldInstrument(desk::player().voices, 8), 1); });
    press({keys::greater});
    afterQueued([] { EXPECT_EQ(sound::heldInstrument(desk::player().voices, 8), -1); });
    press({keys::space, keys::down, '7'});
    afterQueued([] {
        // The sounding test note hears the edit.
        const auto writes = fakechip::writes();
        ASSERT_GE(writes.size(), 11u);
        // The last 11 writes program channel 8, so the ninth from the end is the third of them,
        // the Op.1 level. Instrument 2 was empty, so a 7 in the high digit gives 0x70.
        EXPECT_EQ(writes[writes.size() - 9], (Write{0x52, 0x70}));
    });
    press({keys::f2});
    run();
    EXPECT_EQ(sound::heldInstrument(desk::player().voices, 8), -1);
}

// F7 stores into slot 32 and F8 writes to whichever instrument is current, so a copy taken from 1
// can be pasted after stepping to 2.
TEST_F(InstrumentEditorTest, ClipboardCopiesWholeInstruments) {
    song::writeInstrument(desk::doc(), 1, sample);
    press({keys::f7, keys::greater, keys::f8});
    afterQueued([&] {
        EXPECT_EQ(bank(32), sample);
        EXPECT_EQ(bank(2), sample);
        EXPECT_EQ(textAt(12, 17, 5), "Nr.02");
        EXPECT_EQ(textAt(25, 21, 2), "3F");
    });
    press({keys::f2});
    run();
}

// An unused clipboard slot holds zeros, and F8 pastes them like any other contents instead of
// doing nothing.
TEST_F(InstrumentEditorTest, PasteBeforeAnyCopyClearsTheInstrument) {
    song::writeInstrument(desk::doc(), 1, sample);
    press({keys::f8});
    afterQueued([&] {
        EXPECT_EQ(bank(1), Instrument{});
        EXPECT_EQ(textAt(37, 27, 10), "Sine      ");
        EXPECT_EQ(textAt(25, 29, 10), "Mod Op.1  ");
    });
    press({keys::f2});
    run();
}

// Key scale rate (bit 4) set in both operators, as many bank instruments have it.
constexpr Instrument withKeyScaleRate{0x31, 0x1F, 0x3F, 0x12, 0xF1, 0x2E, 0x47, 0x9A, 1, 2, 0x0B};
// Mask for values 0 and 1. In withKeyScaleRate, 0x31 is EG Sustain 0x20, this bit 0x10 and
// Multiple 1; 0x1F is this bit with Multiple F.
constexpr int32_t keyScaleRateBit = 0x10;

// The key scale rate has no row in the window, so no key may lose it.
TEST_F(InstrumentEditorTest, KeyScaleRateSurvivesEveryKey) {
    struct Case {
        const char* name;
        std::vector<int32_t> keys;
        int32_t alsoIn;  // a slot the keys copy the instrument into, or 0
    };
    // Walks through the six flags: down Op.1 from Vibrato to EG Sustain, across to Op.2, then back
    // up to Vibrato, flipping each on the way. These share a byte with the key scale rate, so they
    // are the likeliest to disturb it.
    const std::vector<int32_t> flags{keys::down, keys::down, keys::down, keys::down, keys::right, keys::down,
                                     keys::left, keys::down, keys::right, keys::ctrlRight, keys::left, keys::up,
                                     keys::right, keys::up, keys::left};
    const Case cases[] = {
        {"entering and leaving", {}, 0},
        {"Multiple digits", {'0', keys::right, '7', keys::ctrlRight, 'c'}, 0},
        {"a Level digit", {keys::down, '2'}, 0},
        {"every flag", flags, 0},
        {"waveforms", {keys::down, keys::down, keys::down, keys::down, keys::down, keys::down, keys::down,
                       keys::right, keys::ctrlRight, keys::left}, 0},
        {"Feedback and Connection", {keys::down, keys::down, keys::down, keys::down, keys::down, keys::down,
                                     keys::down, keys::down, '0', keys::right, '3', keys::down, keys::right}, 0},
        {"to the next instrument and back", {keys::greater, keys::less}, 0},
        {"copied and pasted into the next", {keys::f7, keys::greater, keys::f8}, 2},
        {"test note", {keys::space}, 0},
    };
    // Tests the one bit and not the whole value, since the cases change the neighbouring fields on
    // purpose.
    const auto expectKept = [](int32_t slot, const char* when) {
        const Instrument values = song::readInstrument(desk::doc(), slot);
        EXPECT_EQ(values[0] & keyScaleRateBit, keyScaleRateBit) << "Op.1 of slot " << slot << " " << when;
        EXPECT_EQ(values[1] & keyScaleRateBit, keyScaleRateBit) << "Op.2 of slot " << slot << " " << when;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case may end on instrument 2, so each one is put back to instrument 1. Slot 2 is
        // emptied as well, so that a bit found there must have come from the paste.
        desk::doc().editor.currentInstrument = 1;
        song::writeInstrument(desk::doc(), 1, withKeyScaleRate);
        song::clearInstrument(desk::doc(), 2);
        for (const int32_t key : c.keys) platform.key(key);
        afterQueued([&] {
            expectKept(1, "in the editor");
            if (c.alsoIn != 0) {
                // The copy passes through the clipboard slot, so the bit is checked there too and
                // not just at the destination.
                expectKept(c.alsoIn, "in the editor");
                expectKept(song::clipboardSlot, "in the editor");
            }
        });
        press({keys::f2});
        EXPECT_EQ(run(), 1);
        expectKept(1, "after leaving");
        if (c.alsoIn != 0) expectKept(c.alsoIn, "after leaving");
        checks.clear();
    }
}

// Opening the editor on an instrument changes nothing of it, so it is no
// change to undo and leaves the song saved.
TEST_F(InstrumentEditorTest, OpeningTheEditorIsNoChangeToTheSong) {
    song::writeInstrument(desk::doc(), 1, withKeyScaleRate);
    // Empties the history after the setup write, so that an entry or a dirty mark found later can
    // only come from opening and leaving the editor.
    desk::current().history.clear();
    press({keys::f2});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(bank(1), withKeyScaleRate);
    EXPECT_EQ(desk::current().history.undoCount(), 0u);
    EXPECT_FALSE(desk::current().history.isDirty());
}

// Both flags are raised before run(), so they are pending when the window opens. The check is tied
// to the first key, by which time a leftover redraw would have painted over the window.
TEST_F(InstrumentEditorTest, EntryDropsViewRedrawsQueuedBeforeTheWindowOpened) {
    desk::player().shared.redrawPatternFlag.store(1);
    desk::player().shared.redrawOrderFlag.store(1);
    // Drawn after the window opened, the pattern view would blank row 20's label.
    afterQueued([&] { EXPECT_EQ(textAt(12, 20, 8), "Multiple"); });
    press({keys::f2});
    run();
}

// Adds a temporary folder to the editor fixture for the F4 and F5 tests.
class InstrumentFileKeysTest : public InstrumentEditorTest {
protected:
    filetest::TempFolder folder{::testing::TempDir()};
    // Initialised from folder, so it has to stay declared after it.
    std::string dir = folder.path().string();
};

TEST_F(InstrumentFileKeysTest, SaveThenLoadIntoAnotherSlot) {
    files::fileNameMode = 0;  // names come from the dialog
    const std::string path = dir + "/a.ins";
    song::writeInstrument(desk::doc(), 1, sample);
    // One answer for each dialog, used in order: the first for F5, the second for F4.
    platform.dialogAnswers = {path, path};
    // Moves to the low digit of Level before saving, so that the check can tell a restored cursor
    // from one reset to the top field.
    press({keys::right, keys::down, keys::f5});
    afterQueued([&] {
        std::ifstream file(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The .ins layout is just the 11 instrument values, one byte each.
        EXPECT_EQ(bytes.size(), 11u);
        EXPECT_EQ(instreditor::fileName(), path);
        // Redrawn: main screen, window, help, and the cursor where it was.
        EXPECT_EQ(screen::charAt(10, 15), 218);
        EXPECT_EQ(textAt(14, 0, 31), ".-* CURSE OF THE JADE HYDRA *-.");
        EXPECT_EQ(textAt(59, 14, 13), "Instr. Editor");
        EXPECT_EQ(screen::attrAt(26, 21), 0x3E);
    });
    press({keys::greater, keys::f4});
    afterQueued([&] {
        EXPECT_EQ(bank(2), sample);
        EXPECT_EQ(textAt(25, 21, 2), "3F");
        // A successful load leaves no message on the bottom row, where a failed one would appear.
        EXPECT_EQ(textAt(0, 49, 20), std::string(20, ' '));
    });
    press({keys::f2});
    run();
}

// F5 writes the key scale rate bits and F4 brings them back, in both layouts.
TEST_F(InstrumentFileKeysTest, KeyScaleRateGoesIntoFilesAndComesBack) {
    files::fileNameMode = 0;
    for (const char* name : {"/ksr.ins", "/ksr.sbi"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + name;
        desk::doc().editor.currentInstrument = 1;
        song::writeInstrument(desk::doc(), 1, withKeyScaleRate);
        song::clearInstrument(desk::doc(), 2);
        platform.dialogAnswers = {path, path};
        press({keys::f5});
        afterQueued([&] {
            const std::vector<uint8_t> bytes = filetest::readBytes(path);
            // An 11-byte file starts directly with the values; in the other layout they begin at
            // offset 36. The first two are the bytes that contain the key scale rate.
            const size_t valuesAt = bytes.size() == 11 ? 0 : 36;
            ASSERT_GE(bytes.size(), valuesAt + 2);
            EXPECT_EQ(bytes[valuesAt], withKeyScaleRate[0]);
            EXPECT_EQ(bytes[valuesAt + 1], withKeyScaleRate[1]);
        });
        press({keys::greater, keys::f4});
        afterQueued([&] { EXPECT_EQ(bank(2), withKeyScaleRate); });
        press({keys::f2});
        run();
        // Read again after leaving, because the exit path must not lose the bits either.
        EXPECT_EQ(bank(2), withKeyScaleRate);
        checks.clear();
    }
}

// Two edits are made before the load: Multiple 0F becomes 03 and Level 3F becomes 5F. A failed
// load must keep both, not fall back to the instrument as it was on entry.
TEST_F(InstrumentFileKeysTest, FailedLoadKeepsInstrumentAndSaysWhy) {
    files::fileNameMode = 0;
    song::writeInstrument(desk::doc(), 1, sample);
    platform.dialogAnswers = {dir + "/missing.ins"};
    press({keys::right, '3', keys::left, keys::down, '5', keys::f4});
    afterQueued([&] {
        EXPECT_EQ(bank(1)[2], 0x5F);
        EXPECT_EQ(textAt(25, 21, 2), "5F");
        EXPECT_EQ(textAt(25, 20, 2), "03");
        EXPECT_EQ(textAt(0, 49, 13), "Load failed: ");
        EXPECT_EQ(screen::charAt(10, 15), 218);
    });
    press({keys::f2});
    run();
}

TEST_F(InstrumentFileKeysTest, FailedSaveSaysWhy) {
    files::fileNameMode = 0;
    // The parent folders do not exist, so the file cannot be created.
    platform.dialogAnswers = {dir + "/no/such/dir/a.ins"};
    press({keys::f5});
    afterQueued([&] { EXPECT_EQ(textAt(0, 49, 13), "Save failed: "); });
    press({keys::f2});
    run();
}

// Mode 1 asks for the name on the bottom row of the screen instead of through a dialog. The prompt
// reads from the same key queue as the editor, so a check placed before its Esc or Enter runs
// while the prompt is open.
TEST_F(InstrumentFileKeysTest, CancelledPromptKeepsNameAndTouchesNoFile) {
    files::fileNameMode = 1;
    desk::current().instrument.fileName = "keep.ins";
    song::writeInstrument(desk::doc(), 1, sample);
    press({keys::f4});
    afterQueued([&] { EXPECT_EQ(textAt(0, 49, 15), "Load from file:"); });
    press({keys::esc});
    // After Esc the name, the instrument and the window are as before, and the prompt text is gone
    // from the bottom row.
    afterQueued([&] {
        EXPECT_EQ(instreditor::fileName(), "keep.ins");
        EXPECT_EQ(bank(1)[4], 0xF1);
        EXPECT_EQ(screen::charAt(10, 15), 218);
        EXPECT_EQ(textAt(0, 49, 12), std::string(12, ' '));
    });
    press({keys::f5});
    afterQueued([&] { EXPECT_EQ(textAt(0, 49, 13), "Save to file:"); });
    press({keys::enter, keys::f2});
    run();
}

}  // namespace
