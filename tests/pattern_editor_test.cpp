/*
 * Drives the pattern editor as a user would: a test queues key presses on the fake platform, lets
 * the editor loop consume them up to a leaving key, and checks what they left behind. Results are
 * read from the edit buffer, the shared row and cursor state, the text and attributes of the cell
 * screen, and the register writes recorded by the fake chip. The document outlives a run, so a
 * second run within a test starts on the row and channel where the first one stopped unless the
 * test sets them again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "editors/pattern/main_screen.h"
#include "editors/desk/desk.h"
#include "editors/pattern/pattern_editor.h"
#include "screen/cell_screen.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "sound/voice.h"
#include "tests/support/help_rows.h"
#include "tests/support/test_env.h"

namespace {

using Row = testenv::RowFields;
using testenv::emptyRow;

using screen::attrAt;

class PatternEditorTest : public testenv::TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        mainscreen::redrawAll();  // as start-up leaves the screen
        // Cleared last, so that a test comparing the whole list of writes sees just those its own
        // keys caused.
        fakechip::clear();
    }
    // Runs the editor over the script, which must end with a leaving key.
    int32_t run() { return static_cast<int32_t>(patterneditor::runPatternEditor()); }

    // Reads the edit buffer, not the track behind it. The values are note, octave, instrument,
    // effect and parameter, and note 12 means no note.
    static Row row(int32_t channel, int32_t r) { return bufferRow(channel, r); }
    void setRow(int32_t channel, int32_t r, const Row& values) { testenv::setBufferRow(channel, r, values); }
    // Steps by sub-columns of one channel: 0 to 2 show the note, 4 and 5 the instrument digits, 7
    // the effect, 8 and 9 the parameter digits.
    void right(int32_t times) {
        for (int32_t i = 0; i < times; ++i) platform.key(keys::right);
    }
};

TEST_F(PatternEditorTest, NotesEnteredAndSoundedOnTheCursorChannel) {
    // Eleven different bytes, so that a value sent to the wrong register shows up in the expected
    // list.
    song::writeInstrument(desk::doc(), 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    platform.type("ysx");
    platform.key(keys::esc);
    EXPECT_EQ(run(), 0);

    EXPECT_EQ(row(0, 0), (Row{0, 2, 1, 0, 0}));
    EXPECT_EQ(row(0, 1), (Row{1, 2, 1, 0, 0}));
    EXPECT_EQ(row(0, 2), (Row{2, 2, 1, 0, 0}));
    EXPECT_EQ(desk::doc().shared.currentRow.load(), 3);
    EXPECT_EQ(textAt(0, 28, 2), "03");
    EXPECT_EQ(textAt(3, 25, 6), "C-2 01");
    EXPECT_EQ(textAt(3, 26, 6), "C#2 01");
    EXPECT_EQ(textAt(3, 27, 6), "D-2 01");

    // First note: key-off, instrument 1 into channel 0, note on. Later notes
    // do not program the instrument again.
    const std::vector<fakechip::Write> expected{
        {0xB0, 0},    {0x20, 1},    {0x23, 2},    {0x40, 3},    {0x43, 4},  {0x60, 5},
        {0x63, 6},    {0x80, 7},    {0x83, 8},    {0xE0, 9},    {0xE3, 10}, {0xC0, 11},
        {0xA0, 343 & 255}, {0xB0, 2 * 4 | 32 | 1},
        {0xB0, 0},    {0xA0, 363 & 255}, {0xB0, 2 * 4 | 32 | 1},
        {0xB0, 0},    {0xA0, 385 & 255}, {0xB0, 2 * 4 | 32 | 1},
    };
    // The lists are compared whole, so order counts and an extra write fails. For octave 2 the
    // last register of a note gets 2 * 4 = 8 for the octave, 32 for key-on and 343 / 256 = 1 for
    // the top pitch bits, 41 together.
    EXPECT_EQ(fakechip::writes(), expected);
    EXPECT_EQ(sound::heldInstrument(desk::player().voices, 0), 1);
}

TEST_F(PatternEditorTest, NoteKeyOctaves) {
    struct Case {
        int32_t key;
        int32_t octaveBase;
        Row expected;
    };
    // The bottom letter row starts at the base octave, q one above it and i two above. With base
    // 2, m is B-2, u is B-3 and i is C-4. The comma carries the bottom row on into the next
    // octave, so it gives the same C-3 as q.
    const Case cases[] = {
        {'q', 2, {0, 3, 1, 0, 0}},   {'i', 2, {0, 4, 1, 0, 0}},  {',', 2, {0, 3, 1, 0, 0}},
        {148, 2, {3, 3, 1, 0, 0}},   {'u', 2, {11, 3, 1, 0, 0}}, {'m', 2, {11, 2, 1, 0, 0}},
        {'0', 0, {3, 2, 1, 0, 0}},   {'u', 6, {11, 7, 1, 0, 0}}, {'m', 7, {11, 7, 1, 0, 0}},
        // Octaves 8 and 9 fit neither the chip nor the file: nothing is entered.
        {'i', 6, {}},                {'q', 7, {}},               {'p', 7, {}},
        {',', 7, {}},
    };
    for (const Case& c : cases) {
        desk::doc().shared.currentRow.store(0);
        desk::doc().editor.currentOctave = c.octaveBase;
        // The previous case may have left a note in this same cell. Without emptying it, a key
        // that enters nothing would be compared with the old note.
        song::setSharedCell(desk::doc(), 0, 0, song::fieldNote, song::noNote);
        song::setSharedCell(desk::doc(), 0, 0, song::fieldOctave, 0);
        song::setSharedCell(desk::doc(), 0, 0, song::fieldInstrument, 0);
        fakechip::clear();
        platform.key(c.key);
        platform.key(keys::esc);
        run();
        EXPECT_EQ(row(0, 0), c.expected) << c.key;
        // The empty expectation stands for a refused key, which must leave the cell alone, keep
        // the cursor on row 0 and stay silent.
        const bool entered = c.expected != Row{};
        EXPECT_EQ(desk::doc().shared.currentRow.load(), entered ? 1 : 0) << c.key;
        EXPECT_EQ(fakechip::writes().empty(), !entered) << c.key << ": sounded";
    }
}

// Note keys go by where the key lies (its German character, from the
// platform); what it typed decides everything else: the commands, and the
// digits of the instrument and effect columns.
TEST_F(PatternEditorTest, NoteKeysGoByPositionAndEverythingElseByCharacter) {
    struct Case {
        const char* name;
        int32_t typed, german;
        Row expected;
    };
    // A position of 0 means it is unknown, and the typed character then picks the note: x gives
    // D-2. With notAPianoKey nothing is entered, even though Shift+2 shares its key with a note.
    const Case cases[] = {
        {"US z, left of x", 'z', 'y', {0, 2, 1, 0, 0}},
        {"US y", 'y', 'z', {9, 3, 1, 0, 0}},
        {"French w, left of x", 'w', 'y', {0, 2, 1, 0, 0}},
        {"French a", 'a', 'q', {0, 3, 1, 0, 0}},
        {"French e-acute on the 2", 130, '2', {1, 3, 1, 0, 0}},
        {"French c-cedilla on the 9", 135, '9', {1, 4, 1, 0, 0}},
        {"French m, right of l", 'm', 148, {3, 3, 1, 0, 0}},
        {"French , where m lies", ',', 'm', {11, 2, 1, 0, 0}},
        {"German y", 'y', 'y', {0, 2, 1, 0, 0}},
        {"Shift+2", '"', platform::notAPianoKey, emptyRow},
        {"position not known", 'x', 0, {2, 2, 1, 0, 0}},
        {"US apostrophe, where German has a-umlaut", '\'', 132, emptyRow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting the song does not suffice, since the rows compared below come from the edit
        // buffer. Loading it again removes the note of the previous case.
        song::resetSong(desk::doc());
        song::loadEditBuffer(desk::doc());
        desk::doc().shared.currentRow.store(0);
        desk::doc().editor.currentOctave = 2;
        platform.keys.push_back({c.typed, false, c.german});
        platform.key(keys::esc);
        run();
        EXPECT_EQ(row(0, 0), c.expected);
    }

    // A command typed on a note key's position stays the command: US "/"
    // lies where German has "-" (octave 2 becomes 1). In the effect column
    // a hex digit is what was typed: "c" on the key of German "y" is C.
    song::resetSong(desk::doc());
    song::loadEditBuffer(desk::doc());
    desk::doc().shared.currentRow.store(0);
    desk::doc().editor.currentOctave = 2;
    platform.keys.push_back({'/', false, '-'});
    // The slash does not advance the row, so seven steps right lead to the effect column of row 0
    // and the c lands there.
    for (int32_t i = 0; i < 7; ++i) platform.key(keys::right);
    platform.keys.push_back({'c', false, 'y'});
    platform.key(keys::esc);
    run();
    EXPECT_EQ(desk::doc().editor.currentOctave, 1);
    EXPECT_EQ(row(0, 0).effect, 0x0C);
    EXPECT_EQ(row(0, 0).note, emptyRow.note);
}

TEST_F(PatternEditorTest, SharedTrackShowsTheEditInBothColumns) {
    desk::doc().song.orderTable[song::orderIndex(2, 0)].store(7);
    desk::doc().song.orderTable[song::orderIndex(4, 0)].store(7);
    // The track bases follow the order table, so they are computed again before the buffer is
    // loaded. Channels 2 and 4 then both show track 7.
    song::computeTrackBases(desk::doc());
    song::loadEditBuffer(desk::doc());
    // The screen column is the channel minus the first visible channel. That is 0 here, so column
    // and channel must be set to the same number.
    desk::doc().editor.cursorColumn = 2;
    desk::doc().editor.cursorChannel = 2;
    platform.type("y");
    platform.key(keys::esc);
    run();
    EXPECT_EQ(row(2, 0), (Row{0, 2, 1, 0, 0}));
    EXPECT_EQ(row(4, 0), (Row{0, 2, 1, 0, 0}));
    // Channel 0 plays another track and must not pick up the note.
    EXPECT_EQ(row(0, 0).note, 12);
    song::storeEditBuffer(desk::doc());
    EXPECT_EQ(song::getTrackValue(desk::doc().song, song::trackIndex(7, 0, song::fieldNote)), 0);
    EXPECT_EQ(textAt(25, 27, 3), "C-2");
    EXPECT_EQ(textAt(47, 27, 3), "C-2");
}

TEST_F(PatternEditorTest, InstrumentFieldDigits) {
    // Sub-column 4: 2 does nothing and does not advance; 1 sets the high digit.
    right(4);
    platform.key('2');
    platform.key('1');
    // The accepted 1 moved the cursor down to row 1. Going back up lets the f fill the low digit
    // of the same cell: 16 + 15 = 31.
    platform.key(keys::up);
    platform.key(keys::right);
    platform.key('f');
    platform.key('A');  // upper case is no digit
    platform.key(keys::esc);
    run();
    EXPECT_EQ(row(0, 0).instrument, 31);
    EXPECT_EQ(desk::doc().shared.currentRow.load(), 1);
    EXPECT_EQ(row(0, 1).instrument, 0);
}

TEST_F(PatternEditorTest, EditFieldStaysInstrumentWhenComingFromTheRight) {
    // Two steps left from the high instrument digit end on sub-column 2, among the note's cells,
    // while typing still goes to the instrument. The a is therefore the digit 10 and not a note.
    right(4);
    platform.key(keys::left);
    platform.key(keys::left);
    platform.key('a');
    platform.key(keys::esc);
    run();
    EXPECT_EQ(row(0, 0), (Row{12, 0, 10, 0, 0}));
    // The cursor is on sub-column 2 of channel 0.
    EXPECT_EQ(attrAt(5, 28), 62);
    // 62 is the attribute of the cursor and 23 that of a cell without it, so the pair shows that
    // the cursor sits at 3 + 2 and not at the channel's left edge.
    EXPECT_EQ(attrAt(3, 28), 23);
}

TEST_F(PatternEditorTest, EffectFieldDigitsAndDel) {
    setRow(0, 3, {5, 4, 2, 0, 0});
    right(7);
    platform.key('c');  // effect C on row 0
    platform.key(keys::right);
    platform.key('3');  // high digit on row 1
    platform.key(keys::right);
    platform.key('9');  // low digit on row 2
    platform.key(keys::del);  // row 3: clears effect and param only
    platform.key(keys::esc);
    // Queued keys act once run starts, so this is the content Del finds on row 3 although it is
    // set after the key.
    setRow(0, 3, {5, 4, 2, 0xA, 0x12});
    run();
    EXPECT_EQ(row(0, 0), (Row{12, 0, 0, 12, 0}));
    EXPECT_EQ(row(0, 1), (Row{12, 0, 0, 0, 0x30}));
    EXPECT_EQ(row(0, 2), (Row{12, 0, 0, 0, 0x09}));
    EXPECT_EQ(row(0, 3), (Row{5, 4, 2, 0, 0}));
    // The three digits and the Del moved down one row apiece, from 0 to 4.
    EXPECT_EQ(desk::doc().shared.currentRow.load(), 4);
}

TEST_F(PatternEditorTest, DelInNoteFieldKeepsTheEffect) {
    setRow(0, 0, {5, 4, 2, 0xA, 0x12});
    platform.key(keys::del);
    platform.key(keys::esc);
    run();
    EXPECT_EQ(row(0, 0), (Row{12, 0, 0, 0xA, 0x12}));
}

TEST_F(PatternEditorTest, InsertAndBackspaceMoveRows) {
    // The parameter holds the row's own number, so after a shift it tells where a row came from.
    for (int32_t r = 0; r < 64; ++r) setRow(0, r, {r % 12, r % 8, 1, 0, r});
    desk::doc().shared.currentRow.store(10);
    platform.key(keys::ins);
    platform.key(keys::esc);
    run();
    EXPECT_EQ(row(0, 10), (Row{12, 0, 0, 0, 0}));
    EXPECT_EQ(row(0, 11).param, 10);
    // Row 62 has moved down into the last row, and what row 63 held before is dropped.
    EXPECT_EQ(row(0, 63).param, 62);
    EXPECT_EQ(desk::doc().shared.currentRow.load(), 10);
    // Stored into the track at once.
    EXPECT_EQ(song::getTrackValue(desk::doc().song, song::trackIndex(0, 63, song::fieldParam)), 62);

    // The cursor is still on row 10. Backspace removes the row above it, so row 9 takes over row
    // 10 and an empty row enters at 63.
    for (int32_t r = 0; r < 64; ++r) setRow(0, r, {r % 12, r % 8, 1, 0, r});
    platform.key(keys::backspace);
    platform.key(keys::esc);
    run();
    EXPECT_EQ(desk::doc().shared.currentRow.load(), 9);
    EXPECT_EQ(row(0, 9).param, 10);
    EXPECT_EQ(row(0, 62).param, 63);
    EXPECT_EQ(row(0, 63), (Row{12, 0, 0, 0, 0}));

    // On row 0 there is no row above to remove, so Backspace must change nothing.
    desk::doc().shared.currentRow.store(0);
    setRow(0, 0, {1, 1, 1, 1, 1});
    platform.key(keys::backspace);
    platform.key(keys::esc);
    run();
    EXPECT_EQ(row(0, 0), (Row{1, 1, 1, 1, 1}));
}

TEST_F(PatternEditorTest, RowMovementLimits) {
    struct Case {
        int32_t start;
        int32_t key;
        int32_t end;
    };
    // The page keys move 16 rows and stop at the ends: 20 - 16 = 4, while 5 - 16 gives 0 and 50 +
    // 16 gives 63. Up and Down do not wrap round either.
    const Case cases[] = {{0, keys::up, 0},      {63, keys::down, 63}, {5, keys::pgUp, 0},
                          {20, keys::pgUp, 4},   {50, keys::pgDn, 63}, {20, keys::pgDn, 36},
                          {30, keys::home, 0},   {30, keys::end, 63},  {30, keys::down, 31}};
    for (const Case& c : cases) {
        desk::doc().shared.currentRow.store(c.start);
        platform.key(c.key);
        platform.key(keys::esc);
        run();
        EXPECT_EQ(desk::doc().shared.currentRow.load(), c.end) << c.start << " " << c.key;
    }
}

TEST_F(PatternEditorTest, CtrlRightMovesThenScrollsThenStops) {
    // Four presses move the cursor to the last of the five visible columns, four more scroll the
    // view until channel 8 is in it, and the ninth has nowhere to go.
    for (int32_t i = 0; i < 9; ++i) platform.key(keys::ctrlRight);
    platform.key(keys::esc);
    run();
    EXPECT_EQ(desk::doc().editor.cursorColumn, 4);
    EXPECT_EQ(desk::doc().editor.firstVisibleChannel, 4);
    EXPECT_EQ(desk::doc().editor.cursorChannel, 8);
    EXPECT_EQ(attrAt(3 + 44, 28), 62);
    std::string numbers;
    for (int32_t j = 0; j < 5; ++j) numbers += static_cast<char>(screen::charAt(7 + 11 * j, 11));
    EXPECT_EQ(numbers, "45678");

    for (int32_t i = 0; i < 10; ++i) platform.key(keys::ctrlLeft);
    platform.key(keys::esc);
    run();
    EXPECT_EQ(desk::doc().editor.cursorColumn, 0);
    EXPECT_EQ(desk::doc().editor.firstVisibleChannel, 0);
    EXPECT_EQ(desk::doc().editor.cursorChannel, 0);
}

TEST_F(PatternEditorTest, OctaveAndInstrumentKeysWithLimits) {
    // More presses than either range needs, so the surplus ones test the upper limits. The screen
    // shows the instrument in hex, 31 as 1F.
    for (int32_t i = 0; i < 9; ++i) platform.key(keys::star);
    for (int32_t i = 0; i < 40; ++i) platform.key(keys::greater);
    platform.key(keys::esc);
    run();
    EXPECT_EQ(desk::doc().editor.currentOctave, 7);
    EXPECT_EQ(desk::doc().editor.currentInstrument, 31);
    EXPECT_EQ(textAt(0, 47, 10), "Octave: 07");
    EXPECT_EQ(textAt(0, 48, 10), "Instr.: 1F");

    for (int32_t i = 0; i < 9; ++i) platform.key(keys::slash);
    // The lower limit is 1, not 0, because instrument 0 in a cell means none.
    for (int32_t i = 0; i < 40; ++i) platform.key(keys::less);
    platform.key(keys::esc);
    run();
    EXPECT_EQ(desk::doc().editor.currentOctave, 0);
    EXPECT_EQ(desk::doc().editor.currentInstrument, 1);
    EXPECT_EQ(textAt(0, 47, 10), "Octave: 00");
    EXPECT_EQ(textAt(0, 48, 10), "Instr.: 01");
}

TEST_F(PatternEditorTest, LeavingKeysAndHelpPage) {
    platform.key(keys::f1);
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(attrAt(3, 28), 23);  // cursor taken away
    EXPECT_EQ(textAt(59, 3, 14), "Pattern Editor");
    EXPECT_EQ(attrAt(59, 3), 30);
    EXPECT_EQ(attrAt(59, 48), 6);
    // The page's own rows keep their places; keys added since are below them.
    helprows::expectRows({"Pattern Editor", "", "(Ctl+)Cursor,", "PgUp/Down,Home,End", "- move around", "",
                          "Ins,Del,Backspace", "- edit", "", "F1  - edit order", "F3  - edit instr.",
                          "F4  - load module", "F5  - save module", "F6  - cut ptn.", "F7  - copy ptn.",
                          "F8  - paste ptn.", "", "-   - prev. ptn.", "+   - next ptn.", "/ - octave down",
                          "* - octave up", "< - prev. instrument", "> - next instrument", "", "Space - play", "",
                          "Sh+Up,Sh+Down", "- mark block", "", "Sh+F6,Sh+F7,Sh+F8", "- cut/copy/paste", "  block",
                          "", "Sh+F5,Ctl+F5", "- exch. instrument in", "  this ptrn/all ptrns", "",
                          "Ctl+F6,Ctl+F7,Ctl+F8", "- cut/copy/paste", "  effect commands", "", "Sh+F1,Sh+F2",
                          "- transpose pattern", "", "Ctl+F2 - zap song", "Ctl+F3 - zap instrs."},
                         3);
    EXPECT_EQ(textAt(60, 49, 19), "F10 chip Ctl+R exp.");
    EXPECT_EQ(attrAt(60, 49), 6);

    platform.key(keys::f3);
    EXPECT_EQ(run(), 3);
    platform.key(keys::esc);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(attrAt(3, 28), 62);  // Esc leaves the cursor as it is
    platform.key(keys::windowClose);  // the window's close button leaves as Esc does
    EXPECT_EQ(run(), 0);
    // An empty queue shows that each run stopped at its own leaving key and that the close button
    // was consumed like one.
    EXPECT_TRUE(platform.keys.empty());
}

}  // namespace
