#include <gtest/gtest.h>

#include <vector>

#include "shell/song.h"
#include "editors/desk/desk.h"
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

struct Pitch {
    int32_t fnum, octave;
    bool operator==(const Pitch& o) const { return fnum == o.fnum && octave == o.octave; }
};
std::ostream& operator<<(std::ostream& os, const Pitch& p) { return os << p.fnum << "/" << p.octave; }

constexpr int32_t C = 0, Dsharp = 3, D = 2, G = 7, A = 9, B = 11;
int32_t fnum(int32_t note) { return tables::fnumTable[note]; }

class EffectsTest : public testenv::TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        // Channels play tracks of their own.
        for (int32_t c = 0; c < 9; ++c) desk::doc().song.orderTable[song::orderIndex(c, 0)].store(c + 1);
        song::computeTrackBases(desk::doc());
        song::loadEditBuffer(desk::doc());
        song::writeInstrument(desk::doc(), 1, {1, 2, 16, 32, 5, 6, 7, 8, 0, 0, 0});
        desk::doc().shared.speed.store(40);  // long rows: the tests step the effect ticks themselves
    }
    // Plays `row` on channel c as the next row tick.
    void playRow(int32_t c, const Row& r) {
        const int32_t row = desk::doc().shared.currentRow.load();
        testenv::setBufferRow(c, row, r);
        desk::player().state.tickCounter = desk::doc().shared.speed.load() - 1;
        player::playerTick(desk::player());
    }
    // Pitches written to channel c by the next `ticks` effect ticks (nothing
    // written on a tick shows as -1/-1).
    std::vector<Pitch> effectTicks(int32_t c, int32_t ticks) {
        std::vector<Pitch> pitches;
        for (int32_t i = 0; i < ticks; ++i) {
            fakechip::clear();
            player::playerTick(desk::player());
            const auto w = fakechip::writes();
            Pitch p{-1, -1};
            for (size_t k = 0; k + 1 < w.size(); ++k)
                if (w[k].first == 0xA0 + c && w[k + 1].first == 0xB0 + c) {
                    const int32_t high = w[k + 1].second & 3;
                    p = {high * 256 + (w[k].second & 255), (w[k + 1].second >> 2) & 7};
                    EXPECT_EQ(w[k + 1].second & 32, 32) << "key-on bit";
                }
            pitches.push_back(p);
        }
        return pitches;
    }
};

TEST_F(EffectsTest, SlideUpHasNoBoundAndNoOctaveCarry) {
    desk::player().state.channels[2].channelFnum = 1020;
    desk::player().state.channels[2].channelOctave = 3;
    playRow(2, {12, 0, 0, 0x1, 0x14});
    fakechip::clear();
    player::playerTick(desk::player());
    EXPECT_EQ(fakechip::writes(), (Writes{{0xA2, 1040 & 255}, {0xB2, 3 * 4 | 32 | 4}}));
    EXPECT_EQ(desk::player().state.channels[2].channelFnum, 1040);
    EXPECT_EQ(desk::player().state.channels[2].channelOctave, 3);
}

TEST_F(EffectsTest, SlideDownRunsBelowZeroWithoutChangingOctave) {
    playRow(0, {C, 2, 0, 0x2, 0xFF});
    player::playerTick(desk::player());
    fakechip::clear();
    player::playerTick(desk::player());
    EXPECT_EQ(desk::player().state.channels[0].channelFnum, 343 - 2 * 255);
    EXPECT_EQ(desk::player().state.channels[0].channelOctave, 2);
    EXPECT_EQ(fakechip::writes(), (Writes{{0xA0, (343 - 510) & 255}, {0xB0, 2 * 4 | 32}}));
}

TEST_F(EffectsTest, PortamentoUpCarriesIntoTheNextOctaveAndStopsOnTarget) {
    playRow(1, {B, 3, 0, 0, 0});
    fakechip::clear();
    playRow(1, {D, 4, 0, 0x3, 0x20});
    EXPECT_TRUE(fakechip::writes().empty()) << "a portamento row neither keys off nor on";
    EXPECT_EQ(desk::player().state.channels[1].portaDirection, 1);
    // 647 + 32 = 679 passes 647: one octave up at 355; then 387 passes the target 385.
    EXPECT_EQ(effectTicks(1, 3), (std::vector<Pitch>{{355, 4}, {385, 4}, {-1, -1}}));
    EXPECT_EQ(desk::player().state.channels[1].portaSpeed, 0);
    EXPECT_EQ(desk::player().state.channels[1].channelFnum, 385);
    EXPECT_EQ(desk::player().state.channels[1].channelOctave, 4);
}

TEST_F(EffectsTest, PortamentoDownCarriesIntoTheOctaveBelowAndStopsOnTarget) {
    playRow(5, {C, 4, 0, 0, 0});
    playRow(5, {A, 3, 0, 0x3, 0x10});
    EXPECT_EQ(desk::player().state.channels[5].portaDirection, -1);
    // 343 - 16 = 327 falls below 343: one octave down at 327 + 343.
    EXPECT_EQ(effectTicks(5, 8), (std::vector<Pitch>{{670, 3},
                                                     {654, 3},
                                                     {638, 3},
                                                     {622, 3},
                                                     {606, 3},
                                                     {590, 3},
                                                     {fnum(A), 3},
                                                     {-1, -1}}));
}

TEST_F(EffectsTest, PortamentoToThePresentPitchStopsAfterOneTick) {
    playRow(3, {C, 4, 0, 0, 0});
    playRow(3, {C, 4, 0, 0x3, 0x05});
    EXPECT_EQ(effectTicks(3, 2), (std::vector<Pitch>{{fnum(C), 4}, {-1, -1}}));
}

TEST_F(EffectsTest, PortamentoRowWithoutNoteKeepsTheTargetAndSetsTheSpeed) {
    playRow(0, {C, 4, 0, 0, 0});
    playRow(0, {G, 4, 0, 0x3, 0x01});
    effectTicks(0, 2);
    playRow(0, {12, 0, 0, 0x3, 0x40});
    EXPECT_EQ(desk::player().state.channels[0].portaSpeed, 0x40);
    EXPECT_EQ(desk::player().state.channels[0].portaTargetFnum, fnum(G));
    EXPECT_EQ(desk::player().state.channels[0].portaTargetOctave, 4);
    EXPECT_EQ(effectTicks(0, 4),
              (std::vector<Pitch>{{fnum(C) + 2 + 0x40, 4}, {fnum(C) + 2 + 0x80, 4}, {fnum(G), 4}, {-1, -1}}));
}

TEST_F(EffectsTest, PortamentoDirectionFollowsOctaveThenFnumber) {
    struct Case {
        int32_t fromNote, fromOctave, toNote, toOctave, direction;
    };
    const Case cases[] = {
        {C, 4, B, 3, -1}, {B, 3, C, 4, 1}, {G, 4, C, 4, -1}, {C, 4, G, 4, 1}, {G, 4, G, 4, 1},
    };
    for (const auto& k : cases) {
        playRow(6, {k.fromNote, k.fromOctave, 0, 0, 0});
        playRow(6, {k.toNote, k.toOctave, 0, 0x3, 1});
        EXPECT_EQ(desk::player().state.channels[6].portaDirection, k.direction)
            << k.fromNote << "/" << k.fromOctave << " -> " << k.toNote << "/" << k.toOctave;
    }
}

TEST_F(EffectsTest, Arpeggio37OnCPlaysCDsharpAndGInTurn) {
    playRow(4, {C, 4, 0, 0x0, 0x37});
    EXPECT_EQ(effectTicks(4, 6), (std::vector<Pitch>{{fnum(Dsharp), 4},
                                                     {fnum(G), 4},
                                                     {fnum(C), 4},
                                                     {fnum(Dsharp), 4},
                                                     {fnum(G), 4},
                                                     {fnum(C), 4}}));
    EXPECT_EQ(desk::player().state.channels[4].channelFnum, fnum(C)) << "the base pitch is kept";
}

TEST_F(EffectsTest, ArpeggioPhaseRunsOnAcrossRows) {
    playRow(4, {C, 4, 0, 0x0, 0x37});
    effectTicks(4, 1);                     // step 1
    playRow(4, {12, 0, 0, 0x0, 0x37});     // row tick: the step is not reset
    EXPECT_EQ(effectTicks(4, 1), (std::vector<Pitch>{{fnum(G), 4}}));
}

TEST_F(EffectsTest, ArpeggioOffsetsCarryIntoTheOctavesAbove) {
    struct Case {
        int32_t note, param;
        Pitch step1, step2;
    };
    const Case cases[] = {
        {C, 0xC0, {fnum(C), 4}, {fnum(C), 3}},
        {A, 0x35, {fnum(C), 4}, {fnum(D), 4}},
        {B, 0xDF, {fnum(C), 5}, {fnum(D), 5}},  // 24 and 26 semitones up
        {B, 0xFE, {fnum(D), 5}, {fnum(C + 1), 5}},
    };
    for (const auto& k : cases) {
        playRow(7, {k.note, 3, 0, 0x0, k.param});
        EXPECT_EQ((Pitch{desk::player().state.channels[7].arpeggioFnum[0], desk::player().state.channels[7].arpeggioOctave[0]}), (Pitch{fnum(k.note), 3}));
        EXPECT_EQ((Pitch{desk::player().state.channels[7].arpeggioFnum[1], desk::player().state.channels[7].arpeggioOctave[1]}), k.step1)
            << "param " << k.param;
        EXPECT_EQ((Pitch{desk::player().state.channels[7].arpeggioFnum[2], desk::player().state.channels[7].arpeggioOctave[2]}), k.step2)
            << "param " << k.param;
    }
}

TEST_F(EffectsTest, ArpeggioWithThePreviousRowsParameterKeepsItsPitches) {
    playRow(2, {C, 4, 0, 0x0, 0x47});     // C E G
    playRow(2, {D, 4, 0, 0x5, 0x37});     // new note, effect 5 with 37: arpeggio goes on
    playRow(2, {12, 0, 0, 0x0, 0x37});    // same parameter as the row before: not recomputed
    EXPECT_EQ(desk::player().state.channels[2].arpeggioFnum[1], fnum(4));
    EXPECT_EQ(desk::player().state.channels[2].arpeggioFnum[2], fnum(G));
    playRow(2, {12, 0, 0, 0x0, 0x38});    // another parameter: computed from D
    EXPECT_EQ(desk::player().state.channels[2].arpeggioFnum[1], fnum(5));
    EXPECT_EQ(desk::player().state.channels[2].arpeggioFnum[2], fnum(10));  // D + 8 = A#
}

TEST_F(EffectsTest, FineVolumeUpCapsAtSixtyThreeAndDownStopsAtTwo) {
    struct Case {
        int32_t volume, param, expected;
    };
    const Case cases[] = {
        {60, 0xAF, 63}, {40, 0xA5, 45}, {10, 0xBF, 2}, {40, 0xB5, 35}, {3, 0xB1, 2}, {200, 0xA1, 63},
        // Each has only its own limit: EA from below 2, EB from above 63.
        {0, 0xA1, 1}, {1, 0xB1, 2}, {128, 0xB1, 127}, {64, 0xA1, 63},
    };
    for (const auto& k : cases) {
        sound::programSlot(desk::player().voices, 8, 1);
        desk::player().state.channels[8].channelVolume = k.volume;
        fakechip::clear();
        playRow(8, {12, 0, 0, 0xE, k.param});
        EXPECT_EQ(desk::player().state.channels[8].channelVolume, k.expected) << "from " << k.volume << " by " << k.param;
        EXPECT_EQ(fakechip::writes(), (Writes{{0x40 + 18, sound::levelFromVolume(16, k.expected, 64)},
                                             {0x43 + 18, sound::levelFromVolume(32, k.expected, 64)}}));
    }
    sound::programValues(desk::player().voices, 8, tables::silentInstrument, sound::noInstrument);
    desk::player().state.channels[8].channelVolume = 40;
    fakechip::clear();
    playRow(8, {12, 0, 0, 0xE, 0xA5});
    EXPECT_TRUE(fakechip::writes().empty()) << "no instrument in the channel";
    EXPECT_EQ(desk::player().state.channels[8].channelVolume, 40);
}

TEST_F(EffectsTest, OnlyArpeggioSlidePortamentoAndTheCommandsEndARunningSlide) {
    struct Case {
        int32_t effect, param;
        bool slideGoesOn;
    };
    const Case cases[] = {
        {0x0, 0x00, false}, {0x0, 0x37, false}, {0x3, 0x10, false}, {0x4, 0x12, true},
        {0x5, 0x00, true},  {0x6, 0x34, true},  {0x7, 0x00, true},  {0x8, 0x80, true},
        {0x9, 0x01, true},  {0xA, 0x0F, true},  {0xB, 0x00, false}, {0xC, 0x30, true},
        {0xD, 0x00, false}, {0xE, 0x00, false}, {0xF, 0x06, false},
    };
    for (const auto& k : cases) {
        desk::doc().shared.currentRow.store(10);
        desk::player().state.jumpPosition = -1;
        desk::player().state.breakRow = -1;
        desk::doc().shared.speed.store(40);
        playRow(0, {C, 4, 0, 0x1, 0x02});
        playRow(0, {12, 0, 0, k.effect, k.param});
        EXPECT_EQ(desk::player().state.channels[0].slideStep != 0, k.slideGoesOn) << "effect " << k.effect;
        EXPECT_EQ(desk::player().state.channels[0].portaSpeed != 0, k.effect == 0x3) << "effect " << k.effect;
        EXPECT_EQ(desk::player().state.channels[0].arpeggioActive != 0, k.effect == 0x0 && k.param != 0) << "effect " << k.effect;
    }
}

TEST_F(EffectsTest, SlideAfterAnArpeggioReplacesIt) {
    playRow(0, {C, 4, 0, 0x0, 0x37});
    playRow(0, {12, 0, 0, 0x2, 0x01});
    EXPECT_EQ(desk::player().state.channels[0].arpeggioActive, 0);
    EXPECT_EQ(effectTicks(0, 1), (std::vector<Pitch>{{fnum(C) - 1, 4}}));
}

}  // namespace
