/*
 * Checks a text screen of 80 by 50 cells, the typing and key waiting built on it, and the
 * redrawing done while waiting. The screen is an image in which a character and its attribute lie
 * side by side; the test platform records separately what reaches its window, so tests can tell
 * the two apart. Tests of input queue their keys first, then make the call that reads them. Redraw
 * requests are flags shared with the player, which the key wait serves through the current view
 * drawers before it hands out a key.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "screen/cell_screen.h"
#include "editors/desk/desk.h"
#include "screen/input.h"
#include "screen/keys.h"
#include "sound/player.h"
#include "tests/support/test_env.h"

namespace {

using namespace screen;

class CellScreenTest : public testenv::TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        // Clearing comes after the base set-up, so whatever that drew is gone and each test starts
        // from character 0 and attribute 7, values that many expectations rely on.
        clearCellScreen();
    }
};

TEST_F(CellScreenTest, PutCellStoresAndRedrawsTheWholeCell) {
    putCell(cellOffset(3, 2), 'A');
    // The attribute sits one entry after its character, so an offset steps by two from cell to
    // cell.
    putCell(cellOffset(3, 2) + 1, 0x3E);
    EXPECT_EQ(charAt(3, 2), 'A');
    EXPECT_EQ(attrAt(3, 2), 0x3E);
    // The window shows the character in the attribute's colours.
    EXPECT_EQ(platform.windowChar[2 * 80 + 3], 'A');
    // Attribute 0x3E splits into its low four bits, 14, for the character and its high part, 3,
    // for the background.
    EXPECT_EQ(platform.windowFg[2 * 80 + 3], 14);
    EXPECT_EQ(platform.windowBg[2 * 80 + 3], 3);
    // Hiding with attribute 0 and showing again keeps the character.
    setCellAttr(3, 2, 0);
    EXPECT_EQ(platform.windowFg[2 * 80 + 3], 0);
    setCellAttr(3, 2, 7);
    EXPECT_EQ(platform.windowChar[2 * 80 + 3], 'A');
    EXPECT_EQ(platform.windowFg[2 * 80 + 3], 7);
}

TEST_F(CellScreenTest, ClearCellScreenDoesNotTouchTheWindow) {
    putCell(cellOffset(0, 0), 'X');
    const int32_t draws = platform.drawCalls;
    clearCellScreen();
    // Clearing resets the image alone. The window goes on showing the 'X' until something draws
    // there, so code that needs a blank window must draw it.
    EXPECT_EQ(platform.drawCalls, draws);
    EXPECT_EQ(platform.windowChar[0], 'X');
    EXPECT_EQ(charAt(0, 0), 0);
    EXPECT_EQ(attrAt(0, 0), 7);
}

TEST_F(CellScreenTest, WritesOutsideTheImageAreDropped) {
    putCell(-1, 'A');
    putCell(entryCount, 'A');
    // Columns 76 to 79 take "ABCD". The other four letters fall past the last cell and are
    // dropped, not carried round to the top.
    printAt("ABCDEFGH", 76, 49);  // runs off the end of the image
    fillAttrRun(79, 49, 100, 5);
    fillAttrRect(78, 48, 10, 10, 5);
    // The frame's columns, -5 and 194, and its rows lie outside the screen. The last cell
    // therefore keeps the attribute 5 from the fills, not the box's 4.
    drawBox(-5, -5, 200, 200, 4);
    EXPECT_EQ(charAt(79, 49), 'D');
    EXPECT_EQ(attrAt(79, 49), 5);
}

TEST_F(CellScreenTest, DrawBoxFrameAndLimits) {
    // A box needs at least 3 cells each way. One of width 2 and one of height 2 both draw nothing,
    // not even a corner.
    drawBox(10, 10, 2, 5, 4);
    drawBox(10, 10, 5, 2, 4);
    EXPECT_EQ(charAt(10, 10), 0);

    drawBox(10, 10, 3, 3, 4);
    EXPECT_EQ(charAt(10, 10), 218);
    EXPECT_EQ(charAt(12, 10), 191);
    EXPECT_EQ(charAt(10, 12), 192);
    EXPECT_EQ(charAt(12, 12), 217);
    EXPECT_EQ(charAt(11, 10), 196);
    EXPECT_EQ(charAt(11, 12), 196);
    EXPECT_EQ(charAt(10, 11), 179);
    EXPECT_EQ(charAt(12, 11), 179);
    EXPECT_EQ(charAt(11, 11), 0);  // inside untouched
    EXPECT_EQ(attrAt(11, 11), 7);
    EXPECT_EQ(attrAt(12, 12), 4);
}

TEST_F(CellScreenTest, FillAttrRunWrapsToTheNextRow) {
    // Twenty cells from column 70 are ten up to the row's end and ten at the start of row 6. The
    // cells on both sides of the run must keep attribute 7.
    fillAttrRun(70, 5, 20, 9);
    for (int32_t x = 70; x < 80; ++x) EXPECT_EQ(attrAt(x, 5), 9);
    for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(attrAt(x, 6), 9);
    EXPECT_EQ(attrAt(10, 6), 7);
    EXPECT_EQ(attrAt(69, 5), 7);
}

TEST_F(CellScreenTest, TextPrimitives) {
    struct Case {
        int32_t value;
        const char* text;
    };
    for (const Case& c : {Case{0, "00"}, Case{5, "05"}, Case{16, "10"}, Case{31, "1F"},
                          Case{255, "FF"}, Case{256, "100"}}) {
        clearCellScreen();
        printHexAt(c.value, 0, 0);
        // Two digits are the least printed, and larger values take as many as they need: 5 gives
        // "05", 256 gives "100". Cleared cells hold code 0 but are read back as spaces, hence the
        // padding to three.
        EXPECT_EQ(textAt(0, 0, 3), std::string(c.text) + std::string(3 - std::strlen(c.text), ' '))
            << c.value;
    }
    clearCellScreen();
    printAt("", 0, 0);
    EXPECT_EQ(charAt(0, 0), 0);
    fillCharRect(0, 1, 3, 1, "");
    EXPECT_EQ(charAt(0, 1), 0);
    // Only the first character of the text is used for filling, so 'x' appears nowhere; with an
    // empty text there is nothing to fill with and the cells stay as they are.
    fillCharRect(0, 1, 3, 2, "#x");
    EXPECT_EQ(textAt(0, 1, 4), "### ");
    EXPECT_EQ(textAt(0, 2, 4), "### ");
    setCellAttr(5, 5, 30);
    printAt("Hi", 5, 5);
    EXPECT_EQ(attrAt(5, 5), 30);  // text takes the colours its cells have
}

TEST_F(CellScreenTest, BottomRightCellChangesNoOtherCell) {
    const auto before = cells();
    putCell(cellOffset(79, 49), 'Z');
    // The last cell begins at entryCount - 2, so the loop covers all entries except its character
    // and attribute.
    for (int32_t o = 0; o < entryCount - 2; ++o) ASSERT_EQ(cells()[o], before[o]) << o;
}

TEST_F(CellScreenTest, PaletteEntriesAreWidenedRoundingDown) {
    setPaletteEntry(3, 10, 63, 1);
    // Components run from 0 to 63 and are stretched to 0 to 255. 10 gives 2550 / 63 = 40 with the
    // remainder dropped, 63 gives exactly 255, and 1 gives 4.
    EXPECT_EQ(platform.palette[3][0], 10 * 255 / 63);
    EXPECT_EQ(platform.palette[3][1], 255);
    EXPECT_EQ(platform.palette[3][2], 4);
}

class MarkupTest : public CellScreenTest {};

TEST_F(MarkupTest, AttributesNewLinesAndEscapedLess) {
    // "<1E" sets the attribute to 0x1E, which is 30, for the 'A'; "<n" moves to column 10 of row
    // 21; "<07" sets 7 for the 'B'. Two hex digits are taken, so the letter after them is text.
    drawMarkup("<1EA<n<07B", 10, 20);
    EXPECT_EQ(charAt(10, 20), 'A');
    EXPECT_EQ(attrAt(10, 20), 30);
    EXPECT_EQ(charAt(10, 21), 'B');
    EXPECT_EQ(attrAt(10, 21), 7);

    drawMarkup("<<", 0, 0);
    EXPECT_EQ(charAt(0, 0), '<');
    EXPECT_EQ(attrAt(0, 0), 7);
    EXPECT_EQ(charAt(1, 0), 0);
}

TEST_F(MarkupTest, NewLineGoesBelowTheLineStartWhateverItsLength) {
    // The column returns to 59, where the call began, however long the line was. 'X' lands on row
    // 4, and the two line breaks after it leave row 5 empty and put 'Y' on row 6.
    drawMarkup("Long line<nX<n<nY", 59, 3);
    EXPECT_EQ(textAt(59, 3, 9), "Long line");
    EXPECT_EQ(charAt(59, 4), 'X');
    EXPECT_EQ(charAt(59, 6), 'Y');
    // Attribute starts at 7 in every call.
    drawMarkup("<3Ea", 0, 10);
    drawMarkup("b", 0, 11);
    EXPECT_EQ(attrAt(0, 10), 0x3E);
    EXPECT_EQ(attrAt(0, 11), 7);
}

// A sequence broken off by the end of the text is dropped whole: neither the '<' nor the lone
// digit is shown, and the text before it stays.
TEST_F(MarkupTest, IncompleteSequenceAtTheEndDrawsNothingMore) {
    drawMarkup("ab<", 0, 0);
    drawMarkup("cd<1", 0, 1);
    EXPECT_EQ(textAt(0, 0, 3), "ab ");
    EXPECT_EQ(textAt(0, 1, 3), "cd ");
}

class LineInputTest : public CellScreenTest {};

TEST_F(LineInputTest, TypingBackspaceAndMaximumLength) {
    struct Case {
        std::vector<int32_t> keys;
        std::string result;
    };
    // Backspace on an empty line does nothing, Esc gives back an empty text whatever was typed,
    // and F1 and Up are passed over. In the last case twelve characters fill the line and the
    // thirteenth, 'c', is ignored.
    const std::vector<Case> cases{
        {{'a', 'b', 'c', keys::backspace, keys::enter}, "ab"},
        {{keys::enter}, ""},
        {{keys::backspace, 'x', keys::enter}, "x"},
        {{'a', 'b', keys::esc}, ""},
        {{'a', keys::f1, keys::up, 'b', keys::enter}, "ab"},
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'a', 'b', 'c', keys::enter}, "1234567890ab"},
    };
    for (const Case& c : cases) {
        clearCellScreen();
        for (int32_t k : c.keys) platform.key(k);
        EXPECT_EQ(lineInput(16, 49, 14, 12), c.result);
        // The key that ends the line must be used up too, or it would end the next case's line at
        // once.
        EXPECT_TRUE(platform.keys.empty());
    }
}

// The close button while a line is typed: the line goes on, and the next
// key wait hands the close out before any key that follows.
TEST_F(LineInputTest, CloseButtonIsKeptForTheNextKeyWait) {
    for (const int32_t end : {keys::enter, keys::esc}) {
        // 'q' stands for a key meant for whoever reads after the line. The close was queued before
        // 'b' but comes out only after the line has ended, and still ahead of 'q'.
        for (const int32_t k : {int32_t{'a'}, keys::windowClose, int32_t{'b'}, end, int32_t{'q'}}) platform.key(k);
        EXPECT_EQ(lineInput(16, 49, 14, 12), end == keys::enter ? "ab" : "");
        EXPECT_EQ(waitKey().code, keys::windowClose);
        EXPECT_EQ(waitKey().code, 'q');
        EXPECT_TRUE(platform.keys.empty());
    }
}

TEST_F(LineInputTest, TypedCharactersStayOnScreenInTheirAttribute) {
    platform.type("ab");
    platform.key(keys::esc);
    EXPECT_EQ(lineInput(16, 49, 14, 12), "");
    // Esc empties the result but not the screen, so a caller that wants the typed letters gone has
    // to draw over them.
    EXPECT_EQ(textAt(16, 49, 3), "ab ");
    EXPECT_EQ(attrAt(16, 49), 14);
    EXPECT_EQ(attrAt(18, 49), 7);

    platform.type("xy");
    platform.key(keys::backspace);
    platform.key(keys::enter);
    lineInput(0, 0, 14, 12);
    EXPECT_EQ(charAt(0, 0), 'x');
    // Backspace wipes the letter by writing a space, code 32, and not the 0 of a cleared cell.
    EXPECT_EQ(charAt(1, 0), ' ');
}

class WaitKeyTest : public CellScreenTest {};

TEST_F(WaitKeyTest, ServesRedrawFlagsInOrderBeforeTheKey) {
    desk::player().shared.redrawClockFlag.store(1);
    desk::player().shared.redrawOrderFlag.store(1);
    desk::player().shared.redrawPatternFlag.store(1);
    platform.drawnRows.clear();
    // Starts at -1 so that the check for 0 below also fails if the hook did not run.
    int32_t flagsWhenKeyRead = -1;
    platform.beforeKey = [&](int32_t) {
        flagsWhenKeyRead = desk::player().shared.redrawClockFlag.load() + desk::player().shared.redrawOrderFlag.load() + desk::player().shared.redrawPatternFlag.load();
    };
    platform.key('q', true);
    const keys::Key shifted = waitKey();
    EXPECT_EQ(shifted.code, 'q');
    EXPECT_TRUE(shifted.shift) << "Shift travels with its key";
    EXPECT_EQ(flagsWhenKeyRead, 0);

    // Clock (row 0), then order view (rows 4..10), then pattern view (12..43).
    const auto& rows = platform.drawnRows;
    ASSERT_FALSE(rows.empty());
    // The rows are split at the first one from 4 on and the first one from 12 on. Any view drawn
    // out of turn leaves a row in the wrong part and fails one of the range checks.
    const auto firstOrder = std::find_if(rows.begin(), rows.end(), [](int32_t y) { return y >= 4; });
    const auto firstPattern = std::find_if(rows.begin(), rows.end(), [](int32_t y) { return y >= 12; });
    EXPECT_TRUE(std::all_of(rows.begin(), firstOrder, [](int32_t y) { return y == 0; }));
    EXPECT_TRUE(std::all_of(firstOrder, firstPattern, [](int32_t y) { return y >= 4 && y <= 10; }));
    EXPECT_TRUE(std::all_of(firstPattern, rows.end(), [](int32_t y) { return y >= 12 && y <= 43; }));
    // A range check passes on an empty part, so these two lines make sure that the order view and
    // the pattern view were really drawn.
    EXPECT_NE(firstOrder, firstPattern);
    EXPECT_NE(firstPattern, rows.end());

    platform.key(keys::up, false);
    const keys::Key plain = waitKey();
    EXPECT_EQ(plain.code, keys::up);
    EXPECT_FALSE(plain.shift);
}

// A view hidden for now has no drawer: its flag stays up until it shows
// again, the others are served as before.
TEST_F(WaitKeyTest, AHiddenViewKeepsItsFlagUpUntilItShows) {
    const ViewDrawers shown = currentViewDrawers();
    // Only the pattern view loses its drawer. Its flag has to stay up, since lowering it without
    // drawing would lose the request.
    setViewDrawers({shown.flags, shown.playClock, shown.orderView, nullptr});
    desk::player().shared.redrawClockFlag.store(1);
    desk::player().shared.redrawPatternFlag.store(1);
    platform.key('a');
    EXPECT_EQ(waitKey().code, 'a');
    EXPECT_EQ(desk::player().shared.redrawClockFlag.load(), 0);
    EXPECT_EQ(desk::player().shared.redrawPatternFlag.load(), 1);
    // With the drawer back, the next wait must draw the view from the flag left over; nothing
    // raises it a second time.
    setViewDrawers(shown);
    platform.drawnRows.clear();
    platform.key('b');
    EXPECT_EQ(waitKey().code, 'b');
    EXPECT_EQ(desk::player().shared.redrawPatternFlag.load(), 0);
    EXPECT_TRUE(std::any_of(platform.drawnRows.begin(), platform.drawnRows.end(), [](int32_t y) { return y >= 12; }))
        << "the pattern view drawn once it shows";
}

TEST_F(WaitKeyTest, NoFlagNoDrawing) {
    platform.key('a');
    // Counted just before the wait, so drawing done by the set-up does not matter and any draw by
    // the wait itself shows up.
    const int32_t draws = platform.drawCalls;
    EXPECT_EQ(waitKey().code, 'a');
    EXPECT_EQ(platform.drawCalls, draws);
}

}  // namespace
