// Undo and redo through the editors' key loops: every kind of change comes
// back exactly, the cursor goes to the change, digit runs are one step,
// the history keeps at most 500 steps and its byte budget, and undo while a
// song plays loses no edit.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "editors/desk/desk.h"
#include "editors/history/history.h"
#include "editors/session/session.h"
#include "tests/support/bank_bytes.h"
#include "editors/pattern/main_screen.h"
#include "files/file_prompt.h"
#include "files/module_file.h"
#include "fuzz/file_test_support.h"
#include "screen/cell_screen.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "sound/player.h"
#include "tests/support/song_content.h"
#include "tests/support/test_env.h"

namespace {

using platform::KeyPress;
using testsong::Content;

constexpr KeyPress undo{session::undoKey, false};
constexpr KeyPress redoCtrlY{session::redoKey, false};
// Shares undo's key code, so the shift flag alone tells the two apart.
constexpr KeyPress redoCtrlShiftZ{session::undoKey, true};
// Ends runModeLoop from the pattern, order and instrument editors alike, so a script can finish
// with it whichever of them it has reached.
constexpr KeyPress leave{keys::windowClose, false};

KeyPress k(int32_t code) { return {code, false}; }
KeyPress shifted(int32_t code) { return {code, true}; }
std::vector<KeyPress> times(int32_t count, KeyPress key) { return std::vector<KeyPress>(count, key); }
// Joins two scripts in typing order. The left one is taken by value and extended, so four Rights
// plus a single '1' give five presses with the digit last.
std::vector<KeyPress> operator+(std::vector<KeyPress> a, const std::vector<KeyPress>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr desk::Mode patternMode = desk::Mode::pattern;
constexpr desk::Mode orderMode = desk::Mode::order;
constexpr desk::Mode instrumentMode = desk::Mode::instrument;

// Three positions over tracks 1..6; notes with instruments and effects in
// tracks 1 and 2, instruments 1..3 set.
void makeSong() {
    song::resetSong(desk::doc());
    desk::doc().song.songLength.store(3);
    // Position 0 gets tracks 1 2 3 in channels 0..2, position 1 gets 2 3 4 and position 2 gets 3 4
    // 5. Neighbouring positions therefore share tracks, and an edit made in one position can show
    // in another.
    for (int32_t p = 0; p < 3; ++p)
        for (int32_t c = 0; c < 3; ++c) desk::doc().song.orderTable[song::orderIndex(c, p)].store(1 + (p + c) % 6);
    // Only even rows are written, so keys can meet both filled and untouched rows. Row 8, for
    // example, becomes note 8 with effect 8 and param 8 in track 1, and note (8 + 5) % 12 = 1 with
    // param 0x28 in track 2.
    for (int32_t r = 0; r < song::rowsPerTrack; r += 2) {
        song::writeTrackRow(desk::doc().song, 1, r, {r % 12, 3, 1, r % 16, r});
        song::writeTrackRow(desk::doc().song, 2, r, {(r + 5) % 12, 4, 2, 0xA, 0x20 + r});
    }
    for (int32_t slot = 1; slot <= 3; ++slot) {
        tables::Instrument values{};
        // slot * 17 is slot modulo 16, so byte b is (slot + 5 * b) & 15: slot 1 starts 1, 6, 11
        // and slot 2 starts 2, 7, 12. The three slots differ in every byte, so pasting one over
        // another is a real change, and every high hex digit is 0.
        for (int32_t b = 0; b < tables::instrumentByteCount; ++b) values[b] = (slot * 17 + b * 5) & 0x0F;
        song::writeInstrument(desk::doc(), slot, values);
    }
    desk::doc().shared.currentPosition.store(0);
    desk::doc().shared.currentRow.store(0);
    // The bases follow from the order table and position set above, and the edit buffer from the
    // bases. With an old buffer left in place, testsong::capture() would write its rows over the
    // new tracks.
    song::computeTrackBases(desk::doc());
    song::loadEditBuffer(desk::doc());
    // Cleared last, so that this song is the state undo comes back to and the step counts in the
    // tests start from zero.
    desk::current().history.clear();
}

// Runs scripts of keys through the real mode loops. A test queues keys and, between them,
// registers checks with afterQueued; nothing happens until it calls app::runModeLoop or
// app::runStartUp, which takes the keys one by one while the platform's beforeKey hook runs the
// checks that are due.
class UndoTest : public testenv::TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        files::fileNameMode = 0;  // file names come from the fake's dialog answers
        // The hook gets the index of the key about to be handled, so a check stored under n sees
        // the effect of keys 0 to n - 1. A check therefore needs a key queued after it, which is
        // one reason scripts end with Esc or a close request.
        platform.beforeKey = [this](int32_t index) {
            auto it = checks.find(index);
            if (it != checks.end()) it->second();
        };
        startAgain();
    }
    void TearDown() override {
        // Taken out before the rest is torn down: the hook reaches into `checks`, which is
        // destroyed before the base class's platform, and a test may have put in a hook that
        // refers to its own local variables, gone by now.
        platform.beforeKey = nullptr;
        TrackerTest::TearDown();
    }

    // Puts the fixture back to its starting state within one test: a new desk, no waiting keys,
    // dialog answers or checks, and the song of makeSong on the screen. Tests that go through many
    // cases call it for each, so a failed case does not leave its keys to the next.
    void startAgain() {
        player::stopPlayback(desk::player());
        useDesk();
        useDesk();
        platform.keys.clear();
        platform.dialogAnswers.clear();
        checks.clear();
        makeSong();
        mainscreen::redrawAll();
    }
    void queue(const std::vector<KeyPress>& keys) {
        for (const KeyPress& key : keys) platform.keys.push_back(key);
    }
    // `check` runs once every key queued so far has been handled.
    void afterQueued(std::function<void()> check) {
        // Keys are numbered on from those already read, not from the start of the script: with 7
        // read and 5 waiting, the check is stored under 12 and runs before key 12. Two checks
        // registered with no key queued between them share a number, and the second replaces the
        // first.
        checks[platform.keysRead + static_cast<int32_t>(platform.keys.size())] = std::move(check);
    }

    std::map<int32_t, std::function<void()>> checks;
    filetest::TempFolder folder{::testing::TempDir()};
};

// One kind of change, written as the editor to start in and the keys that make it from the song of
// makeSong. `prepare` is null when the keys read no file; otherwise it must leave that same song
// in the desk, because the test takes its reference copy afterwards.
struct ChangeCase {
    const char* name;
    desk::Mode mode;
    std::vector<KeyPress> keys;
    // Files the keys read, made before they run.
    std::function<void(const filetest::TempFolder&, fake::FakePlatform&)> prepare;
};

void offerModule(const filetest::TempFolder& folder, fake::FakePlatform& platform) {
    // A song of its own in the file: one position of tracks 7.., notes everywhere.
    const Content kept = testsong::capture();
    // The desk's own song serves as scratch space for building the file, which is why makeSong has
    // to run again before the keys do. Channel c plays track 7 + c, and only track 8, channel 1's,
    // is given rows.
    song::resetSong(desk::doc());
    for (int32_t c = 0; c < song::channelCount; ++c) desk::doc().song.orderTable[song::orderIndex(c, 0)].store(7 + c);
    for (int32_t r = 0; r < song::rowsPerTrack; ++r) song::writeTrackRow(desk::doc().song, 8, r, {r % 12, 5, 3, 1, r});
    song::writeInstrument(desk::doc(), 3, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    const std::string path = folder.file("other.pis");
    ASSERT_TRUE(files::saveModule(desk::doc().song, path).ok);
    makeSong();
    // Shows that building the file left no trace in the song. An ASSERT here leaves only this
    // helper, so after a failure no dialog answer is set and the calling test still goes on.
    ASSERT_EQ(testsong::difference(testsong::capture(), kept), "");
    platform.dialogAnswers = {path};
}

// The file holds eleven bytes. Some, such as 0x21 and 0xF2, cannot occur in makeSong's
// instruments, whose bytes stay below 16, so its contents differ from those of slots 1..3.
void offerInstrument(const filetest::TempFolder& folder, fake::FakePlatform& platform) {
    const std::string path = folder.file("bell.ins");
    filetest::writeBytes(path, {0x21, 0x31, 0x10, 0x05, 0xF2, 0xF3, 0x44, 0x45, 1, 2, 0x0C});
    platform.dialogAnswers = {path};
}

// Offers a file with several instruments. The F4 that opens it is not enough to change the song,
// so its case goes on with two Downs and Enter to take an entry.
void offerBank(const filetest::TempFolder& folder, fake::FakePlatform& platform) {
    const std::string path = folder.file("gm.sb");
    filetest::writeBytes(path, bankbytes::sbiBank());
    platform.dialogAnswers = {path};
}

// Each script counts on the cursor starting at position 0, row 0, channel 0 of makeSong's song.
// For "effect digits", seven Rights reach the effect digit, which is 0 in row 0, so C changes it;
// for "track pasted", two Ctrl+Rights lead from track 1 to track 3, which makeSong gives no rows.
// A new case must alter the song too, or the test rejects it.
const std::vector<ChangeCase>& changeCases() {
    static const std::vector<ChangeCase> cases{
        {"note typed", patternMode, {k('y')}, nullptr},
        {"MIDI note-on", patternMode, {k(keys::midiNoteOn(60))}, nullptr},
        {"cell cleared", patternMode, {k(keys::del)}, nullptr},
        {"instrument digit", patternMode, times(4, k(keys::right)) + std::vector<KeyPress>{k('1')}, nullptr},
        {"effect digits", patternMode, times(7, k(keys::right)) + std::vector<KeyPress>{k('c')}, nullptr},
        {"row inserted", patternMode, {k(keys::ins)}, nullptr},
        {"row deleted", patternMode, {k(keys::down), k(keys::down), k(keys::backspace)}, nullptr},
        {"track cut", patternMode, {k(keys::f6)}, nullptr},
        {"track pasted", patternMode, {k(keys::f7), k(keys::ctrlRight), k(keys::ctrlRight), k(keys::f8)}, nullptr},
        {"block cut", patternMode, {shifted(keys::down), shifted(keys::down), k(keys::shiftF6)}, nullptr},
        {"block pasted",
         patternMode,
         {shifted(keys::down), shifted(keys::down), k(keys::shiftF7), k(keys::ctrlRight), k(keys::shiftF8)},
         nullptr},
        {"effect column cut", patternMode, {k(keys::ctrlF6)}, nullptr},
        {"effect column pasted", patternMode, {k(keys::ctrlF7), k(keys::ctrlRight), k(keys::ctrlF8)}, nullptr},
        {"transposed down", patternMode, {k(keys::shiftF1)}, nullptr},
        {"transposed up", patternMode, {k(keys::shiftF2)}, nullptr},
        {"channel's track stepped", patternMode, {k('+')}, nullptr},
        {"instruments exchanged in the track",
         patternMode,
         {k(keys::shiftF5), k('+'), k(keys::enter), k('+'), k('+'), k('+'), k(keys::enter)},
         nullptr},
        {"instruments exchanged in all tracks",
         patternMode,
         {k(keys::ctrlF5), k('+'), k('+'), k(keys::enter), k('+'), k('+'), k('+'), k('+'), k(keys::enter)},
         nullptr},
        {"song zapped", patternMode, {k(keys::ctrlF2)}, nullptr},
        {"instruments zapped", patternMode, {k(keys::ctrlF3)}, nullptr},
        {"module loaded", patternMode, {k(keys::f4)}, offerModule},
        {"order digit", orderMode, {k(keys::right), k('5')}, nullptr},
        {"order entry stepped", orderMode, {k('-')}, nullptr},
        {"order line inserted", orderMode, {k(keys::ins)}, nullptr},
        {"order line deleted", orderMode, {k(keys::down), k(keys::del)}, nullptr},
        {"order line cut", orderMode, {k(keys::f6)}, nullptr},
        {"order line pasted", orderMode, {k(keys::f7), k(keys::down), k(keys::f8)}, nullptr},
        {"instrument digits", instrumentMode, {k('3'), k(keys::right), k('f')}, nullptr},
        {"instrument flag", instrumentMode, times(4, k(keys::down)) + std::vector<KeyPress>{k(keys::right)}, nullptr},
        {"instrument waveform", instrumentMode, times(7, k(keys::down)) + std::vector<KeyPress>{k(keys::left)}, nullptr},
        {"instrument pasted", instrumentMode, {k(keys::f7), k('>'), k(keys::f8)}, nullptr},
        {"instrument loaded", instrumentMode, {k(keys::f4)}, offerInstrument},
        {"instrument taken from a bank", instrumentMode, {k(keys::f4), k(keys::down), k(keys::down), k(keys::enter)},
         offerBank},
    };
    return cases;
}

// Takes the song at four moments: before the keys, after them, after one undo and after one redo.
// A single undo must bring back everything, so a change made of several keys, or one that touches
// several tables, has to be one step.
TEST_F(UndoTest, EveryKindOfChangeIsUndoneAndRedoneWhole) {
    for (const ChangeCase& c : changeCases()) {
        for (const KeyPress redo : {redoCtrlY, redoCtrlShiftZ}) {
            SCOPED_TRACE(std::string(c.name) + (redo.shift ? ", redone by Ctrl+Shift+Z" : ", redone by Ctrl+Y"));
            // Also drops the checks of the previous round, which refer to that round's `changed`,
            // `undone` and `redone`.
            startAgain();
            if (c.prepare) c.prepare(folder, platform);
            // Taken after prepare, which rebuilds the song.
            const Content before = testsong::capture();
            Content changed, undone, redone;
            queue(c.keys);
            afterQueued([&] { changed = testsong::capture(); });
            queue({undo});
            afterQueued([&] { undone = testsong::capture(); });
            queue({redo});
            afterQueued([&] { redone = testsong::capture(); });
            queue({leave});
            app::runModeLoop(c.mode);

            // Without this, keys that do nothing would pass the comparisons below, since there
            // would be nothing to undo. If a check never ran, its Content stays empty and a
            // comparison below fails with "track value sizes differ".
            ASSERT_NE(testsong::difference(changed, before), "") << "the keys changed nothing";
            EXPECT_EQ(testsong::difference(undone, before), "");
            EXPECT_EQ(testsong::difference(redone, changed), "");
            EXPECT_TRUE(platform.keys.empty());
        }
    }
}

TEST_F(UndoTest, UndoShowsTheChangeWhereItWasMadeAndRedoWhereItLeft) {
    // Setting the position does not by itself change the edit buffer, so position 1's tracks are
    // loaded before any key. The history is cleared so that the note is its first step.
    desk::doc().shared.currentPosition.store(1);
    loadPosition();
    desk::current().history.clear();
    // Channel 3, row 5 of position 1: a note; then away to position 0, row 20, channel 0.
    queue(times(3, k(keys::ctrlRight)) + times(5, k(keys::down)) + std::vector<KeyPress>{k('y')});
    // Typing moved the cursor on to row 6, so 14 Downs reach row 20 and three Ctrl+Lefts channel
    // 0. F1 opens the order editor, where Up goes to position 0; the undo thus has position, row,
    // channel and editor to cross.
    queue(times(14, k(keys::down)) + times(3, k(keys::ctrlLeft)) + std::vector<KeyPress>{k(keys::f1), k(keys::up)});
    afterQueued([] {
        ASSERT_EQ(desk::doc().shared.currentPosition.load(), 0);
        ASSERT_EQ(desk::doc().editor.cursorChannel, 0);
    });
    queue({undo, k(keys::f2)});  // undone in the order editor, seen in the pattern editor
    afterQueued([this] {
        EXPECT_EQ(desk::doc().shared.currentPosition.load(), 1);
        EXPECT_EQ(desk::doc().shared.currentRow.load(), 5);
        EXPECT_EQ(desk::doc().editor.cursorChannel, 3);
        EXPECT_EQ(textAt(0, 28, 2), "05");          // the current row line
        EXPECT_EQ(screen::attrAt(36, 28), 62);      // cursor in the fourth column
        EXPECT_EQ(textAt(36, 28, 3), "...");        // the note is gone
    });
    queue({redoCtrlY});
    afterQueued([this] {
        EXPECT_EQ(desk::doc().shared.currentRow.load(), 6);  // where typing the note left the cursor
        EXPECT_EQ(textAt(36, 27, 6), "C-2 01");
    });
    queue({k(keys::esc)});
    app::runModeLoop(patternMode);
    EXPECT_TRUE(platform.keys.empty());
}

// Follows a run of digits in one field through its life: it makes one step, moving to another
// field starts a new one, and a run that ends at the value it began with disappears from the
// history.
TEST_F(UndoTest, DigitsTypedIntoOneInstrumentFieldAreOneStep) {
    const tables::Instrument original = song::readInstrument(desk::doc(), 1);
    // On Level: "3", to the other digit, "F": Level becomes 3F; then Att / Dec gets "2".
    queue({k(keys::down), k('3'), k(keys::right), k('f'), k(keys::down), k('2')});
    // "3" and "F" went into the same field and share a step; "2" went into the next field and made
    // the second.
    afterQueued([] { EXPECT_EQ(desk::current().history.undoCount(), 2u); });
    queue({undo});
    afterQueued([&] {
        const tables::Instrument now = song::readInstrument(desk::doc(), 1);
        EXPECT_EQ(now[tables::modulatorAttackDecay], original[tables::modulatorAttackDecay]);
        EXPECT_EQ(now[tables::modulatorLevel], 0x3F);
    });
    queue({undo});
    afterQueued([&] { EXPECT_EQ(song::readInstrument(desk::doc(), 1), original); });
    // A digit typed back to what the field held leaves no step.
    queue({k(keys::up), k(keys::left), k('7'), k(keys::right), k('1')});
    // The two undos had brought the count to 0, and 7 and 1 are one run again. The high digit was
    // 0, so the 7 is certainly a change.
    afterQueued([&] { EXPECT_EQ(desk::current().history.undoCount(), 1u); });
    const auto hexKey = [](int32_t digit) { return digit < 10 ? '0' + digit : 'a' + digit - 10; };
    // Typing does not move between digits, so the low digit is restored first, where the cursor
    // stands, and the high one after Left. Only with the second does the whole byte match again,
    // and the step goes.
    queue({k(hexKey(original[tables::modulatorLevel] & 0x0F))});
    queue({k(keys::left), k(hexKey((original[tables::modulatorLevel] >> 4) & 0x0F))});
    afterQueued([&] {
        EXPECT_EQ(song::readInstrument(desk::doc(), 1), original);
        EXPECT_EQ(desk::current().history.undoCount(), 0u);
        EXPECT_FALSE(desk::current().history.isDirty());
    });
    queue({leave});
    app::runModeLoop(instrumentMode);
    EXPECT_TRUE(platform.keys.empty());
}

// Types more notes than the history holds, then presses undo once for each note. Undo must stop at
// the oldest kept step and leave the song there, with the surplus presses doing nothing.
TEST_F(UndoTest, KeepsTheNewest500Steps) {
    // Row 63 takes every note: alternating two notes, each key is a step.
    queue({k(keys::end)});
    constexpr int32_t typed = 620;
    constexpr int32_t oldestKept = typed - static_cast<int32_t>(history::maxSteps);
    Content beforeOldestKept;
    for (int32_t i = 0; i < typed; ++i) {
        // Registered before note i is queued, so it sees the song with exactly i notes typed. With
        // 500 steps kept out of 620, that is after notes 0 to 119, the state in which undo has to
        // end.
        if (i == oldestKept) afterQueued([&] { beforeOldestKept = testsong::capture(); });
        // A note other than the one there: each key is a step.
        queue({k(i % 2 == 0 ? 'y' : 's')});
    }
    afterQueued([&] { EXPECT_EQ(desk::current().history.undoCount(), history::maxSteps); });
    queue(times(typed, undo));
    afterQueued([&] {
        EXPECT_EQ(testsong::difference(testsong::capture(), beforeOldestKept), "");
        EXPECT_EQ(desk::current().history.redoCount(), history::maxSteps);
    });
    queue({k(keys::esc)});
    app::runModeLoop(patternMode);
}

// A song that uses every track, each value different from `seed`'s other song.
void fullSong(int32_t seed) {
    song::resetSong(desk::doc());
    desk::doc().song.songLength.store(23);
    // 23 positions of 9 channels give 207 entries, enough to name each of the 204 tracks; the last
    // three wrap round to tracks 0, 1 and 2.
    for (int32_t i = 0; i < 23 * song::channelCount; ++i)
        desk::doc().song.orderTable[song::orderIndex(i % song::channelCount, i / song::channelCount)].store(i % song::trackCount);
    // With seeds 0 and 1 all five fields of a row differ: the notes are one apart modulo 12,
    // octave, instrument and effect are 1 against 2, and the params are one apart modulo 256.
    // Loading one song over the other thus changes every row.
    for (int32_t t = 0; t < song::trackCount; ++t)
        for (int32_t r = 0; r < song::rowsPerTrack; ++r)
            song::writeTrackRow(desk::doc().song, t, r, {(t + r + seed) % 12, seed + 1, 1 + seed, seed + 1, (t + seed) & 255});
}

// Loads two full songs by turns until the history runs out of bytes, well before it runs out of
// steps, then undoes as far as it goes. The oldest steps must have been dropped whole, so that
// what remains still leads back to an exact song.
TEST_F(UndoTest, BulkStepsStayWithinTheByteBudget) {
    std::array<std::string, 2> paths;
    for (int32_t s = 0; s < 2; ++s) {
        fullSong(s);
        paths[s] = folder.file("full" + std::to_string(s) + ".pis");
        ASSERT_TRUE(files::saveModule(desk::doc().song, paths[s]).ok);
    }
    std::array<Content, 2> loaded;
    // The reference copies are taken from the loaded files rather than from fullSong, so they hold
    // what a load really gives. startAgain below then puts a new desk in place of the one used
    // here.
    for (int32_t s = 0; s < 2; ++s) {
        ASSERT_TRUE(files::loadModule(desk::doc().song, paths[s]).ok);
        player::startFromTop(desk::player());  // the edit buffer from the loaded tracks
        loaded[s] = testsong::capture();
    }
    startAgain();
    // Each load replaces nearly every track value: about 0.8 MB a step.
    constexpr int32_t loads = 60;
    // The files alternate because loading the same song twice running would change nothing. Each
    // F4 takes one dialog answer, so answers and keys are queued in equal number.
    for (int32_t i = 0; i < loads; ++i) {
        platform.dialogAnswers.push_back(paths[i % 2]);
        queue({k(keys::f4)});
    }
    size_t kept = 0;
    afterQueued([&] {
        kept = desk::current().history.undoCount();
        EXPECT_LE(desk::current().history.bytesUsed(), history::byteBudget);
        // The upper bound alone would also hold for a history that threw away nearly everything.
        // This one asks that at least fifteen sixteenths of the budget stay in use, so old steps
        // go only as far as room is needed.
        EXPECT_GT(desk::current().history.bytesUsed(), history::byteBudget - history::byteBudget / 16);
        EXPECT_LT(kept, static_cast<size_t>(loads));
    });
    queue(times(loads, undo));
    afterQueued([&] {
        // Back to the song before the oldest step kept: the one loaded just before it.
        const size_t before = loads - kept - 1;
        // Load i leaves the song of paths[i % 2]. If 20 steps were kept, they are loads 40 to 59,
        // and undoing them leaves the result of load 39, which is loaded[1].
        EXPECT_EQ(testsong::difference(testsong::capture(), loaded[before % 2]), "");
    });
    queue({k(keys::esc)});
    app::runModeLoop(patternMode);
}

// Position changes at every tick, for ever: each row breaks to the next
// position (the last wraps to the first).
void makeRacingSong() {
    constexpr int32_t positions = 20;
    for (int32_t t = 0; t < song::trackCount; ++t) song::clearTrack(desk::doc().song, t);
    desk::doc().song.songLength.store(positions);
    for (int32_t p = 0; p < positions; ++p) {
        // 20 positions of 9 channels use tracks 1 to 180 once each: position 0 has 1..9, position
        // 1 has 10..18 and position 19 has 172..180. As no track is shared, a row written back to
        // the wrong position shows up as a difference.
        for (int32_t c = 0; c < song::channelCount; ++c)
            desk::doc().song.orderTable[song::orderIndex(c, p)].store(1 + (p * song::channelCount + c) % 180);
        // Every row: the editor moves the row on after each note.
        for (int32_t r = 0; r < song::rowsPerTrack; ++r) {
            // The break sits in the track of channel 8, the last one (track 9 for position 0, 18
            // for position 1), away from channel 0, where the notes are typed. trackIndex gives
            // the row's first field, to which the effect's offset is added.
            const int32_t breakRow = song::trackIndex(1 + (p * song::channelCount + 8) % 180, r, 0);
            song::setTrackValue(desk::doc().song, breakRow + song::fieldEffect, 0xD);
        }
    }
    desk::doc().shared.currentPosition.store(0);
    desk::doc().shared.currentRow.store(0);
    // At speed 1 every tick starts a row, and each row breaks to the next position, so the player
    // reloads the edit buffer as often as it can.
    desk::doc().shared.speed.store(1);
    song::computeTrackBases(desk::doc());
    song::loadEditBuffer(desk::doc());
    desk::current().history.clear();
}

// The player changes position on its own thread while keys edit, undo and redo, so an edit still
// in the edit buffer could be lost or land in the wrong track. The song is compared after three
// stretches of playing: typed, all undone, all redone.
TEST_F(UndoTest, UndoAndRedoWhilePlayingLoseNoEdit) {
    makeRacingSong();
    const Content silent = testsong::capture();
    std::set<int32_t> positionsSeen;
    // Takes the place of the fixture's hook, so checks registered with afterQueued would not run
    // in this test; the comparisons stand between the mode loops instead.
    platform.beforeKey = [&](int32_t) {
        positionsSeen.insert(desk::doc().shared.currentPosition.load());
        std::this_thread::sleep_for(std::chrono::microseconds(700));  // lets the player move on
    };
    // Notes typed into whatever row and position plays, with undos and redos between.
    queue({k(keys::space)});
    const std::string notes = "ysxdcvgbhnjm";
    for (int32_t i = 0; i < 240; ++i) {
        queue({k(notes[i % notes.size()])});
        // Each round types its note first, so a redo directly follows an undo only where both
        // conditions hold, at i = 38, 115 and 192. In the other rounds a redo comes after a newly
        // typed note.
        if (i % 7 == 3) queue({undo});
        if (i % 11 == 5) queue({redoCtrlY});
    }
    queue({k(keys::esc)});
    app::runModeLoop(patternMode);
    // Esc leaves the mode loop but not the song: it has to be still playing for the next stretch
    // to test anything.
    ASSERT_EQ(desk::doc().shared.isPlaying.load(), 1);
    const Content typed = testsong::capture();
    ASSERT_NE(testsong::difference(typed, silent), "");

    // Every step undone while the song goes on: the song is as it started.
    const size_t steps = desk::current().history.undoCount();
    // The count comes from the history, not from the script, since undos took some steps away. At
    // most 240 notes were typed, fewer than the 500 steps kept, so none has been dropped and
    // undoing them all must reach the starting song.
    queue(times(static_cast<int32_t>(steps), undo));
    queue({k(keys::esc)});
    app::runModeLoop(patternMode);
    ASSERT_EQ(desk::doc().shared.isPlaying.load(), 1);
    EXPECT_EQ(testsong::difference(testsong::capture(), silent), "");

    queue(times(static_cast<int32_t>(steps), redoCtrlShiftZ));
    queue({k(keys::esc)});
    app::runModeLoop(patternMode);
    ASSERT_EQ(desk::doc().shared.isPlaying.load(), 1);
    EXPECT_EQ(testsong::difference(testsong::capture(), typed), "");
    player::stopPlayback(desk::player());
    // The first script alone has 298 keys, each held up for at least 0.7 ms, so it lasts over 200
    // ms. At 50 position changes a second that is about ten, which leaves room above the five
    // asked for.
    EXPECT_GE(positionsSeen.size(), 5u) << "the song hardly moved: the test proves little";
}

// The star stands for a difference from the saved file, not for the presence of steps. After the
// save, undoing the "s" returns to the saved state and clears the star; one more undo goes back
// past the save, and the star returns.
TEST_F(UndoTest, TitleMarksUnsavedChangesUntilASaveOrAnUndoBackToIt) {
    const std::string path = folder.file("tune.pis");
    platform.dialogAnswers = {path};
    queue({k('y')});
    afterQueued([&] { EXPECT_EQ(platform.title, "*untitled - tracker"); });
    queue({k(keys::f5)});
    afterQueued([&] { EXPECT_EQ(platform.title, "tune.pis - tracker"); });
    queue({k('s')});
    afterQueued([&] { EXPECT_EQ(platform.title, "*tune.pis - tracker"); });
    queue({undo});
    afterQueued([&] { EXPECT_EQ(platform.title, "tune.pis - tracker"); });
    queue({undo});
    afterQueued([&] { EXPECT_EQ(platform.title, "*tune.pis - tracker"); });
    queue({k(keys::esc)});
    app::runStartUp(0);
    EXPECT_TRUE(platform.keys.empty());
}

// The song's file is part of what a load changed: undoing the load of b.pis
// gives a.pis's song back under a.pis's name, and redo b.pis's again.
TEST_F(UndoTest, UndoAndRedoOfALoadTakeTheSongsNameAlong) {
    const std::string a = folder.file("a.pis");
    const std::string b = folder.file("b.pis");
    // The files are encoded and written directly rather than saved with F5, so the session has not
    // yet met their names when the first load comes. The single note, 1 in a.pis and 2 in b.pis,
    // tells the songs apart.
    for (const auto& [path, note] : {std::pair{a, 1}, std::pair{b, 2}}) {
        song::resetSong(desk::doc());
        song::writeTrackRow(desk::doc().song, 0, 0, {note, 3, 1, 0, 0});
        filetest::Bytes bytes;
        ASSERT_TRUE(files::encodeModule(desk::doc().song, bytes).ok);
        filetest::writeBytes(path, bytes);
    }
    song::resetSong(desk::doc());
    platform.dialogAnswers = {a, b};
    queue({k(keys::f4), k(keys::f4)});
    afterQueued([&] { EXPECT_EQ(platform.title, "b.pis - tracker"); });
    queue({undo});
    afterQueued([&] {
        EXPECT_EQ(song::editRow(desk::doc(), 0, 0).note, 1);
        // Starred because the undo moved away from the load of b.pis, the last state that matched
        // its file. Redoing the load returns to that state, and the star goes.
        EXPECT_EQ(platform.title, "*a.pis - tracker");
        EXPECT_EQ(session::songFile(), a);
    });
    queue({redoCtrlShiftZ});
    afterQueued([&] { EXPECT_EQ(platform.title, "b.pis - tracker"); });
    queue({k(keys::esc)});
    app::runStartUp(0);
    EXPECT_TRUE(platform.keys.empty());
}

// The 'y' behind the close request must still be waiting afterwards: one key left shows that the
// loop stopped at the request instead of reading on. It is then removed, or it would be the first
// key of the next editor's round.
TEST_F(UndoTest, CloseRequestLeavesFromEveryEditor) {
    for (const desk::Mode mode : {patternMode, orderMode, instrumentMode}) {
        SCOPED_TRACE("mode " + std::to_string(static_cast<int32_t>(mode)));
        queue({leave, k('y')});
        app::runModeLoop(mode);
        EXPECT_EQ(platform.keys.size(), 1u) << "the close request did not end the mode loop";
        platform.keys.clear();
    }
}

}  // namespace
