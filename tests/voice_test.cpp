/*
 * Checks what the voice functions send to the sound chip, register by register. The calls work on
 * the player's voices, fakechip logs the writes as pairs of register and value, and expected lists
 * are compared with that log in order, so a changed sequence fails as well as a changed value. The
 * log grows from call to call, which is why it is cleared between calls whose writes must be told
 * apart. The last test adds a second thread to show that programming a slot and applying a volume
 * both wait for the instrument bank's lock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/song.h"
#include "editors/desk/desk.h"
#include "shell/tables.h"
#include "sound/voice.h"
#include "tests/support/test_env.h"

namespace {

using fakechip::Write;
using Writes = std::vector<Write>;

class VoiceTest : public testenv::TrackerTest {};

// The first ten values go out in pairs, modulator then carrier three registers higher, at the
// channel's operator offset: 0x20 + 9 = 0x29, then 0x2C. The eleventh goes by channel number
// instead, 0xC0 + 4 = 0xC4.
TEST_F(VoiceTest, ProgramValuesWritesElevenRegistersAtTheChannelsOffsets) {
    const tables::Instrument instrument{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    sound::programValues(desk::player().voices, 4, instrument, sound::noInstrument);  // modulator offset 9, carrier 12
    EXPECT_EQ(fakechip::writes(), (Writes{{0x29, 1}, {0x2C, 2}, {0x49, 3}, {0x4C, 4}, {0x69, 5}, {0x6C, 6},
                                          {0x89, 7}, {0x8C, 8}, {0xE9, 9}, {0xEC, 10}, {0xC4, 11}}));
    EXPECT_EQ(sound::heldInstrument(desk::player().voices, 4), -1) << "recorded as no bank instrument";

    fakechip::clear();
    sound::programValues(desk::player().voices, 8, instrument, 7);  // offset 18
    EXPECT_EQ(sound::heldInstrument(desk::player().voices, 8), 7);
    const auto writes = fakechip::writes();
    ASSERT_EQ(writes.size(), 11u);
    EXPECT_EQ(writes[0].first, 0x32);
    EXPECT_EQ(writes[9].first, 0xF5);
    EXPECT_EQ(writes[10].first, 0xC8);
}

// The second register holds octave << 2, the key-on bit 32 and fnum >> 8, joined with OR. For 647
// in octave 0 that is 0 | 32 | 2, with 647 & 255 = 135 written first.
TEST_F(VoiceTest, NoteOnWritesFnumberLowBitsThenBlockWithKeyOn) {
    struct Case {
        int32_t channel, fnum, octave;
        Writes expected;
    };
    const Case cases[] = {
        {0, 343, 4, {{0xA0, 343 & 255}, {0xB0, 16 | 32 | 1}}},
        {7, 647, 0, {{0xA7, 647 & 255}, {0xB7, 32 | 2}}},
        {2, 577, 7, {{0xA2, 577 & 255}, {0xB2, 28 | 32 | 2}}},
        // The octave is not masked: 8 lands on the key-on bit (block 0), 9 gives block 1.
        {1, 385, 8, {{0xA1, 385 & 255}, {0xB1, 32 | 1}}},
        {1, 385, 9, {{0xA1, 385 & 255}, {0xB1, 32 | 4 | 1}}},
        // A slid F-number past 1023 mixes into the block bits.
        {3, 1040, 3, {{0xA3, 1040 & 255}, {0xB3, 12 | 32 | 4}}},
    };
    for (const auto& c : cases) {
        fakechip::clear();
        sound::noteOn(desk::player().voices, c.channel, c.fnum, c.octave);
        EXPECT_EQ(fakechip::writes(), c.expected) << "fnum " << c.fnum << " octave " << c.octave;
    }
}

TEST_F(VoiceTest, KeyOffClearsTheChannelsBlockRegister) {
    sound::keyOff(desk::player().voices, 5);
    EXPECT_EQ(fakechip::writes(), (Writes{{0xB5, 0}}));
}

// The expected level is base - (64 - attenuation) * volume / 64, held within 0..63, with the two
// top bits of the stored value put back. For 16, 40, 62: 48 * 40 / 64 = 30, and 62 - 30 = 32. The
// last case meets the upper bound: 1 * 63 / 64 truncates to 0, and 64 becomes 63.
TEST_F(VoiceTest, LevelFromVolumeScalesTheAttenuation) {
    struct Case {
        int32_t stored, volume, base, expected;
    };
    const Case cases[] = {
        {0, 63, 64, 1},   {0, 64, 64, 0},   {20, 0, 62, 62},
        {37, 64, 64, 37}, {138, 64, 64, 138},  // key scale bits survive at full volume
        {16, 40, 62, 32}, {10, 31, 64, 38},    // divisions truncate
        // The level stays within 0..63 instead of wrapping: C3F on level 0
        // is the loudest, not silent.
        {0, 63, 62, 0}, {0, 255, 62, 0},
        // Only the six attenuation bits scale; the key scale bits are kept.
        {0x80, 2, 64, 0x80 | 62},     // EB down to 2 on 0x80: quieter, not 0x42
        {0x40, 63, 62, 0x40 | 0},     // C on 0x40 follows the volume
        {0x40, 0, 62, 0x40 | 62},
        {0xC0 | 20, 32, 64, 0xC0 | 42},
        {0x80 | 63, 63, 64, 0x80 | 63},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sound::levelFromVolume(c.stored, c.volume, c.base), c.expected)
            << c.stored << ", " << c.volume << ", " << c.base;
}

TEST_F(VoiceTest, ApplyVolumeWritesBothTotalLevelsOfTheBankInstrument) {
    song::writeInstrument(desk::doc(), 3, {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0});
    sound::applyVolume(desk::player().voices, 6, 3, 63, 62);  // offsets 16 and 19
    const auto writes = fakechip::writes();
    ASSERT_EQ(writes.size(), 2u);
    // Value 2 of the instrument is the modulator's level, here 10: 54 * 63 / 64 truncates to 53,
    // which leaves 9.
    EXPECT_EQ(writes[0], (Write{0x50, 62 - (54 * 63) / 64}));
    EXPECT_EQ(writes[1].first, 0x53);
    EXPECT_EQ(writes[1].second, 0) << "full volume on level 0 is the loudest, not a wrap to silence";
}

TEST_F(VoiceTest, SilenceAllKeysOffAndProgramsTheSilentInstrumentEverywhere) {
    for (int32_t ch = 0; ch < song::channelCount; ++ch) sound::programSlot(desk::player().voices, ch, 3);
    // Drops the writes of the setup above, so the list compared below holds only what silenceAll
    // sent.
    fakechip::clear();
    sound::silenceAll(desk::player().voices);
    Writes expected;
    for (int32_t c = 0; c < 9; ++c) {
        // Within a channel the key goes off before its registers change, and one channel is
        // finished before the next begins.
        expected.push_back({0xB0 + c, 0});
        const int32_t op = tables::operatorOffset[c];
        const int32_t regs[] = {0x20, 0x23, 0x40, 0x43, 0x60, 0x63, 0x80, 0x83, 0xE0, 0xE3};
        for (int32_t i = 0; i < 10; ++i) expected.push_back({regs[i] + op, tables::silentInstrument[i]});
        expected.push_back({0xC0 + c, 0});
    }
    EXPECT_EQ(fakechip::writes(), expected);
    for (int32_t c = 0; c < 9; ++c) EXPECT_EQ(sound::heldInstrument(desk::player().voices, c), -1);
}

// The instrument editor rewrites a slot under the bank lock while the player
// programs it: the player's read waits for the lock, so it sees one version
// of the instrument, never a mix.
TEST_F(VoiceTest, BankInstrumentIsReadWholeUnderTheBankLock) {
    const tables::Instrument before{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // No two values are alike and none equals 1, so a single value left from the old version, or
    // one in the wrong register, shows.
    const tables::Instrument after{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Case {
        const char* name;
        void (*read)();
        Writes expected;
    };
    const Case cases[] = {
        {"programSlot", [] { sound::programSlot(desk::player().voices, 2, 5); },
         {{0x22, 2}, {0x25, 3}, {0x42, 4}, {0x45, 5}, {0x62, 6}, {0x65, 7}, {0x82, 8}, {0x85, 9},
          {0xE2, 10}, {0xE5, 11}, {0xC2, 12}}},
        {"applyVolume", [] { sound::applyVolume(desk::player().voices, 2, 5, 64, 64); }, {{0x42, 4}, {0x45, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        song::writeInstrument(desk::doc(), 5, before);
        fakechip::clear();
        std::thread player;
        {
            // Taken before the thread starts, so the player cannot reach the slot first.
            std::lock_guard<std::mutex> lock(desk::doc().instrumentMutex);
            player = std::thread(c.read);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // EXPECT rather than ASSERT: leaving the test here with the thread not yet joined
            // would end the whole program.
            EXPECT_TRUE(fakechip::writes().empty()) << "read the slot without waiting for the lock";
            for (size_t i = 0; i < after.size(); ++i) desk::doc().song.instrumentBank[5][i].store(after[i]);
        }
        // Joined only after the block has released the lock. Inside it, the player would wait for
        // the lock and this thread for the player, for ever.
        player.join();
        EXPECT_EQ(fakechip::writes(), c.expected);
    }
}

}  // namespace
