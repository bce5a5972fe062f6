/*
 * Runs the order editor on scripted keys and checks the order table, the edit buffer and the
 * screen between keys as well as at the end. Tests queue keys with press() and place checks among
 * them with afterQueued(); run() then starts the editor, and a hook called before each key runs
 * the check filed under that key's number. Most songs here are numbered so that a moved line can
 * be told by its contents. Queued keys must end with F2 or F3, which leave the editor.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>

#include "editors/order/order_editor.h"
#include "editors/desk/desk.h"
#include "editors/pattern/main_screen.h"
#include "screen/cell_screen.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "sound/player.h"
#include "tests/support/help_rows.h"
#include "tests/support/test_env.h"

namespace {

using Line = std::array<int32_t, 9>;

class OrderEditorTest : public testenv::TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        mainscreen::redrawAll();
        // The hook gets the number of the key about to be read, so a check filed under n sees the
        // effect of keys 0 to n - 1.
        platform.beforeKey = [this](int32_t index) {
            auto it = checks.find(index);
            if (it != checks.end()) it->second();
        };
    }

    void press(std::initializer_list<int32_t> codes) {
        for (int32_t c : codes) platform.key(c);
    }
    void repeat(int32_t code, int32_t times) {
        for (int32_t i = 0; i < times; ++i) platform.key(code);
    }
    // `check` runs once every key queued so far has been handled.
    void afterQueued(std::function<void()> check) {
        // Keys already read plus keys still waiting give the number of the next key to be queued.
        // With none read and one waiting, the check is filed under 1. A further key must follow or
        // the check never runs, and a second check with no key in between replaces the first.
        checks[platform.keysRead + static_cast<int32_t>(platform.keys.size())] = std::move(check);
    }
    int32_t run() { return static_cast<int32_t>(ordereditor::runOrderEditor()); }

    // A song whose line p holds tracks 10*p + c (distinct everywhere).
    void numberedSong(int32_t length) {
        // Lengths up to 20 keep the numbers in range: the last entry is then 10 * 19 + 8 = 198,
        // and 203 is the highest track.
        desk::doc().song.songLength.store(length);
        for (int32_t p = 0; p < length; ++p) setLine(p, numbered(p));
        // The bases are worked out from the order table, and the edit buffer is filled from the
        // tracks they point to, so this order matters.
        song::computeTrackBases(desk::doc());
        song::loadEditBuffer(desk::doc());
    }
    static Line numbered(int32_t p) {
        Line line{};
        for (int32_t c = 0; c < 9; ++c) line[c] = 10 * p + c;
        return line;
    }
    static void setLine(int32_t p, const Line& line) {
        for (int32_t c = 0; c < 9; ++c) desk::doc().song.orderTable[song::orderIndex(c, p)].store(line[c]);
    }
    static Line line(int32_t p) {
        Line l{};
        for (int32_t c = 0; c < 9; ++c) l[c] = desk::doc().song.orderTable[song::orderIndex(c, p)].load();
        return l;
    }
    static int32_t entry(int32_t c, int32_t p) { return desk::doc().song.orderTable[song::orderIndex(c, p)].load(); }

    std::map<int32_t, std::function<void()>> checks;
};

TEST_F(OrderEditorTest, EntryShowsCursorAndHelpAndLeavesWithF2OrF3) {
    struct Case {
        int32_t key, mode;
    };
    for (const Case c : {Case{keys::f2, 1}, Case{keys::f3, 3}}) {
        // Filed before any key of this round is queued, so it runs right after the editor has
        // opened. Attribute 62 marks the digit under the cursor and 23 a plain one.
        afterQueued([&] {
            EXPECT_EQ(screen::attrAt(11, 7), 62);
            EXPECT_EQ(screen::attrAt(12, 7), 23);
            EXPECT_EQ(textAt(59, 4, 12), "Order Editor");
            EXPECT_EQ(screen::attrAt(59, 4), 0x1E);
            helprows::expectRows({"Order Editor", "", "(Ctl+)Cursor", "- move around", "", "Ins,Del,0..F", "- edit",
                                  "", "F2  - edit pattern", "F3  - edit instr.", "F6  - cut line", "F7  - copy line",
                                  "F8  - paste line", "", "-     - prev. ptn.", "+     - next ptn.", ""},
                                 4);
            EXPECT_EQ(screen::attrAt(79, 0), 0);
        });
        press({keys::f1, c.key});  // F1 means nothing here
        EXPECT_EQ(run(), c.mode);
        // Leaving the editor must take the cursor off the screen again.
        EXPECT_EQ(screen::attrAt(11, 7), 23);
    }
}

TEST_F(OrderEditorTest, InsertAddsEmptyLineAfterCurrent) {
    numberedSong(3);
    press({keys::ins, keys::f2});
    run();
    EXPECT_EQ(desk::doc().song.songLength.load(), 4);
    EXPECT_EQ(desk::doc().shared.currentPosition.load(), 0);
    EXPECT_EQ(line(0), numbered(0));
    EXPECT_EQ(line(1), Line{});
    EXPECT_EQ(line(2), numbered(1));
    EXPECT_EQ(line(3), numbered(2));
    EXPECT_EQ(textAt(0, 8, 2), "01");
    EXPECT_EQ(textAt(11, 8, 2), "00");
    EXPECT_EQ(textAt(11, 9, 2), "0A");
}

TEST_F(OrderEditorTest, DeleteRemovesCurrentLineAndMovesUpFromTheLast) {
    numberedSong(3);
    desk::doc().shared.currentPosition.store(1);
    press({keys::del});
    afterQueued([&] {
        EXPECT_EQ(desk::doc().song.songLength.load(), 2);
        EXPECT_EQ(desk::doc().shared.currentPosition.load(), 1);
        EXPECT_EQ(line(0), numbered(0));
        EXPECT_EQ(line(1), numbered(2));
        EXPECT_EQ(line(2), Line{});
    });
    press({keys::del});  // now on the last line
    afterQueued([&] {
        EXPECT_EQ(desk::doc().song.songLength.load(), 1);
        // Deleting the last line leaves nothing to move up into its place, so the position steps
        // back from 1 to 0.
        EXPECT_EQ(desk::doc().shared.currentPosition.load(), 0);
        EXPECT_EQ(line(1), Line{});
        EXPECT_EQ(textAt(0, 8, 2), "  ");
    });
    press({keys::del, keys::f2});  // one line left: nothing
    run();
    EXPECT_EQ(desk::doc().song.songLength.load(), 1);
    EXPECT_EQ(line(0), numbered(0));
}

TEST_F(OrderEditorTest, InsertAtFullSongDoesNothing) {
    numberedSong(20);
    desk::doc().song.songLength.store(256);
    desk::doc().shared.currentPosition.store(5);
    song::computeTrackBases(desk::doc());
    press({keys::ins, keys::f2});
    run();
    EXPECT_EQ(desk::doc().song.songLength.load(), 256);
    EXPECT_EQ(line(6), numbered(6));
}

TEST_F(OrderEditorTest, InsertCanGrowSongTo256) {
    desk::doc().song.songLength.store(255);
    desk::doc().shared.currentPosition.store(254);
    setLine(254, numbered(1));
    press({keys::ins, keys::f2});
    run();
    EXPECT_EQ(desk::doc().song.songLength.load(), 256);
    EXPECT_EQ(line(255), Line{});
    EXPECT_EQ(line(254), numbered(1));
}

TEST_F(OrderEditorTest, DigitEntryReplacesTheDigitUnderTheCursor) {
    struct Case {
        const char* name;
        int32_t start;
        std::vector<int32_t> keys;
        int32_t expected;
    };
    // Tracks end at 203, which is CB in hex. A digit that would give a higher number is dropped
    // and the old entry stays, as with C typed over the 0 of 0F, which would make 207.
    const Case cases[] = {
        {"c high on 05 gives C5", 0x05, {'c'}, 0xC5},
        {"c high on 0F would be CF: dropped", 0x0F, {'c'}, 0x0F},
        {"d high is never a track", 0x00, {'d'}, 0x00},
        {"e high is never a track", 0x00, {'e'}, 0x00},
        {"f high is never a track", 0x00, {'f'}, 0x00},
        {"low digit after Right", 0x30, {keys::right, 'b'}, 0x3B},
        {"CB low digit on C0", 0xC0, {keys::right, 'b'}, 0xCB},
        {"nibble does not advance", 0x00, {'1', '2'}, 0x20},
        {"upper-case letters are no digits", 0x12, {'A', 'F'}, 0x12},
        {"Left back to the high digit", 0x12, {keys::right, keys::left, '9'}, 0x92},
    };
    for (const Case& c : cases) {
        desk::doc().song.orderTable[song::orderIndex(0, 0)].store(c.start);
        // Needed for the cases where the digit is dropped: the base must already fit the starting
        // entry, since no edit will bring it up to date.
        song::computeTrackBases(desk::doc());
        for (int32_t k : c.keys) platform.key(k);
        press({keys::f2});
        // Each run starts on the high digit again, so a case that ended on the low digit does not
        // affect the next one.
        run();
        EXPECT_EQ(entry(0, 0), c.expected) << c.name;
        // A track takes 64 rows of 5 fields, 320 values. Entry C5 is 197, so its base is 63040.
        EXPECT_EQ(desk::doc().currentTrackBase[0].load(), c.expected * 320) << c.name;
    }
}

TEST_F(OrderEditorTest, DigitCursorFollowsNibble) {
    press({keys::right});
    afterQueued([&] {
        EXPECT_EQ(screen::attrAt(12, 7), 62);
        EXPECT_EQ(screen::attrAt(11, 7), 23);
    });
    press({'7'});
    // Typing a digit leaves the cursor where it is; 7 went into the low digit and made 07.
    afterQueued([&] { EXPECT_EQ(screen::attrAt(12, 7), 62); });
    press({keys::f2});
    run();
    EXPECT_EQ(entry(0, 0), 7);
}

TEST_F(OrderEditorTest, PlusAndMinusStepWithinTrackRange) {
    struct Case {
        int32_t start, key, expected;
    };
    // Both ends hold instead of wrapping round: 0 stays 0 and 203 stays 203.
    const Case cases[] = {{0, keys::minus, 0}, {203, keys::plus, 203}, {5, keys::minus, 4}, {202, keys::plus, 203}};
    for (const Case& c : cases) {
        desk::doc().song.orderTable[song::orderIndex(0, 0)].store(c.start);
        press({c.key, keys::f2});
        run();
        EXPECT_EQ(entry(0, 0), c.expected) << c.start;
    }
}

TEST_F(OrderEditorTest, LineClipboardCutCopyPaste) {
    numberedSong(3);
    press({keys::f6});  // cut line 0
    afterQueued([&] {
        // Cutting empties the line but keeps it in the song, so the length is still 3.
        EXPECT_EQ(line(0), Line{});
        EXPECT_EQ(desk::doc().song.songLength.load(), 3);
    });
    // Pasting overwrites the current line and does not push the others down.
    press({keys::down, keys::down, keys::f8});  // paste over line 2
    afterQueued([&] {
        EXPECT_EQ(line(2), numbered(0));
        EXPECT_EQ(line(1), numbered(1));
        EXPECT_EQ(desk::doc().song.songLength.load(), 3);
    });
    press({keys::up, keys::f7});  // copy changes nothing but the clipboard
    afterQueued([&] { EXPECT_EQ(line(1), numbered(1)); });
    press({keys::up, keys::f8, keys::f2});
    run();
    EXPECT_EQ(line(0), numbered(1));
}

TEST_F(OrderEditorTest, PasteBeforeAnyCopyGivesTrackZeroAndANewDeskHasNoClipboard) {
    numberedSong(2);
    // Fills the first desk's clipboard with a line that is not zero, so a clipboard carried over
    // to the new desk would show up below.
    press({keys::f7, keys::f2});
    run();
    useDesk();  // a new start: the copied line went with the old desk
    numberedSong(2);
    press({keys::f8, keys::f2});
    run();
    EXPECT_EQ(line(0), Line{});
    EXPECT_EQ(line(1), numbered(1));
}

TEST_F(OrderEditorTest, UpAndDownStopAtSongEnds) {
    numberedSong(2);
    press({keys::up});
    afterQueued([&] { EXPECT_EQ(desk::doc().shared.currentPosition.load(), 0); });
    press({keys::down, keys::down});
    afterQueued([&] {
        EXPECT_EQ(desk::doc().shared.currentPosition.load(), 1);
        // The current line stays on screen row 7 and the list scrolls past it.
        EXPECT_EQ(textAt(0, 7, 2), "01");
        EXPECT_EQ(textAt(11, 7, 2), "0A");
    });
    press({keys::f2});
    run();
}

TEST_F(OrderEditorTest, CtrlRightMovesCursorThenScrollsWithCursorChannelFollowing) {
    for (int32_t step = 1; step <= 9; ++step) {
        press({keys::ctrlRight});
        // `step` is captured by value because the check runs long after the loop has moved on.
        afterQueued([&, step] {
            // The ninth press goes nowhere, as 8 is the last channel. Five columns are visible: up
            // to channel 4 the cursor moves, after that the view does. At channel 6 the column is
            // 4 and the first visible channel 2.
            const int32_t channel = step < 8 ? step : 8;
            EXPECT_EQ(desk::doc().editor.cursorChannel, channel) << step;
            EXPECT_EQ(desk::doc().editor.cursorColumn, channel < 4 ? channel : 4) << step;
            EXPECT_EQ(desk::doc().editor.firstVisibleChannel, channel < 4 ? 0 : channel - 4) << step;
            EXPECT_EQ(desk::doc().editor.cursorChannel, desk::doc().editor.firstVisibleChannel + desk::doc().editor.cursorColumn);
            EXPECT_EQ(screen::attrAt(11 + 11 * desk::doc().editor.cursorColumn, 7), 62) << step;
        });
    }
    press({keys::f2});
    run();
    EXPECT_EQ(textAt(7, 11, 1) + textAt(51, 11, 1), "48");
    EXPECT_EQ(screen::attrAt(55, 7), 23);

    // One press more than the eight needed, so the stop at channel 0 is tested too.
    repeat(keys::ctrlLeft, 9);
    press({keys::f2});
    run();
    EXPECT_EQ(desk::doc().editor.cursorChannel, 0);
    EXPECT_EQ(desk::doc().editor.firstVisibleChannel, 0);
    EXPECT_EQ(textAt(7, 11, 1), "0");
}

TEST_F(OrderEditorTest, ScrolledEntryEditsTheChannelUnderTheCursor) {
    // Set by hand, the three fields must agree: the first visible channel plus the column is the
    // cursor channel, 4 + 4 = 8.
    desk::doc().editor.firstVisibleChannel = 4;
    desk::doc().editor.cursorColumn = 4;
    desk::doc().editor.cursorChannel = 8;
    press({'1', keys::right, '2', keys::f2});
    run();
    EXPECT_EQ(entry(8, 0), 0x12);
    EXPECT_EQ(entry(4, 0), 0);
}

TEST_F(OrderEditorTest, EditBufferIsStoredBeforeTheLineChanges) {
    // Line 1 plays track 1 on channel 0.
    desk::doc().song.songLength.store(2);
    desk::doc().song.orderTable[song::orderIndex(0, 1)].store(1);
    song::setTrackValue(desk::doc().song, song::trackIndex(1, 0, song::fieldNote), 7);
    song::setTrackValue(desk::doc().song, song::trackIndex(1, 0, song::fieldOctave), 4);
    // A note typed in the pattern editor lives only in the edit buffer.
    song::setSharedCell(desk::doc(), 0, 0, song::fieldNote, 3);
    song::setSharedCell(desk::doc(), 0, 0, song::fieldOctave, 2);
    // Moving to another line first stores the buffer into the tracks of the old line and then
    // loads those of the new one. The other way round, the typed D# would be lost.
    press({keys::down});
    afterQueued([&] {
        EXPECT_EQ(song::getTrackValue(desk::doc().song, song::trackIndex(0, 0, song::fieldNote)), 3);
        EXPECT_EQ(song::getTrackValue(desk::doc().song, song::trackIndex(0, 0, song::fieldOctave)), 2);
        EXPECT_EQ(song::editCell(desk::doc(), 0, 0, song::fieldNote), 7);
        // Channel 1 plays track 0 on both lines: it now shows the stored note.
        EXPECT_EQ(song::editCell(desk::doc(), 1, 0, song::fieldNote), 3);
        EXPECT_EQ(textAt(3, 28, 3), "G-4");
    });
    // Edit in the new line, then change the entry itself: the edit goes to track 1.
    press({keys::up});
    afterQueued([&] { EXPECT_EQ(textAt(3, 28, 3), "D#2"); });
    press({keys::down});
    afterQueued([] { song::setSharedCell(desk::doc(), 0, 5, song::fieldNote, 9); });
    // Changes entry 01 to 02. The note in the buffer must reach track 1 before track 2 is loaded;
    // track 2 is empty, and its note 12 is drawn as dots.
    press({keys::right, '2'});
    afterQueued([&] {
        EXPECT_EQ(song::getTrackValue(desk::doc().song, song::trackIndex(1, 5, song::fieldNote)), 9);
        EXPECT_EQ(entry(0, 1), 2);
        EXPECT_EQ(song::editCell(desk::doc(), 0, 5, song::fieldNote), 12);
        EXPECT_EQ(textAt(3, 28, 3), "...");
    });
    press({keys::f2});
    run();
}

TEST_F(OrderEditorTest, EditsWhileASongPlaysKeepTracksAndPlayback) {
    numberedSong(3);
    desk::doc().shared.speed.store(31);  // slow enough that the player stays on line 0 meanwhile
    player::togglePlayback(desk::player());
    ASSERT_EQ(desk::doc().shared.isPlaying.load(), 1);
    song::setSharedCell(desk::doc(), 0, 40, song::fieldNote, 5);
    press({keys::ins, keys::right, '5', keys::down});
    afterQueued([&] {
        EXPECT_EQ(desk::doc().song.songLength.load(), 4);
        EXPECT_EQ(entry(0, 0), 5);
        // The note went into the track line 0 played when it was typed.
        EXPECT_EQ(song::getTrackValue(desk::doc().song, song::trackIndex(0, 40, song::fieldNote)), 5);
        EXPECT_EQ(desk::doc().shared.currentPosition.load(), 1);
        EXPECT_EQ(desk::doc().currentTrackBase[0].load(), 0);
        EXPECT_EQ(desk::doc().shared.isPlaying.load(), 1);
    });
    press({keys::del, keys::f2});
    run();
    EXPECT_EQ(desk::doc().song.songLength.load(), 3);
    EXPECT_EQ(line(1), numbered(1));
    EXPECT_EQ(desk::doc().shared.isPlaying.load(), 1);
}

}  // namespace
