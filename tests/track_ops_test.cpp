#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>

#include "editors/pattern/main_screen.h"
#include "editors/desk/desk.h"
#include "editors/pattern/pattern_editor.h"
#include "editors/pattern/track_ops.h"
#include "screen/cell_screen.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "sound/player.h"
#include "sound/voice.h"
#include "tests/support/test_env.h"

namespace {

using Row = testenv::RowFields;
using testenv::emptyRow;

using screen::attrAt;


class TrackOpsTest : public testenv::TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        mainscreen::redrawAll();  // as start-up leaves the screen
    }

    // A different full row for every (seed, row).
    static Row sample(int32_t seed, int32_t r) {
        const int32_t k = seed * 7 + r;
        return {k % 12, k % 8, k % 31 + 1, k % 15 + 1, (k * 13) & 255};
    }
    static void fillTrack(int32_t track, int32_t seed) {
        for (int32_t r = 0; r < 64; ++r) setTrackRow(track, r, sample(seed, r));
    }
    // Tracks and edit buffer of the current position agree, and the screen shows them.
    static void loadAndShowPosition() {
        loadPosition();
        mainscreen::drawOrderView();
        mainscreen::drawPatternView();
    }
    void press(std::initializer_list<int32_t> codes, bool shift = false) {
        for (int32_t code : codes) platform.key(code, shift);
    }
    void pressTimes(int32_t code, int32_t times, bool shift = false) {
        for (int32_t i = 0; i < times; ++i) platform.key(code, shift);
    }
    // Runs the editor over the script and leaves it with Esc.
    void run() {
        platform.key(keys::esc);
        EXPECT_EQ(patterneditor::runPatternEditor(), desk::Mode::end);
    }
    // Attribute of the block column's cells on the screen line of pattern row r.
    static int32_t lineAttrOfRow(int32_t column, int32_t r) {
        return attrAt(3 + 11 * column + 5, 28 + r - desk::doc().shared.currentRow.load());
    }
};

// --- Track clipboard ---

TEST_F(TrackOpsTest, PasteBeforeAnyCopyFillsTheTrackWithCAtOctaveZero) {
    setOrderEntry(0, 0, 1);
    fillTrack(1, 3);
    loadAndShowPosition();
    press({keys::f8});
    run();
    for (int32_t r = 0; r < 64; ++r) {
        EXPECT_EQ(trackRow(1, r), (Row{0, 0, 0, 0, 0})) << "row " << r;
        EXPECT_EQ(bufferRow(0, r), (Row{0, 0, 0, 0, 0})) << "row " << r;
    }
    EXPECT_EQ(textAt(3, 28, 10), "C-0 .. ...");
}

TEST_F(TrackOpsTest, CutOrCopyThenPasteIntoAnotherTrack) {
    struct Case {
        int32_t key;
        bool sourceEmptied;
    };
    for (const Case& c : {Case{keys::f6, true}, Case{keys::f7, false}}) {
        SCOPED_TRACE(c.key);
        SetUp();
        // Channels 0 and 2 share track 1; channel 1 plays track 2.
        setOrderEntry(0, 0, 1);
        setOrderEntry(2, 0, 1);
        setOrderEntry(1, 0, 2);
        fillTrack(1, 1);
        fillTrack(2, 2);
        loadAndShowPosition();
        press({c.key, keys::ctrlRight, keys::f8});
        run();
        for (int32_t r = 0; r < 64; ++r) {
            const Row source = c.sourceEmptied ? emptyRow : sample(1, r);
            EXPECT_EQ(trackRow(1, r), source) << "row " << r;
            EXPECT_EQ(bufferRow(0, r), source) << "row " << r;
            EXPECT_EQ(bufferRow(2, r), source) << "row " << r;
            EXPECT_EQ(trackRow(2, r), sample(1, r)) << "row " << r;
            EXPECT_EQ(bufferRow(1, r), sample(1, r)) << "row " << r;
            EXPECT_EQ(trackRow(0, r), emptyRow) << "row " << r;
        }
    }
}

// --- Block mark and block clipboard ---

TEST_F(TrackOpsTest, ShiftDownMarksCopyAndPasteAfterTheMarkWasRemoved) {
    setOrderEntry(0, 0, 1);
    fillTrack(1, 4);
    loadAndShowPosition();
    desk::doc().shared.currentRow.store(4);
    mainscreen::drawPatternView();

    pressTimes(keys::down, 3, true);  // marks rows 4..7, cursor on 7
    press({keys::shiftF7});
    pressTimes(keys::down, 13);       // to row 20; the first plain Down unmarks
    press({keys::shiftF8});

    bool checkedMark = false, checkedUnmarked = false;
    platform.beforeKey = [&](int32_t index) {
        if (index == 3) {  // after the three Shift+Down
            checkedMark = true;
            EXPECT_EQ(desk::doc().shared.currentRow.load(), 7);
            EXPECT_EQ(trackops::block().column, 0);
            for (int32_t r = 4; r <= 6; ++r)
                for (int32_t x = 3; x < 13; ++x) EXPECT_EQ(attrAt(x, 28 + r - 7), 46) << r << " " << x;
            EXPECT_EQ(lineAttrOfRow(0, 3), 7);
            EXPECT_EQ(lineAttrOfRow(0, 8), 7);
            EXPECT_EQ(attrAt(8, 28), 23);  // the current-row line keeps its colour
            EXPECT_EQ(attrAt(3, 28), 62);  // and the cursor
            EXPECT_EQ(attrAt(14, 26), 7);  // other columns are not marked
        }
        if (index == 5) {  // after the first plain Down
            checkedUnmarked = true;
            EXPECT_EQ(trackops::block().column, -1);
            for (int32_t s = 12; s < 44; ++s)
                if (s != 28) {
                    EXPECT_EQ(attrAt(7, s), 7) << "line " << s;
                }
            EXPECT_EQ(attrAt(7, 28), 23);
        }
    };
    run();
    EXPECT_TRUE(checkedMark);
    EXPECT_TRUE(checkedUnmarked);

    for (int32_t r = 0; r < 64; ++r) {
        const Row expected = (r >= 20 && r <= 23) ? sample(4, r - 16) : sample(4, r);
        EXPECT_EQ(trackRow(1, r), expected) << "row " << r;
        EXPECT_EQ(bufferRow(0, r), expected) << "row " << r;
    }
}

TEST_F(TrackOpsTest, BlockPasteNearTheEndDropsRowsPastSixtyThree) {
    setOrderEntry(0, 0, 1);
    fillTrack(1, 5);
    fillTrack(2, 6);
    loadAndShowPosition();
    desk::doc().shared.currentRow.store(60);
    pressTimes(keys::down, 3, true);  // rows 60..63
    press({keys::shiftF7, keys::up, keys::shiftF8});
    run();
    EXPECT_EQ(desk::doc().shared.currentRow.load(), 62);
    for (int32_t r = 0; r < 62; ++r) EXPECT_EQ(trackRow(1, r), sample(5, r)) << "row " << r;
    EXPECT_EQ(trackRow(1, 62), sample(5, 60));
    EXPECT_EQ(trackRow(1, 63), sample(5, 61));
    for (int32_t r = 0; r < 64; ++r) EXPECT_EQ(trackRow(2, r), sample(6, r)) << "row " << r;
}

TEST_F(TrackOpsTest, UpwardMarkPastesNothingUntilCopied) {
    setOrderEntry(0, 0, 1);
    fillTrack(1, 7);
    loadAndShowPosition();
    desk::doc().shared.currentRow.store(10);
    pressTimes(keys::up, 3, true);  // anchor 10, end 7
    press({keys::shiftF8});
    bool checked = false;
    platform.beforeKey = [&](int32_t index) {
        if (index != 4) return;
        checked = true;
        EXPECT_EQ(desk::doc().shared.currentRow.load(), 7);
        for (int32_t r = 0; r < 64; ++r) EXPECT_EQ(trackRow(1, r), sample(7, r)) << "row " << r;
        for (int32_t r = 7; r <= 10; ++r) EXPECT_EQ(lineAttrOfRow(0, r), r == 7 ? 23 : 46) << r;
        EXPECT_EQ(lineAttrOfRow(0, 11), 7);
    };
    press({keys::shiftF7});
    pressTimes(keys::down, 13);
    press({keys::shiftF8});
    run();
    EXPECT_TRUE(checked);
    EXPECT_EQ(trackops::block().startRow, 7);
    EXPECT_EQ(trackops::block().endRow, 10);
    for (int32_t r = 0; r < 64; ++r) {
        const Row expected = (r >= 20 && r <= 23) ? sample(7, r - 13) : sample(7, r);
        EXPECT_EQ(trackRow(1, r), expected) << "row " << r;
    }
}

TEST_F(TrackOpsTest, BlockCutEmptiesSharedChannelsAndKeepsTheMark) {
    // Channels 1 and 3 share track 2; the block is marked in channel 1.
    setOrderEntry(1, 0, 2);
    setOrderEntry(3, 0, 2);
    fillTrack(2, 8);
    loadAndShowPosition();
    desk::doc().shared.currentRow.store(2);
    press({keys::shiftF6});  // nothing marked: nothing happens
    bool checkedNoop = false;
    platform.beforeKey = [&](int32_t index) {
        if (index != 1) return;
        checkedNoop = true;
        for (int32_t r = 0; r < 64; ++r) EXPECT_EQ(trackRow(2, r), sample(8, r)) << "row " << r;
    };
    press({keys::ctrlRight});
    pressTimes(keys::down, 2, true);  // rows 2..4 of channel 1
    press({keys::shiftF6});
    press({keys::end, keys::shiftF8});  // End unmarks; the cut rows land at 63 only
    run();
    EXPECT_TRUE(checkedNoop);
    for (int32_t r = 0; r < 64; ++r) {
        Row expected = (r >= 2 && r <= 4) ? emptyRow : sample(8, r);
        if (r == 63) expected = sample(8, 2);
        EXPECT_EQ(trackRow(2, r), expected) << "row " << r;
        EXPECT_EQ(bufferRow(1, r), expected) << "row " << r;
        EXPECT_EQ(bufferRow(3, r), expected) << "row " << r;
        EXPECT_EQ(bufferRow(0, r), emptyRow) << "row " << r;
    }
}

TEST_F(TrackOpsTest, BlockCutKeepsTheHighlight) {
    setOrderEntry(0, 0, 1);
    fillTrack(1, 9);
    loadAndShowPosition();
    desk::doc().shared.currentRow.store(5);
    pressTimes(keys::down, 2, true);  // rows 5..7
    press({keys::shiftF6});
    run();
    EXPECT_EQ(trackops::block().column, 0);  // Esc leaves the mark as it is
    EXPECT_EQ(lineAttrOfRow(0, 5), 46);
    EXPECT_EQ(lineAttrOfRow(0, 6), 46);
    EXPECT_EQ(textAt(3, 26, 10), "... .. ...");
    EXPECT_EQ(trackRow(1, 8), sample(9, 8));
}

// --- Effect columns ---

TEST_F(TrackOpsTest, EffectCutOrCopyThenPasteMovesOnlyEffects) {
    struct Case {
        int32_t key;
        bool sourceCleared;
    };
    for (const Case& c : {Case{keys::ctrlF6, true}, Case{keys::ctrlF7, false}}) {
        SCOPED_TRACE(c.key);
        SetUp();
        setOrderEntry(0, 0, 1);
        setOrderEntry(1, 0, 2);
        fillTrack(1, 10);
        fillTrack(2, 11);
        loadAndShowPosition();
        // An effect typed into row 0 just before takes part.
        pressTimes(keys::right, 7);
        press({'a', keys::up});
        press({c.key, keys::ctrlRight, keys::ctrlF8});
        run();
        for (int32_t r = 0; r < 64; ++r) {
            Row source = sample(10, r);
            if (r == 0) source.effect = 10;
            Row cleared = source;
            cleared.effect = cleared.param = 0;
            EXPECT_EQ(trackRow(1, r), c.sourceCleared ? cleared : source) << "row " << r;
            EXPECT_EQ(bufferRow(0, r), c.sourceCleared ? cleared : source) << "row " << r;
            Row target = sample(11, r);
            target.effect = source.effect;
            target.param = source.param;
            EXPECT_EQ(trackRow(2, r), target) << "row " << r;
            EXPECT_EQ(bufferRow(1, r), target) << "row " << r;
        }
    }
}

// --- Previous / next track ---

TEST_F(TrackOpsTest, TrackStepStopsAtZeroAndTwoHundredThree) {
    struct Case {
        int32_t start;
        int32_t key;
        int32_t expected;
    };
    const Case cases[] = {
        {0, keys::minus, 0}, {203, keys::plus, 203}, {5, keys::plus, 6}, {5, keys::minus, 4}, {1, keys::minus, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start * 1000 + c.key);
        SetUp();
        setOrderEntry(0, 0, c.start);
        fillTrack(c.expected, 12);
        loadAndShowPosition();
        press({c.key});
        run();
        EXPECT_EQ(orderEntry(0, 0), c.expected);
        EXPECT_EQ(bufferRow(0, 63), sample(12, 63));
        for (int32_t ch = 1; ch < 9; ++ch) EXPECT_EQ(orderEntry(ch, 0), 0);
        const char digits[] = "0123456789ABCDEF";
        const std::string shown{digits[c.expected >> 4], digits[c.expected & 15]};
        EXPECT_EQ(textAt(11, 7, 2), shown);
    }
}

TEST_F(TrackOpsTest, TrackStepWritesTypedRowsBackAndKeepsTheMark) {
    setOrderEntry(0, 0, 5);
    loadAndShowPosition();
    press({'y'});                  // C-2 into track 5, row 0
    press({keys::down}, true);     // a block mark from row 1
    press({keys::plus, keys::minus});
    run();
    EXPECT_EQ(orderEntry(0, 0), 5);
    EXPECT_EQ(trackRow(5, 0), (Row{0, 2, 1, 0, 0}));
    EXPECT_EQ(bufferRow(0, 0), (Row{0, 2, 1, 0, 0}));
    EXPECT_EQ(trackRow(6, 0), emptyRow);
    EXPECT_EQ(trackops::block().column, 0);
}

// --- Transpose ---

TEST_F(TrackOpsTest, TransposeCarriesOctavesAndStopsAtTheLimits) {
    struct Case {
        Row before;
        Row down;
        Row up;
    };
    const Case cases[] = {
        {{0, 0, 1, 2, 3}, {0, 0, 1, 2, 3}, {1, 0, 1, 2, 3}},     // C-0 cannot go lower
        {{2, 3, 4, 0, 0}, {1, 3, 4, 0, 0}, {3, 3, 4, 0, 0}},     // D-3
        {{0, 3, 4, 0, 0}, {11, 2, 4, 0, 0}, {1, 3, 4, 0, 0}},    // C-3 borrows an octave
        {{11, 2, 5, 0, 0}, {10, 2, 5, 0, 0}, {0, 3, 5, 0, 0}},   // B-2 carries up
        {{11, 7, 6, 0, 0}, {10, 7, 6, 0, 0}, {11, 7, 6, 0, 0}},  // B-7 cannot go higher
        {{11, 8, 6, 0, 0}, {10, 8, 6, 0, 0}, {11, 8, 6, 0, 0}},  // nor above octave 7
        {{10, 7, 6, 0, 0}, {9, 7, 6, 0, 0}, {11, 7, 6, 0, 0}},   // A#7
        {{12, 3, 7, 1, 2}, {12, 3, 7, 1, 2}, {12, 3, 7, 1, 2}},  // no note: skipped
    };
    for (int32_t direction : {keys::shiftF1, keys::shiftF2}) {
        SCOPED_TRACE(direction);
        SetUp();
        // Channels 0 and 4 share track 3.
        setOrderEntry(0, 0, 3);
        setOrderEntry(4, 0, 3);
        int32_t r = 0;
        for (const Case& c : cases) setTrackRow(3, r++, c.before);
        setTrackRow(4, 0, {5, 5, 0, 0, 0});
        loadAndShowPosition();
        press({direction});
        run();
        r = 0;
        for (const Case& c : cases) {
            const Row expected = direction == keys::shiftF1 ? c.down : c.up;
            EXPECT_EQ(trackRow(3, r), expected) << "row " << r;
            EXPECT_EQ(bufferRow(0, r), expected) << "row " << r;
            EXPECT_EQ(bufferRow(4, r), expected) << "row " << r;
            ++r;
        }
        EXPECT_EQ(trackRow(4, 0), (Row{5, 5, 0, 0, 0}));
    }
}

TEST_F(TrackOpsTest, TypedNoteIsTransposedWithTheRest) {
    setOrderEntry(0, 0, 2);
    setTrackRow(2, 5, {4, 1, 3, 0, 0});
    loadAndShowPosition();
    press({'y', keys::shiftF2});  // C-2 in row 0, then up
    run();
    EXPECT_EQ(trackRow(2, 0), (Row{1, 2, 1, 0, 0}));
    EXPECT_EQ(trackRow(2, 5), (Row{5, 1, 3, 0, 0}));
    EXPECT_EQ(textAt(3, 27, 3), "C#2");  // row 0, one line above the cursor row 1
}

// --- Zap song and instruments ---

TEST_F(TrackOpsTest, ZapSongLeavesOnePositionOfTrackZero) {
    desk::doc().song.songLength.store(3);
    for (int32_t c = 0; c < 9; ++c)
        for (int32_t p = 0; p < 3; ++p) setOrderEntry(c, p, 10 + c + p);
    setOrderEntry(8, 255, 203);
    fillTrack(0, 13);
    fillTrack(12, 14);
    fillTrack(203, 15);
    song::writeInstrument(desk::doc(), 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    desk::doc().shared.currentPosition.store(2);
    desk::doc().shared.currentRow.store(9);
    desk::doc().shared.speed.store(3);
    loadAndShowPosition();
    press({keys::f7});  // a track in the clipboard survives the zap
    press({keys::ctrlF2});
    press({'y'});       // a note in channel 0, row 9, after the zap
    run();

    EXPECT_EQ(desk::doc().song.songLength.load(), 1);
    EXPECT_EQ(desk::doc().shared.currentPosition.load(), 0);
    EXPECT_EQ(desk::doc().shared.currentRow.load(), 10);
    EXPECT_EQ(desk::doc().shared.speed.load(), 3);
    for (int32_t i = 0; i < 9 * 256; ++i) EXPECT_EQ(desk::doc().song.orderTable[i].load(), 0) << "entry " << i;
    for (int32_t t = 0; t < 204; ++t)
        for (int32_t r = 0; r < 64; ++r) ASSERT_EQ(trackRow(t, r), emptyRow) << t << " " << r;
    EXPECT_EQ(song::readInstrument(desk::doc(), 4)[10], 11);
    EXPECT_EQ(textAt(0, 7, 2), "00");
    EXPECT_EQ(textAt(11, 7, 2), "00");
    EXPECT_EQ(textAt(0, 8, 2), "  ");

    song::storeEditBuffer(desk::doc());
    EXPECT_EQ(trackRow(0, 9), (Row{0, 2, 1, 0, 0}));

    // The clipboard still holds the track copied before the zap.
    platform.key(keys::f8);
    run();
    EXPECT_EQ(trackRow(0, 17), sample(14, 17));
}

TEST_F(TrackOpsTest, ZapInstrumentsClearsBankAndChannelsButNotRows) {
    for (int32_t slot = 0; slot <= 32; ++slot)
        song::writeInstrument(desk::doc(), slot, {slot, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    for (int32_t ch = 0; ch < song::channelCount; ++ch) sound::programSlot(desk::player().voices, ch, 5);
    setTrackRow(0, 3, {4, 2, 5, 0, 0});
    loadAndShowPosition();
    press({keys::ctrlF3});
    run();
    for (int32_t slot = 1; slot <= 31; ++slot)
        for (int32_t v : song::readInstrument(desk::doc(), slot)) EXPECT_EQ(v, 0) << "slot " << slot;
    EXPECT_EQ(song::readInstrument(desk::doc(), 0)[1], 1);
    EXPECT_EQ(song::readInstrument(desk::doc(), 32)[0], 32);
    EXPECT_EQ(song::readInstrument(desk::doc(), 32)[10], 10);
    for (int32_t c = 0; c < 9; ++c) EXPECT_EQ(sound::heldInstrument(desk::player().voices, c), -1);
    EXPECT_EQ(trackRow(0, 3), (Row{4, 2, 5, 0, 0}));
    EXPECT_EQ(bufferRow(0, 3), (Row{4, 2, 5, 0, 0}));
}

// --- A playing song does not undo a change ---

// Waits (with a deadline) until the player has moved to another position, so
// each operation meets a player that is busy changing positions.
bool awaitPositionChange() {
    const int32_t start = desk::doc().shared.currentPosition.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (desk::doc().shared.currentPosition.load() == start) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

TEST_F(TrackOpsTest, TransposeWhilePlayingLosesNothing) {
    // Channel 0 plays track 1 and track 2 by turns; channel 1 plays a track
    // that breaks to the next position on every row, and at speed 1 every
    // tick is a row tick: the player changes position 50 times a second.
    desk::doc().song.songLength.store(2);
    setOrderEntry(0, 0, 1);
    setOrderEntry(0, 1, 2);
    setOrderEntry(1, 0, 3);
    setOrderEntry(1, 1, 3);
    for (int32_t r = 0; r < 64; ++r) {
        setTrackRow(1, r, {0, 0, 0, 0, 0});
        setTrackRow(2, r, {0, 0, 0, 0, 0});
        setTrackRow(3, r, {12, 0, 0, 13, 0});
    }
    desk::doc().shared.speed.store(1);
    loadAndShowPosition();

    constexpr int32_t transposes = 40;
    press({keys::space});
    pressTimes(keys::shiftF2, transposes);
    press({keys::space});
    bool played = false;
    platform.beforeKey = [&](int32_t index) {
        if (index == 1) played = desk::doc().shared.isPlaying.load() == 1;
        if (!played || index > transposes + 1) return;
        // Before each Shift+F2, and once more after the last: the song still
        // plays on, one thread at a time.
        EXPECT_EQ(desk::doc().shared.isPlaying.load(), 1);
        EXPECT_TRUE(awaitPositionChange()) << "key " << index;
    };
    run();
    if (!played) GTEST_SKIP() << "no player thread in this build";

    EXPECT_EQ(desk::doc().shared.isPlaying.load(), 0);
    // Each Shift+F2 raised one of the two tracks a semitone: per row the two
    // pitches add up to the number of presses.
    for (int32_t r = 0; r < 64; ++r) {
        const Row a = trackRow(1, r);
        const Row b = trackRow(2, r);
        EXPECT_EQ(a.note + 12 * a.octave + b.note + 12 * b.octave, transposes) << "row " << r;
    }
}

}  // namespace
