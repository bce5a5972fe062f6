#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "editors/pattern/exchange_dialog.h"
#include "editors/desk/desk.h"
#include "editors/pattern/main_screen.h"
#include "editors/pattern/pattern_editor.h"
#include "screen/cell_screen.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "sound/player.h"
#include "tests/support/test_env.h"

namespace {

using Row = testenv::RowFields;
using testenv::emptyRow;

using screen::attrAt;
using screen::charAt;


class ExchangeDialogTest : public testenv::TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        mainscreen::redrawAll();  // as start-up leaves the screen
    }

    static int32_t instrumentAt(int32_t track, int32_t r) {
        return song::getTrackValue(desk::doc().song, song::trackIndex(track, r, song::fieldInstrument));
    }
    // Every row: a note with instrument 1 + (track + r) % 4 (1..4).
    static void fillTrack(int32_t track) {
        for (int32_t r = 0; r < 64; ++r) setTrackRow(track, r, {r % 12, 3, 1 + (track + r) % 4, 1, r});
    }
    static Row filledRow(int32_t track, int32_t r) { return {r % 12, 3, 1 + (track + r) % 4, 1, r}; }

    void press(std::initializer_list<int32_t> codes) {
        for (int32_t code : codes) platform.key(code);
    }
    void pressTimes(int32_t code, int32_t times) {
        for (int32_t i = 0; i < times; ++i) platform.key(code);
    }
    // The dialog keys that set From and To and confirm.
    void chooseAndConfirm(int32_t from, int32_t to) {
        pressTimes(keys::plus, from);
        press({keys::enter});
        pressTimes(keys::plus, to);
        press({keys::enter});
    }
    void run() {
        platform.key(keys::esc);
        EXPECT_EQ(patterneditor::runPatternEditor(), desk::Mode::end);
    }
};

TEST_F(ExchangeDialogTest, DrawsBoxTextsTargetAndHighlight) {
    struct Case {
        int32_t key;
        int32_t track;
        std::string target;
    };
    const Case cases[] = {
        {keys::shiftF5, 5, "pattern 05"},
        {keys::shiftF5, 203, "pattern CB"},
        {keys::ctrlF5, 5, "all patterns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        SetUp();
        setOrderEntry(0, 0, c.track);
        loadPosition();
        const int32_t openIndex = platform.keysRead + 1;  // the dialog is open, nothing typed yet
        press({c.key, keys::esc});
        bool checked = false;
        platform.beforeKey = [&](int32_t index) {
            if (index != openIndex) return;
            checked = true;
            EXPECT_EQ(charAt(10, 15), 218);
            EXPECT_EQ(charAt(49, 25), 217);
            EXPECT_EQ(attrAt(10, 15), 0x5E);
            EXPECT_EQ(attrAt(49, 20), 0x5E);
            EXPECT_EQ(textAt(11, 16, 38), std::string(38, ' '));
            EXPECT_EQ(attrAt(30, 24), 7);
            EXPECT_EQ(textAt(12, 17, 24 + static_cast<int32_t>(c.target.size())),
                      "Exchange instrument in: " + c.target);
            EXPECT_EQ(textAt(12, 19, 9), "From:  00");
            EXPECT_EQ(textAt(12, 20, 9), "  To:  00");
            EXPECT_EQ(textAt(12, 22, 30), "+,-,Enter to choose instrument");
            EXPECT_EQ(textAt(12, 23, 13), "Esc to cancel");
            for (int32_t x = 18; x <= 20; ++x) {
                EXPECT_EQ(attrAt(x, 19), 0x3E);
                EXPECT_EQ(attrAt(x, 20), 7);
            }
            EXPECT_EQ(attrAt(17, 19), 7);
        };
        const int32_t clears = platform.clearCalls;
        run();
        EXPECT_TRUE(checked);
        // Closed: the editor's whole screen is back.
        EXPECT_EQ(platform.clearCalls, clears + 1);
        EXPECT_EQ(textAt(14, 0, 31), ".-* CURSE OF THE JADE HYDRA *-.");
        EXPECT_EQ(charAt(10, 15), ' ');
        EXPECT_EQ(attrAt(18, 19), 7);
        EXPECT_EQ(attrAt(3, 28), 62);
        EXPECT_EQ(textAt(59, 3, 14), "Pattern Editor");
    }
}

// Every script ends with Esc: values and highlight as the keys leave them,
// and no track changes.
TEST_F(ExchangeDialogTest, KeysMoveValuesAndHighlightWithinLimitsAndEscChangesNothing) {
    struct Case {
        const char* name;
        std::vector<int32_t> keys;
        std::string from;
        std::string to;
        int32_t activeLine;
    };
    std::vector<int32_t> to31{keys::enter};
    for (int32_t i = 0; i < 33; ++i) to31.push_back(keys::plus);
    const Case cases[] = {
        {"esc at once", {}, "00", "00", 19},
        {"minus at 0", {keys::minus}, "00", "00", 19},
        {"plus stops at 31", std::vector<int32_t>(40, keys::plus), "1F", "00", 19},
        {"plus then minus", {keys::plus, keys::plus, keys::plus, keys::minus}, "02", "00", 19},
        {"up on From", {keys::plus, keys::up}, "01", "00", 19},
        {"down to To", {keys::plus, keys::down, keys::plus, keys::plus}, "01", "02", 20},
        {"down on To", {keys::down, keys::down, keys::plus}, "00", "01", 20},
        {"up back to From", {keys::down, keys::plus, keys::up, keys::plus}, "01", "01", 19},
        {"enter on From moves on", {keys::plus, keys::enter}, "01", "00", 20},
        {"To stops at 31", to31, "00", "1F", 20},
        {"letters ignored", {'a', keys::f1, keys::space}, "00", "00", 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        setOrderEntry(0, 0, 1);
        setOrderEntry(1, 0, 2);
        fillTrack(0);
        fillTrack(1);
        fillTrack(2);
        loadPosition();
        for (int32_t key : {keys::shiftF5, keys::ctrlF5}) {
            platform.key(key);
            for (int32_t k : c.keys) platform.key(k);
            const int32_t escIndex = platform.keysRead + static_cast<int32_t>(platform.keys.size());
            platform.key(keys::esc);
            bool checked = false;
            platform.beforeKey = [&](int32_t index) {
                if (index != escIndex) return;
                checked = true;
                EXPECT_EQ(textAt(19, 19, 2), c.from);
                EXPECT_EQ(textAt(19, 20, 2), c.to);
                const int32_t other = c.activeLine == 19 ? 20 : 19;
                for (int32_t x = 18; x <= 20; ++x) {
                    EXPECT_EQ(attrAt(x, c.activeLine), 0x3E);
                    EXPECT_EQ(attrAt(x, other), 7);
                }
            };
            run();
            EXPECT_TRUE(checked);
            for (int32_t t = 0; t < 3; ++t)
                for (int32_t r = 0; r < 64; ++r) ASSERT_EQ(trackRow(t, r), filledRow(t, r)) << t << " " << r;
        }
    }
}

// The close button closes the dialog as Esc does, and the pattern editor
// then leaves as the close button asks, with no further key.
TEST_F(ExchangeDialogTest, CloseButtonEndsTheDialogUnchangedAndThenTheEditor) {
    for (int32_t key : {keys::shiftF5, keys::ctrlF5}) {
        SCOPED_TRACE(key);
        SetUp();
        setOrderEntry(0, 0, 1);
        fillTrack(1);
        loadPosition();
        platform.key(key);
        press({keys::plus, keys::plus, keys::enter, keys::plus, keys::windowClose});
        EXPECT_EQ(patterneditor::runPatternEditor(), desk::Mode::end);
        EXPECT_TRUE(platform.keys.empty());
        for (int32_t r = 0; r < 64; ++r) ASSERT_EQ(trackRow(1, r), filledRow(1, r)) << "row " << r;
    }
}

TEST_F(ExchangeDialogTest, FromAndToEdgeValues) {
    struct Case {
        int32_t from;
        int32_t to;
        std::array<int32_t, 4> instruments;  // of rows 0..3 afterwards
    };
    // Rows: empty; note with instrument 2; note without instrument; instrument 7 alone.
    const Case cases[] = {
        {0, 7, {7, 2, 7, 7}},
        {2, 0, {0, 0, 0, 7}},
        {2, 2, {0, 2, 0, 7}},
        {7, 31, {0, 2, 0, 31}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from * 100 + c.to);
        SetUp();
        setOrderEntry(0, 0, 1);
        setTrackRow(1, 1, {4, 2, 2, 0, 0});
        setTrackRow(1, 2, {5, 2, 0, 3, 4});
        setTrackRow(1, 3, {12, 0, 7, 0, 0});
        loadPosition();
        platform.key(keys::shiftF5);
        chooseAndConfirm(c.from, c.to);
        run();
        for (int32_t r = 0; r < 4; ++r) {
            EXPECT_EQ(instrumentAt(1, r), c.instruments[r]) << "row " << r;
            EXPECT_EQ(song::editCell(desk::doc(), 0, r, song::fieldInstrument), c.instruments[r]) << "row " << r;
        }
        // Only the instrument field changes; rows 4..63 are empty rows.
        EXPECT_EQ(trackRow(1, 2), (Row{5, 2, c.instruments[2], 3, 4}));
        EXPECT_EQ(trackRow(1, 1).note, 4);
        for (int32_t r = 4; r < 64; ++r)
            EXPECT_EQ(instrumentAt(1, r), c.from == 0 ? c.to : 0) << "row " << r;
        // Track 0, which the other channels play, is not touched, even with From 0.
        EXPECT_EQ(trackRow(0, 0), emptyRow);
    }
}

TEST_F(ExchangeDialogTest, ShiftF5ChangesOnlyTheCursorTrackWithTypedRows) {
    desk::doc().song.songLength.store(2);
    setOrderEntry(0, 0, 5);
    setOrderEntry(2, 0, 5);   // shares track 5
    setOrderEntry(1, 0, 6);   // another track with the same instrument
    setOrderEntry(0, 1, 7);   // and another position
    for (int32_t t : {5, 6, 7}) fillTrack(t);
    loadPosition();
    desk::doc().editor.currentInstrument = 3;
    press({'y'});  // row 0 gets instrument 3 in the edit buffer only
    platform.key(keys::shiftF5);
    chooseAndConfirm(3, 9);
    run();
    for (int32_t r = 0; r < 64; ++r) {
        Row expected = filledRow(5, r);
        if (r == 0) expected = {0, 2, 3, 1, 0};
        if (expected.instrument == 3) expected.instrument = 9;
        EXPECT_EQ(trackRow(5, r), expected) << "row " << r;
        EXPECT_EQ(song::editCell(desk::doc(), 0, r, song::fieldInstrument), expected.instrument) << "row " << r;
        EXPECT_EQ(song::editCell(desk::doc(), 2, r, song::fieldInstrument), expected.instrument) << "row " << r;
        EXPECT_EQ(trackRow(6, r), filledRow(6, r)) << "row " << r;
        EXPECT_EQ(trackRow(7, r), filledRow(7, r)) << "row " << r;
    }
    EXPECT_EQ(textAt(3, 27, 6), "C-2 09");  // the pattern view shows the result
}

TEST_F(ExchangeDialogTest, CtrlF5ChangesOnlyTracksThatTheSongPlays) {
    // Positions 0..2 use tracks 0..3 (track 3 twice); position 3 lies past
    // the song's end; track 9 is used nowhere.
    desk::doc().song.songLength.store(3);
    setOrderEntry(0, 0, 1);
    setOrderEntry(0, 1, 2);
    setOrderEntry(4, 2, 3);
    setOrderEntry(8, 1, 3);
    setOrderEntry(0, 3, 4);
    for (int32_t t : {0, 1, 2, 3, 4, 9}) fillTrack(t);
    loadPosition();
    platform.key(keys::ctrlF5);
    chooseAndConfirm(2, 17);
    run();
    for (int32_t t : {0, 1, 2, 3, 4, 9}) {
        const bool used = t <= 3;
        for (int32_t r = 0; r < 64; ++r) {
            Row expected = filledRow(t, r);
            if (used && expected.instrument == 2) expected.instrument = 17;
            ASSERT_EQ(trackRow(t, r), expected) << "track " << t << " row " << r;
        }
    }
    EXPECT_EQ(song::editCell(desk::doc(), 0, 0, song::fieldInstrument), 17);  // track 1, row 0 had 2
}

// Waits (with a deadline) until the player has moved to another position.
bool awaitPositionChange() {
    const int32_t start = desk::doc().shared.currentPosition.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (desk::doc().shared.currentPosition.load() == start) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return true;
}

TEST_F(ExchangeDialogTest, ExchangeWhilePlayingLosesNothing) {
    // Channel 0 plays a track of its own at each of 200 positions, so an
    // exchange over all patterns visits each of them once; channel 1 breaks
    // to the next position on every row, and at speed 1 every tick is a row
    // tick: every 20 ms the player writes the edit buffer back into the
    // tracks it leaves. Without a pause, one that comes after the exchange
    // passed the track it leaves turns that track back.
    constexpr int32_t positions = 200;
    constexpr int32_t breakTrack = 201;
    desk::doc().song.songLength.store(positions);
    for (int32_t p = 0; p < positions; ++p) {
        setOrderEntry(0, p, 1 + p);
        setOrderEntry(1, p, breakTrack);
    }
    for (int32_t r = 0; r < 64; ++r) {
        for (int32_t t = 1; t <= positions; ++t) setTrackRow(t, r, {0, 4, 1, 0, 0});
        setTrackRow(breakTrack, r, {12, 0, 0, 13, 0});
    }
    desk::doc().shared.speed.store(1);
    loadPosition();

    constexpr int32_t rounds = 40;
    press({keys::space});
    std::vector<int32_t> confirmIndex;  // key index of each round's last Enter
    for (int32_t i = 0; i < rounds; ++i) {
        platform.key(keys::ctrlF5);
        // Even rounds turn 1 into 2, odd rounds 2 back into 1.
        if (i % 2 == 0) chooseAndConfirm(1, 2);
        else chooseAndConfirm(2, 1);
        confirmIndex.push_back(static_cast<int32_t>(platform.keys.size()) - 1);
    }
    const int32_t stopIndex = static_cast<int32_t>(platform.keys.size());
    press({keys::space});

    bool played = false;
    int32_t round = 0;
    int32_t lostRounds = 0;
    auto checkRound = [&] {
        // Round `round` is complete: every row holds its To.
        const int32_t expected = round % 2 == 0 ? 2 : 1;
        bool lost = false;
        for (int32_t t = 1; t <= positions; ++t)
            for (int32_t r = 0; r < 64; ++r) lost = lost || instrumentAt(t, r) != expected;
        if (lost) ++lostRounds;
        ++round;
    };
    platform.beforeKey = [&](int32_t index) {
        if (index == 1) played = desk::doc().shared.isPlaying.load() == 1;
        if (round < rounds && index == confirmIndex[round] + 1) checkRound();
        if (!played) return;
        if (round < rounds && index == confirmIndex[round]) {
            // Confirm just before the player's next position change, at
            // staggered offsets, so that a change falls inside the exchange
            // unless the exchange keeps the player out.
            ASSERT_TRUE(awaitPositionChange());
            const auto offset = std::chrono::microseconds(20 + 40 * (round % 10));
            std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(20) -
                                          offset);
        }
        if (index == stopIndex) {
            // Still playing on after all the pauses.
            EXPECT_EQ(desk::doc().shared.isPlaying.load(), 1);
            EXPECT_TRUE(awaitPositionChange());
        }
    };
    run();
    if (!played) GTEST_SKIP() << "no player thread in this build";
    EXPECT_EQ(round, rounds);
    EXPECT_EQ(lostRounds, 0);
}

}  // namespace

namespace {

// The player's pattern-view redraws write rows over the dialog while it is
// open; the dialog must stay readable.
class ExchangeDialogOverlayTest : public testenv::TrackerTest {};

TEST_F(ExchangeDialogOverlayTest, DialogStaysReadableOverPlayerRedraws) {
    mainscreen::redrawAll();
    for (int32_t r = 0; r < 64; ++r) desk::doc().editBuffer[song::fieldNote][song::editIndex(r, 1)].store(3);
    platform.beforeKey = [](int32_t index) {
        if (index == 1) desk::player().shared.redrawPatternFlag.store(1);  // raised while the second key is awaited
    };
    platform.key('+');
    platform.key('+');
    platform.key(keys::esc);
    exchangedialog::exchangeInstrumentDialog(keys::shiftF5);

    EXPECT_EQ(desk::player().shared.redrawPatternFlag.load(), 0);  // the view was drawn
    EXPECT_EQ(textAt(12, 17, 32), "Exchange instrument in: pattern ");
    EXPECT_EQ(textAt(12, 19, 9), "From:  02");
    EXPECT_EQ(textAt(12, 20, 9), "  To:  00");
    EXPECT_EQ(textAt(12, 21, 30), std::string(30, ' '));
    EXPECT_EQ(screen::charAt(10, 15), 218);
    EXPECT_EQ(screen::attrAt(18, 19), 0x3E);
    EXPECT_EQ(textAt(0, 28, 2), "00");  // the view outside the dialog was drawn
}

}  // namespace
