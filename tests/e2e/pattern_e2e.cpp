// The pattern editor through real key presses: note entry, playback and
// the block clipboard.
#include <cctype>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using PatternEditor = ProgramTest;

// Screen row 28 always shows the current pattern row.
std::function<bool(const CellPicture&)> currentRowIs(const std::string& row) { return showsText(0, 28, row); }

struct RowOnScreen {
    int screenRow;
    const char* number;
    const char* cell;  // columns 3..8 of channel 0: note, octave, instrument
};

void expectRows(const CellPicture& p, std::initializer_list<RowOnScreen> rows) {
    for (const auto& r : rows) {
        EXPECT_EQ(p.text(0, r.screenRow, 2), r.number) << "screen row " << r.screenRow;
        EXPECT_EQ(p.text(3, r.screenRow, 6), r.cell) << "screen row " << r.screenRow;
    }
}

TEST_F(PatternEditor, PianoKeysEnterNotesAndAdvanceTheRow) {
    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));
    type("zsx");
    const auto p = waitForScreen(currentRowIs("03"), "the cursor on row 03");
    ASSERT_TRUE(p);
    expectRows(*p, {{25, "00", "C-2 01"}, {26, "01", "C#2 01"}, {27, "02", "D-2 01"}, {28, "03", "... .."}});
    EXPECT_EQ(p->text(10, 25, 3), "...");  // no effect typed
    // Every channel of the new song plays track 0, so all show the notes.
    EXPECT_EQ(p->text(14, 25, 6), "C-2 01");
    EXPECT_EQ(p->text(47, 27, 6), "D-2 01");
    EXPECT_EQ(p->attr(3, 28), 62);  // the cursor stays in the note column
}

// Ctrl+Z takes a typed note back, Ctrl+Y brings it again.
TEST_F(PatternEditor, CtrlZUndoesATypedNoteAndCtrlYRedoesIt) {
    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));
    type("z");
    ASSERT_TRUE(waitForScreen(showsText(3, 27, "C-2 01"), "the typed note above the cursor"));
    keys({"ctrl+z"});
    ASSERT_TRUE(waitForScreen(showsText(3, 28, "... .."), "the note taken back, the cursor on its row"));
    keys({"ctrl+y"});
    // Redo goes where the key left the cursor: the row below the note.
    ASSERT_TRUE(waitForScreen(showsText(3, 27, "C-2 01"), "the note back again"));
}

// Alt+M mutes the cursor channel: only its number in the header dims.
TEST_F(PatternEditor, MutedChannelNumberIsDrawnDim) {
    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));
    keys({"ctrl+Right", "alt+m"});
    const auto dim = waitForScreen([](const CellPicture& s) { return s.hasAttr(18, 11, 5); },
                                   "channel 1's number in the dim colour");
    ASSERT_TRUE(dim);
    EXPECT_EQ(dim->text(18, 11, 1), "1");
    EXPECT_TRUE(dim->hasAttr(7, 11, 7)) << "channel 0 stays as it was";
    keys({"alt+m"});
    ASSERT_TRUE(waitForScreen([](const CellPicture& s) { return s.hasAttr(18, 11, 7); },
                              "channel 1's number back in its plain colour"));
}

TEST_F(PatternEditor, SpaceStartsAndStopsPlaybackWithItsClock) {
    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));
    keys({"space"});
    const auto playing = waitForScreen(
        [](const CellPicture& s) {
            const std::string clock = s.text(0, 0, 5);
            return clock.compare(0, 4, " 0:0") == 0 && std::isdigit(static_cast<unsigned char>(clock[4]));
        },
        "the play clock");
    ASSERT_TRUE(playing);
    const std::string row = playing->text(0, 28, 2);
    ASSERT_TRUE(waitForScreen([&](const CellPicture& s) { return s.text(0, 28, 2) != row; },
                              "the current row to move on from " + row));

    keys({"space"});
    const auto stopped = waitForScreen(showsText(0, 0, "     "), "the clock to be blanked");
    ASSERT_TRUE(stopped);
    // Stopped means the rows stand still: at speed 6 they would move about
    // eight times a second.
    const std::string stoppedRow = stopped->text(0, 28, 2);
    holdsFor([&](const CellPicture& s) { return s.text(0, 28, 2) == stoppedRow && s.text(0, 0, 5) == "     "; },
             "standing on row " + stoppedRow, Millis(800));
}

TEST_F(PatternEditor, ShiftDownMarksABlockThatCopiesAndPastes) {
    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));
    type("zsx");
    ASSERT_TRUE(waitForScreen(currentRowIs("03"), "three notes entered"));
    keys({"Home"});
    ASSERT_TRUE(waitForScreen(currentRowIs("00"), "row 00"));

    keys({"shift+Down", "shift+Down"});
    const auto marked = waitForScreen(currentRowIs("02"), "the block marked down to row 02");
    ASSERT_TRUE(marked);
    // Rows 00 and 01 (screen rows 26, 27) are marked in channel 0 only; the
    // current line keeps its own colour.
    for (int x = 3; x <= 12; ++x) {
        EXPECT_TRUE(marked->hasAttr(x, 26, 46)) << "column " << x << " reads " << marked->attr(x, 26);
        EXPECT_TRUE(marked->hasAttr(x, 27, 46)) << "column " << x << " reads " << marked->attr(x, 27);
        EXPECT_TRUE(marked->hasAttr(x, 28, 23) || x == 3) << "column " << x;
        EXPECT_TRUE(marked->hasAttr(x, 25, 7)) << "column " << x;
        EXPECT_TRUE(marked->hasAttr(x + 11, 26, 7)) << "column " << x + 11;
    }

    keys({"shift+F7", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down"});
    const auto moved = waitForScreen(currentRowIs("0A"), "row 0A");
    ASSERT_TRUE(moved);
    // A plain Down took the highlight away.
    for (int x = 3; x <= 12; ++x) EXPECT_TRUE(moved->hasAttr(x, 18, 7)) << "column " << x;

    keys({"shift+F8"});
    const auto pasted = waitForScreen(showsText(3, 30, "D-2 01"), "the block pasted at row 0A");
    ASSERT_TRUE(pasted);
    expectRows(*pasted, {{18, "00", "C-2 01"},
                         {19, "01", "C#2 01"},
                         {20, "02", "D-2 01"},
                         {27, "09", "... .."},
                         {28, "0A", "C-2 01"},
                         {29, "0B", "C#2 01"},
                         {30, "0C", "D-2 01"},
                         {31, "0D", "... .."}});
}

}  // namespace
}  // namespace e2e
