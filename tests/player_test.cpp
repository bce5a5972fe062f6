/*
 * Tests the player first tick by tick on the test's own thread, then with its real thread. The
 * tick tests put rows into the edit buffer, call the tick and compare register writes, channel
 * state and the shared position, row, flags and clock. The expected writes are built by small
 * helpers that follow the chip's register layout and are joined in the order the player must send
 * them. The thread tests start and stop playback through the player or the editor's space key and
 * wait on shared atomics with a time limit, because the row moves on while they look.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "editors/pattern/pattern_editor.h"
#include "editors/desk/desk.h"
#include "screen/cell_screen.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "app/startup.h"
#include "shell/tables.h"
#include "sound/effects.h"
#include "sound/player.h"
#include "sound/play_state.h"
#include "sound/voice.h"
#include "tests/support/test_env.h"

namespace {

using fakechip::Write;
using Writes = std::vector<Write>;

using Row = song::TrackRow;

// Channel c plays track 1 + 9p + c at position p, so no two channels share one.
int32_t trackOf(int32_t channel, int32_t position) { return 1 + 9 * position + channel; }

// Writes into the track itself. The player plays from the edit buffer, so such a row is heard only
// after the buffer has been loaded from that track; rows for the position now playing go through
// put.
void setRow(int32_t track, int32_t row, const Row& r) { song::writeTrackRow(desk::doc().song, track, row, r); }

// Reads the track behind the buffer, which tells whether an edit has been stored yet.
int32_t trackValue(int32_t track, int32_t row, int32_t field) {
    return song::getTrackValue(desk::doc().song, song::trackIndex(track, row, field));
}

// Positions 0..21 get tracks of their own, also those beyond the song's end.
void useSong(int32_t length) {
    desk::doc().song.songLength.store(length);
    for (int32_t p = 0; p < 22; ++p)
        for (int32_t c = 0; c < 9; ++c) desk::doc().song.orderTable[song::orderIndex(c, p)].store(trackOf(c, p));
    // The bases must match the new order table before the buffer is loaded through the tracks they
    // point to. Loading replaces the buffer's content, so a test calls useSong before it puts its
    // rows.
    song::computeTrackBases(desk::doc());
    song::loadEditBuffer(desk::doc());
}

// Changes the edit buffer alone; the track keeps its old row until the buffer is stored.
void put(int32_t channel, int32_t row, const Row& r) { testenv::setBufferRow(channel, row, r); }

// Test instruments: total levels 16/32 (slot 1) and 8/4 (slot 2).
const tables::Instrument instrument1{0x01, 0x02, 16, 32, 0xF1, 0xF2, 0x31, 0x32, 0, 1, 0x06};
// Differs from instrument 1 in all eleven bytes, so programming the wrong one cannot pass
// unnoticed.
const tables::Instrument instrument2{0x21, 0x22, 8, 4, 0xA1, 0xA2, 0x41, 0x42, 2, 3, 0x0E};

// The first ten registers belong to the two operators and are addressed by the operator offset,
// the last one by the channel number. For channel 4 the offset is 9, so the writes start at 0x29
// and 0x2C and end at 0xC4.
Writes programWrites(int32_t c, const tables::Instrument& in) {
    const int32_t op = tables::operatorOffset[c];
    const int32_t regs[] = {0x20, 0x23, 0x40, 0x43, 0x60, 0x63, 0x80, 0x83, 0xE0, 0xE3};
    Writes w;
    for (int32_t i = 0; i < 10; ++i) w.push_back({regs[i] + op, in[i]});
    w.push_back({0xC0 + c, in[10]});
    return w;
}
// A volume change touches just the two level registers, computed from the instrument's own levels
// in bytes 2 and 3. The cases below pass a base of 62 for a C effect and 64 otherwise.
Writes volumeWrites(int32_t c, const tables::Instrument& in, int32_t volume, int32_t base) {
    const int32_t op = tables::operatorOffset[c];
    return {{0x40 + op, sound::levelFromVolume(in[2], volume, base)},
            {0x43 + op, sound::levelFromVolume(in[3], volume, base)}};
}
// The low eight bits of the pitch go first, then octave, key-on bit 32 and the top pitch bits in
// one byte. For pitch number 343 in octave 3 that is 87, then 12 + 32 + 1 = 45.
Writes noteWrites(int32_t c, int32_t fnum, int32_t octave) {
    return {{0xA0 + c, fnum & 255}, {0xB0 + c, (octave * 4) | 32 | (fnum / 256)}};
}
// Writing 0 also wipes the octave and top pitch bits, which the note-on that follows sets again.
Writes keyOffWrites(int32_t c) { return {{0xB0 + c, 0}}; }
// The left side is taken by value, so a sum appends to a copy. The order of the terms is the order
// of the writes.
Writes operator+(Writes a, const Writes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PlayerTickTest : public testenv::TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        song::writeInstrument(desk::doc(), 1, instrument1);
        song::writeInstrument(desk::doc(), 2, instrument2);
        // With a single position the song wraps onto itself, so a test can run past row 63 without
        // changing tracks.
        useSong(1);
    }
    // The next tick is a row tick, whatever the speed.
    void rowTick() {
        // One below the speed, so the count reaches it on the next tick: at speed 6 it is set to
        // 5.
        desk::player().state.tickCounter = desk::doc().shared.speed.load() - 1;
        player::playerTick(desk::player());
    }
    // Notes the row as it stands before each tick. At speed 3 this gives 0, 0, 0, 1, because the
    // third tick plays row 0 and moves on.
    std::vector<int32_t> rowsPlayed(int32_t ticks) {
        std::vector<int32_t> rows;
        for (int32_t i = 0; i < ticks; ++i) {
            rows.push_back(desk::doc().shared.currentRow.load());
            player::playerTick(desk::player());
        }
        return rows;
    }
};

// --- Note and instrument step: the five row shapes ---------------------------

TEST_F(PlayerTickTest, RowShapesWriteTheirRegistersInOrder) {
    // A channel whose operator offset differs from its number, so that mixing up the two shows in
    // the register numbers.
    constexpr int32_t c = 4;  // modulator offset 9
    const int32_t fnumD = tables::fnumTable[2];
    struct Case {
        const char* name;
        int32_t channelInstrument, channelVolume;
        Row row;
        Writes expected;
        int32_t volumeAfter, instrumentAfter;
    };
    // A note with an instrument starts with a key-off and returns the volume to 63; a note alone
    // keeps both the volume and the sounding key. The instrument is programmed when the channel
    // holds another one or none. Levels are written for a volume below full or a C effect, but not
    // on a channel without an instrument, which has no levels to scale. Portamento sends neither
    // key-off nor note-on, since the pitch is to glide there on later ticks.
    const Case cases[] = {
        {"note+instrument, new instrument", -1, 63, {2, 3, 1, 0, 0},
         keyOffWrites(c) + programWrites(c, instrument1) + noteWrites(c, fnumD, 3), 63, 1},
        {"note+instrument, same instrument at full volume", 1, 63, {2, 3, 1, 0, 0},
         keyOffWrites(c) + noteWrites(c, fnumD, 3), 63, 1},
        {"note+instrument, same instrument after a volume change", 1, 20, {2, 3, 1, 0, 0},
         keyOffWrites(c) + volumeWrites(c, instrument1, 64, 64) + noteWrites(c, fnumD, 3), 63, 1},
        {"note+instrument, new instrument after a volume change", 2, 20, {2, 3, 1, 0, 0},
         keyOffWrites(c) + programWrites(c, instrument1) + noteWrites(c, fnumD, 3), 63, 1},
        {"note+instrument with C", 2, 63, {2, 3, 1, 0xC, 40},
         keyOffWrites(c) + programWrites(c, instrument1) + volumeWrites(c, instrument1, 40, 62) +
             noteWrites(c, fnumD, 3),
         40, 1},
        {"note+instrument with C, same instrument", 1, 63, {2, 3, 1, 0xC, 40},
         keyOffWrites(c) + volumeWrites(c, instrument1, 40, 62) + noteWrites(c, fnumD, 3), 40, 1},
        {"instrument only, new instrument keeps the volume", 2, 20, {12, 0, 1, 0, 0},
         programWrites(c, instrument1) + volumeWrites(c, instrument1, 20, 64), 20, 1},
        {"instrument only, new instrument at full volume", 2, 63, {12, 0, 1, 0, 0},
         programWrites(c, instrument1), 63, 1},
        {"instrument only with C, new instrument", -1, 63, {12, 0, 1, 0xC, 10},
         programWrites(c, instrument1) + volumeWrites(c, instrument1, 10, 62), 10, 1},
        {"instrument only, same instrument", 1, 20, {12, 0, 1, 0, 0}, {}, 20, 1},
        {"instrument only with C, same instrument", 1, 63, {12, 0, 1, 0xC, 10},
         volumeWrites(c, instrument1, 10, 62), 10, 1},
        {"note only moves the pitch without a key-off", 1, 63, {2, 5, 0, 0, 0},
         noteWrites(c, fnumD, 5), 63, 1},
        {"note only after a volume change", 1, 30, {2, 5, 0, 0, 0},
         volumeWrites(c, instrument1, 30, 64) + noteWrites(c, fnumD, 5), 30, 1},
        {"note only with C", 2, 63, {2, 5, 0, 0xC, 50},
         volumeWrites(c, instrument2, 50, 62) + noteWrites(c, fnumD, 5), 50, 2},
        {"note only on an unprogrammed channel", -1, 30, {2, 5, 0, 0xC, 50}, noteWrites(c, fnumD, 5), 30, -1},
        {"C alone", 2, 63, {12, 0, 0, 0xC, 0}, volumeWrites(c, instrument2, 0, 62), 0, 2},
        {"C alone on an unprogrammed channel", -1, 63, {12, 0, 0, 0xC, 0}, {}, 63, -1},
        {"portamento with instrument: no key-off, no note-on", 2, 20, {2, 3, 1, 3, 8},
         programWrites(c, instrument1) + volumeWrites(c, instrument1, 64, 64), 63, 1},
        {"portamento with the same instrument at full volume", 1, 63, {2, 3, 1, 3, 8}, {}, 63, 1},
        {"portamento without instrument", 1, 20, {2, 3, 0, 3, 8}, {}, 20, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        player::resetPlayer(desk::player());
        // Cases with -1 need a channel that holds no instrument, whatever the case before them
        // programmed.
        sound::forgetInstruments(desk::player().voices);
        if (k.channelInstrument >= 0) sound::programSlot(desk::player().voices, c, k.channelInstrument);
        desk::player().state.channels[c].channelVolume = k.channelVolume;
        put(c, 0, k.row);
        desk::doc().shared.currentRow.store(0);
        desk::doc().shared.speed.store(1);
        // Programming the slot above writes to the chip too, so the log is emptied after it and
        // before the tick.
        fakechip::clear();
        player::playerTick(desk::player());
        EXPECT_EQ(fakechip::writes(), k.expected);
        EXPECT_EQ(desk::player().state.channels[c].channelVolume, k.volumeAfter);
        EXPECT_EQ(sound::heldInstrument(desk::player().voices, c), k.instrumentAfter);
        // Effect and parameter are kept for the next row, which has to know whether an arpeggio
        // came before it.
        EXPECT_EQ(desk::player().state.channels[c].lastEffect, k.row.effect);
        EXPECT_EQ(desk::player().state.channels[c].lastParam, k.row.param);
    }
}

TEST_F(PlayerTickTest, NoteRowsRememberThePitchAndRecomputeAnArpeggio) {
    desk::doc().shared.speed.store(1);
    put(0, 0, {4, 3, 1, 0, 0x37});  // E-3 with arpeggio 37
    put(0, 1, {7, 2, 0, 0, 0x37});  // G-2, same parameter: a new note still recomputes
    player::playerTick(desk::player());
    EXPECT_EQ(desk::player().state.channels[0].channelNote, 4);
    EXPECT_EQ(desk::player().state.channels[0].channelOctave, 3);
    EXPECT_EQ(desk::player().state.channels[0].channelFnum, tables::fnumTable[4]);
    EXPECT_EQ(desk::player().state.channels[0].arpeggioFnum[1], tables::fnumTable[7]);   // E + 3 = G
    EXPECT_EQ(desk::player().state.channels[0].arpeggioFnum[2], tables::fnumTable[11]);  // E + 7 = B
    EXPECT_EQ(desk::player().state.channels[0].arpeggioOctave[2], 3);
    player::playerTick(desk::player());
    EXPECT_EQ(desk::player().state.channels[0].channelNote, 7);
    EXPECT_EQ(desk::player().state.channels[0].channelOctave, 2);
    EXPECT_EQ(desk::player().state.channels[0].arpeggioFnum[1], tables::fnumTable[10]);  // G + 3 = A#
    EXPECT_EQ(desk::player().state.channels[0].arpeggioFnum[2], tables::fnumTable[2]);   // G + 7 = D of octave 3
    // 7 + 7 = 14 runs past the twelve notes of the table, so the index wraps to 2 and the octave
    // goes up by one, from 2 to 3.
    EXPECT_EQ(desk::player().state.channels[0].arpeggioOctave[2], 3);
}

TEST_F(PlayerTickTest, RowAfterAnArpeggioRestoresTheBasePitch) {
    desk::doc().shared.speed.store(1);
    put(3, 0, {0, 4, 1, 0, 0x37});
    put(3, 1, {});                      // empty row: restore
    put(3, 2, {12, 0, 0, 0x5, 0});      // previous row had no arpeggio: nothing
    player::playerTick(desk::player());
    // Drops the writes of the arpeggio row, leaving those of the restore to be compared.
    fakechip::clear();
    player::playerTick(desk::player());
    // The base note is written again without a key-off, so the pitch returns without a new attack.
    EXPECT_EQ(fakechip::writes(), noteWrites(3, tables::fnumTable[0], 4));
    fakechip::clear();
    player::playerTick(desk::player());
    EXPECT_TRUE(fakechip::writes().empty());
}

// --- Tick counting -----------------------------------------------------------

TEST_F(PlayerTickTest, RowTickComesEverySpeedTicks) {
    desk::doc().shared.speed.store(1);
    EXPECT_EQ(rowsPlayed(4), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(desk::player().state.arpeggioStep, 0) << "with speed 1 no effect tick runs";

    desk::doc().shared.currentRow.store(0);
    desk::doc().shared.speed.store(3);
    desk::player().state.tickCounter = 0;
    EXPECT_EQ(rowsPlayed(7), (std::vector<int32_t>{0, 0, 0, 1, 1, 1, 2}));
    // Of the seven ticks the third and sixth are row ticks. The other five advance the step, which
    // runs through 0, 1, 2: 5 % 3 = 2.
    EXPECT_EQ(desk::player().state.arpeggioStep, 5 % 3);  // five effect ticks so far
}

// Each row raises the pattern view's flag, and the editors are woken only as
// a flag goes up: one still up has its wake on the way, or belongs to a view
// hidden for now (the chip view hides the rows), which rows then cost nothing.
TEST_F(PlayerTickTest, RowsWakeTheEditorsOnlyAsTheirFlagGoesUp) {
    // With the views hidden a row raises no flag, and there would be nothing to count.
    desk::player().shared.viewsVisible.store(1);
    desk::player().shared.redrawPatternFlag.store(0);
    // Wakes are counted from here, so those from set-up do not matter.
    const int32_t before = platform.wakes.load();
    rowTick();
    EXPECT_EQ(desk::player().shared.redrawPatternFlag.load(), 1);
    EXPECT_EQ(platform.wakes.load() - before, 1);
    rowTick();
    rowTick();
    EXPECT_EQ(platform.wakes.load() - before, 1) << "the flag stayed up";
    desk::player().shared.redrawPatternFlag.store(0);  // the view was drawn
    rowTick();
    EXPECT_EQ(platform.wakes.load() - before, 2);
}

TEST_F(PlayerTickTest, SpeedCommandTakesEffectFromTheNextRow) {
    desk::doc().shared.speed.store(6);
    put(8, 0, {12, 0, 0, 0xF, 2});
    rowTick();
    EXPECT_EQ(desk::doc().shared.speed.load(), 2);
    EXPECT_EQ(desk::player().state.tickCounter, 0);
    // The counter restarted at 0 with the speed already 2, so row 1 lasts two ticks and not the
    // six of the old speed.
    EXPECT_EQ(rowsPlayed(4), (std::vector<int32_t>{1, 1, 2, 2}));
}

TEST_F(PlayerTickTest, CountAboveSpeedAfterAModuleLoadGivesARowTickAtOnce) {
    desk::player().state.tickCounter = 11;  // left by a song at speed 12
    desk::doc().shared.speed.store(6);
    // The tick brings the count to 12, well past 6. Testing for equality would miss the row here,
    // so a count at or above the speed has to do.
    player::playerTick(desk::player());
    EXPECT_EQ(desk::doc().shared.currentRow.load(), 1);
    EXPECT_EQ(desk::player().state.tickCounter, 0);
}

// --- Position advance --------------------------------------------------------

TEST_F(PlayerTickTest, JumpsBreaksAndWrapsChooseTheNextPositionAndRow) {
    struct Effect {
        int32_t channel, effect, param;
    };
    struct Case {
        const char* name;
        int32_t length, position, row;
        std::vector<Effect> effects;
        int32_t nextPosition, nextRow;
    };
    // A break's parameter is a plain number, so 0x10 means row 16 and 0x40 = 64 is out of range
    // and gives row 0. A jump is not held to the song's length: position 5 of a two-position song
    // plays its row, and the length is tested when the song moves on from there, which leads to 0.
    const Case cases[] = {
        {"plain row", 3, 0, 5, {}, 0, 6},
        {"last row goes to the next position", 3, 1, 63, {}, 2, 0},
        {"last row of the last position wraps", 3, 2, 63, {}, 0, 0},
        {"jump", 3, 0, 5, {{2, 0xB, 2}}, 2, 0},
        {"break", 3, 0, 5, {{2, 0xD, 0x10}}, 1, 16},
        {"break on the last position wraps", 3, 2, 5, {{2, 0xD, 3}}, 0, 3},
        {"jump and break combine", 3, 0, 5, {{0, 0xB, 2}, {3, 0xD, 5}}, 2, 5},
        {"highest channel's jump wins", 3, 0, 5, {{1, 0xB, 1}, {5, 0xB, 2}}, 2, 0},
        {"highest channel's break wins", 3, 0, 5, {{1, 0xD, 9}, {6, 0xD, 4}}, 1, 4},
        {"break row beyond 63 starts the next position", 3, 0, 5, {{2, 0xD, 0x40}}, 1, 0},
        {"break row 255", 3, 0, 5, {{2, 0xD, 0xFF}}, 1, 0},
        {"jump beyond the song plays that position", 2, 0, 5, {{2, 0xB, 5}}, 5, 0},
        {"position beyond the song wraps at its end", 2, 5, 63, {}, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        player::resetPlayer(desk::player());
        // The previous case's effects may have been stored into its tracks by the position change,
        // and would act again here.
        for (int32_t t = 0; t < song::trackCount; ++t) song::clearTrack(desk::doc().song, t);
        // Set before useSong, which computes the bases and loads the buffer for the current
        // position.
        desk::doc().shared.currentPosition.store(k.position);
        useSong(k.length);
        desk::doc().shared.currentRow.store(k.row);
        for (const auto& e : k.effects) put(e.channel, k.row, {12, 0, 0, e.effect, e.param});
        rowTick();
        EXPECT_EQ(desk::doc().shared.currentPosition.load(), k.nextPosition);
        EXPECT_EQ(desk::doc().shared.currentRow.load(), k.nextRow);
        // -1 means nothing is pending. A value left behind would make a later row jump again.
        EXPECT_EQ(desk::player().state.jumpPosition, -1);
        EXPECT_EQ(desk::player().state.breakRow, -1);
        for (int32_t ch = 0; ch < 9; ++ch)
            EXPECT_EQ(desk::doc().currentTrackBase[ch].load(), trackOf(ch, k.nextPosition) * song::trackSize);
    }
}

TEST_F(PlayerTickTest, PositionChangeStoresTheBufferAndLoadsTheNextTracks) {
    useSong(2);
    desk::player().shared.viewsVisible.store(1);
    desk::doc().shared.speed.store(1);
    // At speed 1 the next tick plays the last row and then changes the position.
    desk::doc().shared.currentRow.store(63);
    put(6, 10, {5, 4, 2, 0, 0});          // an edit made while playing position 0
    setRow(trackOf(6, 1), 10, {9, 1, 0, 0, 0});
    player::playerTick(desk::player());
    EXPECT_EQ(desk::doc().shared.currentPosition.load(), 1);
    // The edit went into the old position's track before the buffer was overwritten; loading first
    // would have lost it.
    EXPECT_EQ(trackValue(trackOf(6, 0), 10, song::fieldNote), 5);
    EXPECT_EQ(trackValue(trackOf(6, 0), 10, song::fieldInstrument), 2);
    // The same cell of the buffer now shows the row written into the next position's track.
    EXPECT_EQ(song::editCell(desk::doc(), 6, 10, song::fieldNote), 9);
    EXPECT_EQ(desk::player().shared.redrawOrderFlag.load(), 1);
    EXPECT_EQ(desk::player().shared.redrawPatternFlag.load(), 1);

    // ...and the edit is there again when the song comes back.
    desk::doc().shared.currentRow.store(63);
    player::playerTick(desk::player());
    EXPECT_EQ(desk::doc().shared.currentPosition.load(), 0);
    EXPECT_EQ(song::editCell(desk::doc(), 6, 10, song::fieldNote), 5);
}

TEST_F(PlayerTickTest, OnePositionSongWrapsWithoutReloadOrOrderRedraw) {
    desk::player().shared.viewsVisible.store(1);
    desk::doc().shared.speed.store(1);
    desk::doc().shared.currentRow.store(63);
    // The buffer holds note 7 while the track still has 12, no note. A reload would bring 12 into
    // the buffer and a store would bring 7 into the track, so the two checks below tell them
    // apart.
    put(0, 3, {7, 1, 0, 0, 0});  // in the buffer only
    player::playerTick(desk::player());
    EXPECT_EQ(desk::doc().shared.currentPosition.load(), 0);
    EXPECT_EQ(desk::doc().shared.currentRow.load(), 0);
    EXPECT_EQ(song::editCell(desk::doc(), 0, 3, song::fieldNote), 7) << "buffer was reloaded";
    EXPECT_EQ(trackValue(trackOf(0, 0), 3, song::fieldNote), 12) << "buffer was stored";
    EXPECT_EQ(desk::player().shared.redrawOrderFlag.load(), 0);
    EXPECT_EQ(desk::player().shared.redrawPatternFlag.load(), 1);
}

TEST_F(PlayerTickTest, RedrawFlagsOnlyWhileViewsAreVisible) {
    useSong(2);
    desk::doc().shared.speed.store(1);
    desk::doc().shared.currentRow.store(63);
    // Hidden views must not hold up the song: the position still advances, while both redraw flags
    // stay down.
    desk::player().shared.viewsVisible.store(0);
    player::playerTick(desk::player());
    EXPECT_EQ(desk::doc().shared.currentPosition.load(), 1);
    EXPECT_EQ(desk::player().shared.redrawOrderFlag.load(), 0);
    EXPECT_EQ(desk::player().shared.redrawPatternFlag.load(), 0);
}

TEST_F(PlayerTickTest, PatternLoopPlaysItsBlockFourTimesThenGoesOn) {
    desk::doc().shared.speed.store(1);
    desk::doc().shared.currentRow.store(3);
    // Parameter 0x60 marks row 4 as the start and 0x63 on row 7 asks for three repeats, so rows 4
    // to 7 are played 1 + 3 = 4 times. Start and end lie on different channels because the loop
    // belongs to the whole pattern.
    put(5, 4, {12, 0, 0, 0xE, 0x60});
    put(2, 7, {12, 0, 0, 0xE, 0x63});
    std::vector<int32_t> expected{3};
    for (int32_t pass = 0; pass < 4; ++pass)
        for (int32_t r = 4; r <= 7; ++r) expected.push_back(r);
    expected.push_back(8);
    expected.push_back(9);
    EXPECT_EQ(rowsPlayed(static_cast<int32_t>(expected.size())), expected);
    // The loop must be closed after its last pass, or row 7 would not have let the song go on to
    // row 8.
    EXPECT_EQ(desk::player().state.loopActive, 0);
}

TEST_F(PlayerTickTest, LoopWithoutStartGoesBackToRowZero) {
    desk::doc().shared.speed.store(1);
    desk::doc().shared.currentRow.store(2);
    // One repeat with no start marked: row 0 serves as the start, and when row 2 comes round again
    // the song goes on to 3.
    put(0, 2, {12, 0, 0, 0xE, 0x61});
    EXPECT_EQ(rowsPlayed(6), (std::vector<int32_t>{2, 0, 1, 2, 3, 4}));
}

// --- Play clock and the end of the song --------------------------------------

TEST_F(PlayerTickTest, PlayClockReachesOneMinuteAfter3000Ticks) {
    desk::doc().shared.speed.store(1);
    // Fifty ticks make a second, so after 49 the flag must still be down and the seconds
    // unchanged.
    for (int32_t i = 0; i < 49; ++i) player::playerTick(desk::player());
    EXPECT_EQ(desk::player().shared.redrawClockFlag.load(), 0);
    EXPECT_EQ(desk::player().shared.playTicks.load(), 49);
    player::playerTick(desk::player());
    EXPECT_EQ(desk::player().shared.redrawClockFlag.load(), 1) << "raised once a second, views visible or not";
    EXPECT_EQ(desk::player().shared.playSeconds.load(), 1);
    EXPECT_EQ(desk::player().shared.playTicks.load(), 0);
    // Fifty ticks have run already; the other 2950 complete the 3000 of one minute, and seconds
    // and ticks fall back to 0 together.
    for (int32_t i = 50; i < 60 * 50; ++i) player::playerTick(desk::player());
    EXPECT_EQ(desk::player().shared.playMinutes.load(), 1);
    EXPECT_EQ(desk::player().shared.playSeconds.load(), 0);
    EXPECT_EQ(desk::player().shared.playTicks.load(), 0);
}

TEST_F(PlayerTickTest, SpeedZeroEndsPlaybackButFinishesTheRow) {
    desk::doc().shared.isPlaying.store(1);
    desk::doc().shared.speed.store(1);
    desk::doc().shared.currentRow.store(9);
    // Channel 5 needs an instrument for its note, and programming it writes to the chip, so the
    // log is cleared afterwards.
    sound::programSlot(desk::player().voices, 5, 1);
    fakechip::clear();
    put(2, 9, {12, 0, 0, 0xF, 0});
    put(5, 9, {0, 4, 0, 0, 0});  // a later channel on the same row still plays
    player::playerTick(desk::player());
    EXPECT_EQ(desk::doc().shared.isPlaying.load(), 0);
    EXPECT_EQ(desk::player().shared.stopRequested.load(), 1);
    // The 0 is taken as a stop and not stored: the speed keeps its value, so playback can start
    // again with it.
    EXPECT_EQ(desk::doc().shared.speed.load(), 1);
    EXPECT_EQ(desk::doc().shared.currentRow.load(), 10);
    EXPECT_EQ(fakechip::writes(), noteWrites(5, tables::fnumTable[0], 4)) << "no silencing";
}

TEST_F(PlayerTickTest, ResetPutsPlayerAndEffectStateBack) {
    desk::doc().shared.speed.store(6);
    // The three rows leave an arpeggio, a loop and a break behind, so that the reset has something
    // to undo.
    put(1, 0, {0, 3, 1, 0, 0x47});
    put(2, 0, {12, 0, 0, 0xE, 0x63});
    put(3, 0, {12, 0, 0, 0xD, 7});
    desk::player().shared.viewsVisible.store(1);
    rowTick();
    // An effect tick at speed 6, which moves the arpeggio step away from 0 before the reset.
    player::playerTick(desk::player());
    player::resetPlayer(desk::player());
    EXPECT_EQ(desk::player().state.tickCounter, 0);
    EXPECT_EQ(desk::player().shared.playTicks.load(), 0);
    EXPECT_EQ(desk::player().shared.redrawPatternFlag.load(), 0);
    EXPECT_EQ(desk::player().shared.viewsVisible.load(), 0);
    EXPECT_EQ(desk::player().state.jumpPosition, -1);
    EXPECT_EQ(desk::player().state.breakRow, -1);
    EXPECT_EQ(desk::player().state.channels[1].channelVolume, 63);
    EXPECT_EQ(desk::player().state.channels[1].channelFnum, 0);
    EXPECT_EQ(desk::player().state.channels[1].lastParam, 0);
    EXPECT_EQ(desk::player().state.channels[1].arpeggioActive, 0);
    EXPECT_EQ(desk::player().state.arpeggioStep, 0);
    EXPECT_EQ(desk::player().state.loopActive, 0);
    EXPECT_EQ(desk::player().state.loopCount, 0);
}

// --- Quiet ticks -----------------------------------------------------------------

// The ticks quietTicksAhead counts write nothing and raise no flag; the tick
// after them writes or raises one. The thread sleeps through exactly those.
TEST_F(PlayerTickTest, QuietTicksAreExactlyTheOnesThatDoNothing) {
    enum class Running { none, arpeggio, slide, portamento };
    struct Case {
        const char* what;
        int32_t speed, tickCounter, playTicks;
        Running running;
        int64_t quiet;
    };
    // From count 0 at speed 6 five ticks are quiet and the sixth plays a row. At clock tick 47
    // just two are, as the third completes the fifty of a second. The smaller of the two distances
    // counts, and a running arpeggio, slide or portamento makes it 0, because it writes on effect
    // ticks.
    const Case cases[] = {
        {"just after a row tick", 6, 0, 0, Running::none, 5},
        {"half way to the row", 6, 3, 10, Running::none, 2},
        {"row tick next", 6, 5, 0, Running::none, 0},
        {"every tick a row", 1, 0, 0, Running::none, 0},
        {"the clock's second turns first", 6, 0, 47, Running::none, 2},
        {"the clock's second next", 6, 0, 49, Running::none, 0},
        {"count beyond a lowered speed", 3, 7, 0, Running::none, 0},
        {"arpeggio", 6, 0, 0, Running::arpeggio, 0},
        {"slide", 6, 0, 0, Running::slide, 0},
        {"portamento", 6, 0, 0, Running::portamento, 0},
    };
    // A note on every row, so that a row tick writes something whichever row it falls on.
    for (int32_t r = 0; r < 64; ++r) put(0, r, {r % 12, 4, 1, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player::resetPlayer(desk::player());
        // The reset hides the views, so this has to come after it, or a row tick would raise no
        // flag.
        desk::player().shared.viewsVisible.store(1);
        desk::doc().shared.speed.store(c.speed);
        desk::player().state.tickCounter = c.tickCounter;
        desk::player().shared.playTicks.store(c.playTicks);
        player::ChannelState& ch = desk::player().state.channels[4];
        // The slide and portamento start from this pitch; the target 0x200 lies above it in the
        // same octave, hence the upward direction.
        ch.channelFnum = 0x150;
        ch.channelOctave = 3;
        if (c.running == Running::arpeggio) {
            ch.arpeggioActive = 1;
            ch.arpeggioFnum = {0x150, 0x180, 0x1A0};
            ch.arpeggioOctave = {3, 3, 3};
        }
        if (c.running == Running::slide) ch.slideStep = 4;
        if (c.running == Running::portamento) {
            ch.portaSpeed = 8;
            ch.portaTargetFnum = 0x200;
            ch.portaTargetOctave = 3;
            ch.portaDirection = 1;
        }
        // Asked before any tick runs, as the answer counts from the present state.
        EXPECT_EQ(player::quietTicksAhead(desk::player()), c.quiet);
        fakechip::clear();
        for (int64_t i = 0; i < c.quiet; ++i) player::playerTick(desk::player());
        EXPECT_TRUE(fakechip::writes().empty());
        EXPECT_EQ(desk::player().shared.redrawPatternFlag.load() + desk::player().shared.redrawClockFlag.load(), 0);
        player::playerTick(desk::player());
        EXPECT_TRUE(!fakechip::writes().empty() || desk::player().shared.redrawPatternFlag.load() == 1 ||
                    desk::player().shared.redrawClockFlag.load() == 1);
    }
}

// --- The real thread ---------------------------------------------------------

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // Polls once a millisecond and gives up with false at the limit, so a player that does not
    // move fails the test instead of hanging it. Most callers assert the result.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class PlayerThreadTest : public PlayerTickTest {};

TEST_F(PlayerThreadTest, PlaysOnItsThreadAndWritesNothingAfterStopping) {
    desk::doc().shared.speed.store(1);
    for (int32_t r = 0; r < 64; ++r) put(0, r, {r % 12, 3, 1, 0, 0});
    player::togglePlayback(desk::player());
    EXPECT_EQ(desk::doc().shared.isPlaying.load(), 1);
    EXPECT_EQ(desk::player().shared.viewsVisible.load(), 1);
    // At row 4 the rows 0 to 3 have been played, more than the two notes compared below.
    ASSERT_TRUE(waitFor([] { return desk::doc().shared.currentRow.load() >= 4; }));
    player::stopPlayer(desk::player());
    // The count is taken after stopPlayer has returned, when no tick may still be running; any
    // later write makes the sizes differ.
    const auto stoppedAt = fakechip::writes().size();
    const int32_t row = desk::doc().shared.currentRow.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // three ticks' time
    EXPECT_EQ(fakechip::writes().size(), stoppedAt);
    EXPECT_EQ(desk::doc().shared.currentRow.load(), row);
    EXPECT_EQ(desk::doc().shared.isPlaying.load(), 1) << "stopPlayer leaves isPlaying alone";

    // Rows 0..3 were played in order: key-off, program once, note-on.
    const auto writes = fakechip::writes();
    // The second note has no programming between key-off and note-on, because the channel already
    // holds instrument 1.
    const Writes start = keyOffWrites(0) + programWrites(0, instrument1) + noteWrites(0, tables::fnumTable[0], 3) +
                         keyOffWrites(0) + noteWrites(0, tables::fnumTable[1], 3);
    ASSERT_GE(writes.size(), start.size());
    EXPECT_EQ(Writes(writes.begin(), writes.begin() + start.size()), start);

    // As isPlaying is still 1, the toggle stops rather than starts. Unlike stopPlayer, it also
    // silences the channels, which then hold no instrument.
    player::togglePlayback(desk::player());  // stops for good
    EXPECT_EQ(desk::doc().shared.isPlaying.load(), 0);
    EXPECT_EQ(sound::heldInstrument(desk::player().voices, 0), -1);
}

TEST_F(PlayerThreadTest, PauseForABulkCopyKeepsThePlayState) {
    desk::doc().shared.speed.store(1);
    player::togglePlayback(desk::player());
    ASSERT_TRUE(waitFor([] { return desk::doc().shared.currentRow.load() >= 2; }));
    song::storeEditBuffer(desk::doc());  // stops, copies, starts a new thread
    const int32_t row = desk::doc().shared.currentRow.load();
    // Waits for a row beyond the one read after the pause, which only a tick of the new thread can
    // bring.
    ASSERT_TRUE(waitFor([row] { return desk::doc().shared.currentRow.load() > row; })) << "the new thread plays on";
    player::togglePlayback(desk::player());
}

TEST_F(PlayerThreadTest, SongEndReleasesItsThreadBeforeTheNextStart) {
    useSong(2);
    desk::doc().shared.speed.store(1);
    // Three ticks to the end: rows 61, 62 and 63, where the F00 stands. Being the last row, it
    // also moves the song to position 1.
    desk::doc().shared.currentRow.store(61);
    put(0, 63, {12, 0, 0, 0xF, 0});
    player::togglePlayback(desk::player());
    ASSERT_TRUE(waitFor([] { return desk::doc().shared.isPlaying.load() == 0; }));
    // The song counts as stopped only once its last row tick, position change
    // included, is done: an editor may move the position from then on.
    EXPECT_EQ(desk::doc().shared.currentPosition.load(), 1);
    EXPECT_EQ(desk::doc().shared.currentRow.load(), 0);
    EXPECT_EQ(desk::doc().currentTrackBase[0].load(), trackOf(0, 1) * song::trackSize);
    // The thread ended by itself but still has to be released, and calling this then must do no
    // harm.
    player::stopPlayer(desk::player());  // on a thread that has ended (or is ending) by itself: fine

    // Play again: a new thread starts after the old one is released.
    player::togglePlayback(desk::player());
    ASSERT_TRUE(waitFor([] { return desk::doc().shared.currentRow.load() >= 4; }));
    EXPECT_EQ(desk::doc().shared.isPlaying.load(), 1);
    player::togglePlayback(desk::player());
    EXPECT_EQ(desk::doc().shared.isPlaying.load(), 0);

    // And once more straight after an F00, without an explicit stop.
    put(0, 10, {12, 0, 0, 0xF, 0});
    // Rows 9 and 10 are played and the F00 on 10 stops the song at row 11. The next start goes on
    // from there, so reaching row 13 takes two more ticks of a new thread.
    desk::doc().shared.currentRow.store(9);
    player::togglePlayback(desk::player());
    ASSERT_TRUE(waitFor([] { return desk::doc().shared.isPlaying.load() == 0; }));
    player::togglePlayback(desk::player());
    EXPECT_EQ(desk::doc().shared.isPlaying.load(), 1);
    ASSERT_TRUE(waitFor([] { return desk::doc().shared.currentRow.load() >= 13; }));
}

// The chip restarts under a song's first tick and skips silences again once
// the song ends, at the stop key or after the tick of an F00; a pause for an
// edit is neither. While the thread runs the chip knows how far it has written.
TEST_F(PlayerThreadTest, TellsTheChipWhereTheSongStartsAndEnds) {
    useSong(1);
    desk::doc().shared.speed.store(1);
    for (int32_t r = 0; r < 64; ++r) put(0, r, {r % 12, 3, 1, 0, 0});
    player::togglePlayback(desk::player());
    ASSERT_TRUE(waitFor([] { return desk::doc().shared.currentRow.load() >= 3; }));
    const auto starts = fakechip::songStarts();
    ASSERT_EQ(starts.size(), 1u);
    const auto timed = fakechip::timedWrites();
    // Writes with a negative frame are not placed on the song's time line, so the search skips to
    // the first one that is.
    const auto firstTimed = std::find_if(timed.begin(), timed.end(), [](const auto& w) { return w.frame >= 0; });
    ASSERT_NE(firstTimed, timed.end());
    EXPECT_EQ(firstTimed->frame, starts[0]);
    EXPECT_GT(fakechip::lastWritten(), starts[0]);
    // A tick is 960 frames long, so the point written up to lies a whole number of ticks after the
    // start. With fifty ticks a second that makes 48000 frames.
    EXPECT_EQ((fakechip::lastWritten() - starts[0]) % 960, 0);

    song::storeEditBuffer(desk::doc());  // pauses the player
    // The wait shows that the song went on after the pause, so the missing end and the single
    // start are not just a matter of looking too early.
    ASSERT_TRUE(waitFor([] { return desk::doc().shared.currentRow.load() >= 5; }));
    EXPECT_TRUE(fakechip::songEnds().empty());
    EXPECT_EQ(fakechip::songStarts().size(), 1u);

    player::togglePlayback(desk::player());
    // The stop key has no frame to end on and passes -1, while an F00 below passes the frame after
    // its own tick.
    EXPECT_EQ(fakechip::songEnds(), std::vector<int64_t>{-1});
    EXPECT_EQ(fakechip::lastWritten(), -1);

    // An F00 ends it after its own tick, on the song's grid.
    fakechip::clear();
    // Clearing the chip also empties the recorded starts and ends, so the first of each below
    // belongs to this second run.
    put(0, 10, {12, 0, 0, 0xF, 0});
    desk::doc().shared.currentRow.store(8);
    player::togglePlayback(desk::player());
    ASSERT_TRUE(waitFor([] { return !fakechip::songEnds().empty(); }));
    const int64_t start = fakechip::songStarts().at(0);
    const int64_t end = fakechip::songEnds().at(0);
    EXPECT_EQ(end - start, 3 * 960) << "rows 8, 9 and the F00 row 10, a tick each";
    EXPECT_EQ(fakechip::lastWritten(), -1);
}

class PlayKeyTest : public testenv::TrackerTest {};

TEST_F(PlayKeyTest, SpaceStartsAndStopsPlaybackAndBlanksTheClock) {
    // Stands in for a clock left on screen, so that blanking it can be seen.
    screen::printAt("01:23", 0, 0);
    bool playingAfterFirstSpace = false;
    std::string clockAfterFirstSpace;
    // Called ahead of a key, with the key's index. Index 1 is the second space, so the first has
    // taken full effect and the song is playing.
    platform.beforeKey = [&](int32_t index) {
        if (index != 1) return;
        playingAfterFirstSpace = desk::doc().shared.isPlaying.load() == 1;
        clockAfterFirstSpace = textAt(0, 0, 5);
        // A value other than 0, so that the check after the stop proves the clock was reset. The
        // wait that follows lets at least one row be played before the second space stops the
        // song.
        desk::player().shared.playSeconds.store(7);
        waitFor([] { return desk::doc().shared.currentRow.load() >= 1; });
    };
    platform.key(keys::space);
    platform.key(keys::space);
    platform.key(keys::esc);
    EXPECT_EQ(patterneditor::runPatternEditor(), desk::Mode::end);

    EXPECT_TRUE(playingAfterFirstSpace);
    EXPECT_EQ(clockAfterFirstSpace, "     ");
    EXPECT_EQ(desk::doc().shared.isPlaying.load(), 0);
    EXPECT_EQ(textAt(0, 0, 5), "     ");
    EXPECT_EQ(desk::player().shared.playSeconds.load(), 0);
    EXPECT_GE(desk::doc().shared.currentRow.load(), 1);
    // Stopping ends with silencing every channel.
    const auto writes = fakechip::writes();
    // Silencing takes one key-off and eleven program writes per channel, twelve in all, for nine
    // channels. The last twelve belong to channel 8.
    ASSERT_GE(writes.size(), 9u * 12);
    const Writes tail(writes.end() - 12, writes.end());
    EXPECT_EQ(tail, keyOffWrites(8) + programWrites(8, tables::silentInstrument));
    for (int32_t c = 0; c < 9; ++c) EXPECT_EQ(sound::heldInstrument(desk::player().voices, c), -1);
}

TEST_F(PlayKeyTest, EscWhilePlayingEndsTheProgramCleanly) {
    platform.key(keys::space);
    platform.beforeKey = [](int32_t index) {
        // The tick count falls back to 0 at each full second, so a slow poll could miss it; the
        // seconds tell that enough ticks have passed.
        if (index == 1) waitFor([] { return desk::player().shared.playTicks.load() >= 3 || desk::player().shared.playSeconds.load() > 0; });
    };
    platform.key(keys::esc);
    // Runs the whole program from start-up, so the escape key has to stop the player as well as
    // leave the editor.
    EXPECT_EQ(app::runStartUp(1), 0);
    EXPECT_EQ(desk::doc().shared.isPlaying.load(), 0);
    const auto count = fakechip::writes().size();
    // Long enough for three ticks of 20 ms, so a thread left running would add writes to the
    // count.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(fakechip::writes().size(), count) << "the player thread still runs";
}

}  // namespace
