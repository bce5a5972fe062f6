// Threads meeting on the player and the chip: pauses that nest and keep the
// tick grid, and a channel's instrument record that never parts from what
// the chip was last given.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "shell/song.h"
#include "editors/desk/desk.h"
#include "sound/effects.h"
#include "sound/player.h"
#include "sound/registers.h"
#include "sound/voice.h"
#include "tests/support/test_env.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class OwnershipTest : public testenv::TrackerTest {
protected:
    // A playing song that only counts its ticks (empty rows, speed 6).
    void startSong() {
        desk::doc().shared.isPlaying.store(1);
        player::startPlayer(desk::player());
    }
    static int32_t ticks() {
        return desk::player().shared.playSeconds.load() * player::ticksPerSecond + desk::player().shared.playTicks.load();
    }
};

TEST_F(OwnershipTest, NestedPauseKeepsThePlayerPausedUntilTheOutermostEnds) {
    startSong();
    std::this_thread::sleep_for(milliseconds(50));
    {
        player::PlayerPause outer(desk::player());
        const int32_t before = ticks();
        {
            player::PlayerPause inner(desk::player());
            song::storeEditBuffer(desk::doc());
            song::loadEditBuffer(desk::doc());
        }
        // The inner pause has ended; the outer one still holds the thread.
        std::this_thread::sleep_for(milliseconds(200));
        EXPECT_EQ(ticks(), before) << "the player ran inside the outer pause";
    }
    const int32_t resumed = ticks();
    const auto deadline = Clock::now() + milliseconds(2000);
    while (ticks() == resumed && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(2));
    EXPECT_GT(ticks(), resumed) << "the outermost pause did not resume the player";
    EXPECT_EQ(desk::doc().shared.isPlaying.load(), 1);
}

TEST_F(OwnershipTest, APauseThatEndsTheSongDoesNotRestartIt) {
    startSong();
    {
        player::PlayerPause pause(desk::player());
        player::stopPlayback(desk::player());
    }
    const int32_t after = ticks();
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(ticks(), after);
    EXPECT_EQ(desk::doc().shared.isPlaying.load(), 0);
}

// Editing while a song plays pauses the player over and over; the grid of
// ticks goes on as if nothing happened.
TEST_F(OwnershipTest, PausesEvery30MsKeepFiftyTicksASecond) {
    startSong();
    const auto start = Clock::now();
    const int32_t first = ticks();
    auto next = start;
    while (Clock::now() - start < milliseconds(2000)) {
        next += milliseconds(30);
        std::this_thread::sleep_until(next);
        player::PlayerPause pause(desk::player());
        song::storeEditBuffer(desk::doc());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    player::stopPlayer(desk::player());
    const double expected = seconds * player::ticksPerSecond;
    EXPECT_NEAR(ticks() - first, expected, 1.5) << "over " << seconds << " s";
}

// The player and the editor program one channel with different instruments
// at the same time. Whatever the order, the channel's record must name the
// instrument whose level bytes the chip received last.
TEST_F(OwnershipTest, InstrumentRecordAndChipNeverPartUnderConcurrentProgramming) {
    tables::Instrument x{}, y{};
    x[tables::modulatorLevel] = 0x11;
    y[tables::modulatorLevel] = 0x22;
    song::writeInstrument(desk::doc(), 3, x);
    song::writeInstrument(desk::doc(), 4, y);
    constexpr int32_t channel = 5;
    const int32_t levelRegister = reg::modulator(reg::level, channel);
    for (int32_t round = 0; round < 200; ++round) {
        sound::forgetInstruments(desk::player().voices);
        fakechip::clear();
        std::atomic<bool> go{false};
        auto programmer = [&](int32_t slot) {
            while (!go) std::this_thread::yield();
            for (int32_t i = 0; i < 20; ++i) {
                sound::programSlotIfChanged(desk::player().voices, channel, slot);
                sound::programSlot(desk::player().voices, channel, slot);
            }
        };
        std::thread playerSide(programmer, 3);
        std::thread editorSide(programmer, 4);
        go = true;
        playerSide.join();
        editorSide.join();
        int32_t lastLevel = -1;
        for (const auto& w : fakechip::writes())
            if (w.first == levelRegister) lastLevel = w.second;
        const int32_t held = sound::heldInstrument(desk::player().voices, channel);
        ASSERT_EQ(lastLevel, song::readInstrument(desk::doc(), held)[tables::modulatorLevel]) << "round " << round;
    }
}

}  // namespace

namespace {

// Every row's writes carry the frame of their tick: rows start exactly
// speed x 960 frames apart on the chip's stream, also when the thread is
// held up (here by pauses of a few milliseconds) and wakes late.
TEST_F(OwnershipTest, RowOnsetsLieExactlyOnTheFrameGrid) {
    song::writeInstrument(desk::doc(), 1, {1, 2, 16, 32, 0xF1, 0xF2, 0x31, 0x32, 0, 0, 0});
    for (int32_t r = 0; r < song::rowsPerTrack; ++r) song::writeTrackRow(desk::doc().song, 0, r, {r % 12, 4, 1, 0, 0});
    song::computeTrackBases(desk::doc());
    song::loadEditBuffer(desk::doc());
    for (int32_t speed = 1; speed <= 6; ++speed) {
        SCOPED_TRACE(speed);
        player::stopPlayback(desk::player());
        desk::doc().shared.currentRow.store(0);
        desk::doc().shared.speed.store(speed);
        fakechip::clear();
        startSong();
        const auto end = Clock::now() + milliseconds(40 * speed + 120);
        while (Clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(7));
            player::PlayerPause pause(desk::player());
            std::this_thread::sleep_for(milliseconds(3));
        }
        player::stopPlayer(desk::player());
        std::vector<int64_t> onsets;
        for (const auto& w : fakechip::timedWrites())
            if (w.reg == reg::keyBlock(0) && (w.value & reg::keyOnBit) != 0) onsets.push_back(w.frame);
        ASSERT_GE(onsets.size(), 3u);
        for (size_t i = 1; i < onsets.size(); ++i)
            EXPECT_EQ(onsets[i] - onsets[i - 1], speed * 960) << "onset " << i;
    }
}

// Between row ticks the thread sleeps through ticks that only count, but a
// running effect still sounds on every tick, on the grid, pauses or not.
TEST_F(OwnershipTest, EffectTicksStayOnTheGridBetweenRows) {
    song::writeInstrument(desk::doc(), 1, {1, 2, 16, 32, 0xF1, 0xF2, 0x31, 0x32, 0, 0, 0});
    for (int32_t r = 0; r < song::rowsPerTrack; ++r)
        song::writeTrackRow(desk::doc().song, 0, r, {r % 12, 4, 1, r < 8 ? effects::arpeggio : 0, r < 8 ? 0x47 : 0});
    song::computeTrackBases(desk::doc());
    song::loadEditBuffer(desk::doc());
    player::stopPlayback(desk::player());
    desk::doc().shared.currentRow.store(0);
    desk::doc().shared.speed.store(6);
    fakechip::clear();
    const auto pitchWrites = [] {
        std::vector<int64_t> frames;  // every write of channel 0's pitch
        for (const auto& w : fakechip::timedWrites())
            if (w.reg == reg::fnumLow(0) && (frames.empty() || frames.back() != w.frame)) frames.push_back(w.frame);
        return frames;
    };
    startSong();
    // Pauses every 13 ms until the eleventh row has sounded: waits for the
    // writes rather than a fixed time, which a loaded machine may overrun.
    const auto deadline = Clock::now() + milliseconds(10000);
    while (pitchWrites().size() < 48u + 3u && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(13));
        player::PlayerPause pause(desk::player());
    }
    player::stopPlayer(desk::player());
    const std::vector<int64_t> pitched = pitchWrites();
    // Eight arpeggio rows: a pitch on each of their 48 ticks. Then a note a row.
    ASSERT_GE(pitched.size(), 48u + 3u);
    for (size_t i = 1; i < 48; ++i) EXPECT_EQ(pitched[i] - pitched[i - 1], 960) << "tick " << i;
    for (size_t i = 49; i < pitched.size(); ++i) EXPECT_EQ(pitched[i] - pitched[i - 1], 6 * 960) << "write " << i;
}

}  // namespace
