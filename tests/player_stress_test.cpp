// Edits typed while the player moves from position to position must land in
// the tracks they were made for: the player's store and reload of the edit
// buffer and an editor's cell write never interleave.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "editors/order/order_editor.h"
#include "editors/desk/desk.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "sound/player.h"
#include "sound/voice.h"
#include "tests/support/test_env.h"

namespace {

constexpr int32_t positions = 22;  // tracks 1..198, one per channel and position
constexpr int32_t rowsPerPosition = 2;
// The end (F00) leaves the song one row further on.
constexpr int32_t rowsEdited = rowsPerPosition + 1;
constexpr int32_t untouched = -1;

int32_t trackOf(int32_t channel, int32_t position) { return 1 + 9 * position + channel; }

// An edit's value tells where it was aimed: channel, row and the position
// seen just before the write; the sequence number makes it unique.
int32_t encode(int32_t seq, int32_t position, int32_t row, int32_t channel) {
    return ((seq & 0xFFFF) << 15) | (position << 10) | (row << 4) | channel;
}
int32_t positionOf(int32_t value) { return (value >> 10) & 31; }
int32_t rowOf(int32_t value) { return (value >> 4) & 63; }
int32_t channelOf(int32_t value) { return value & 15; }

// Short positions at speed 1: a position change every second tick, and an
// end on the last position so the positions only ever increase.
void makeSong() {
    for (int32_t t = 0; t < song::trackCount; ++t) song::clearTrack(desk::doc().song, t);
    desk::doc().song.songLength.store(positions);
    for (int32_t p = 0; p < positions; ++p) {
        for (int32_t c = 0; c < 9; ++c) {
            desk::doc().song.orderTable[song::orderIndex(c, p)].store(trackOf(c, p));
            for (int32_t r = 0; r < rowsEdited; ++r)
                song::setTrackValue(desk::doc().song, song::trackIndex(trackOf(c, p), r, song::fieldOctave), untouched);
        }
        const bool last = p == positions - 1;
        const int32_t breakRow = song::trackIndex(trackOf(8, p), rowsPerPosition - 1, 0);
        song::setTrackValue(desk::doc().song, breakRow + song::fieldEffect, last ? 0xF : 0xD);
        song::setTrackValue(desk::doc().song, breakRow + song::fieldParam, 0);
    }
    desk::doc().shared.currentPosition.store(0);
    desk::doc().shared.currentRow.store(0);
    desk::doc().shared.speed.store(1);
    song::computeTrackBases(desk::doc());
    song::loadEditBuffer(desk::doc());
}

class PlayerStressTest : public testenv::TrackerTest {};

TEST_F(PlayerStressTest, EditsDuringPositionChangesLandInTheirTracks) {
    constexpr int32_t passes = 4;
    int32_t seq = 0;
    // A loaded machine may stall this thread while the player catches up a
    // few ticks at once; most positions must still have seen edits.
    int32_t positionsEdited = 0;
    for (int32_t pass = 0; pass < passes; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        makeSong();
        // Last edit certainly aimed at each cell (the position did not change
        // around it), or 0 when an edit of uncertain aim may have hit it.
        std::array<std::array<std::array<int32_t, 9>, rowsEdited>, positions> expected{};
        std::array<int32_t, positions> certainEdits{};
        int32_t uncertainEdits = 0;

        player::togglePlayback(desk::player());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (desk::doc().shared.isPlaying.load() == 1 && std::chrono::steady_clock::now() < deadline) {
            ++seq;
            const int32_t channel = seq % 9;
            const int32_t before = desk::doc().shared.currentPosition.load();
            const int32_t row = desk::doc().shared.currentRow.load();
            ASSERT_LT(row, rowsEdited);
            const int32_t value = encode(seq, before, row, channel);
            song::setSharedCell(desk::doc(), channel, row, song::fieldOctave, value);
            const int32_t after = desk::doc().shared.currentPosition.load();
            ASSERT_GE(after, before) << "positions only increase in this song";
            if (before == after) {
                expected[before][row][channel] = value;
                ++certainEdits[before];
            } else {
                for (int32_t p = before; p <= after; ++p) expected[p][row][channel] = 0;
                ++uncertainEdits;
            }
        }
        ASSERT_EQ(desk::doc().shared.isPlaying.load(), 0) << "the song did not reach its end";
        player::stopPlayer(desk::player());
        song::storeEditBuffer(desk::doc());

        for (int32_t p = 0; p < positions; ++p) {
            if (certainEdits[p] > 0) ++positionsEdited;
            for (int32_t r = 0; r < rowsEdited; ++r)
                for (int32_t c = 0; c < 9; ++c) {
                    const int32_t found =
                        song::getTrackValue(desk::doc().song, song::trackIndex(trackOf(c, p), r, song::fieldOctave));
                    if (expected[p][r][c] != 0) {
                        EXPECT_EQ(found, expected[p][r][c])
                            << "lost edit at position " << p << " row " << r << " channel " << c;
                    }
                    if (found == untouched) continue;
                    // Whatever landed here was aimed here, or at an earlier
                    // position just before the song moved on.
                    EXPECT_EQ(channelOf(found), c);
                    EXPECT_EQ(rowOf(found), r);
                    EXPECT_LE(positionOf(found), p) << "edit made at a later position landed at " << p;
                }
        }
        RecordProperty("uncertain_edits_pass_" + std::to_string(pass), uncertainEdits);
    }
    EXPECT_GE(positionsEdited, passes * positions / 2);
}

}  // namespace

namespace {

// Up and Down in the order editor while the song moves to another position
// on every tick: the limit is tested inside the pause, so the cursor never
// lands before the first position or on the length.
// Slow chip writes keep the player inside its ticks most of the time.
class SlowChip final : public sound::RegisterTarget {
public:
    void write(int32_t, int32_t, int64_t) override { std::this_thread::sleep_for(std::chrono::microseconds(100)); }
};

class OrderKeysWhilePlaying : public testenv::TrackerTest {
protected:
    SlowChip slow;  // outlives the desk that writes to it
};

TEST_F(OrderKeysWhilePlaying, PositionStaysWithinTheSong) {
    useDesk(&slow);
    constexpr int32_t length = 3;
    for (int32_t t = 0; t < song::trackCount; ++t) song::clearTrack(desk::doc().song, t);
    desk::doc().song.songLength.store(length);
    for (int32_t p = 0; p < length; ++p)
        for (int32_t c = 0; c < song::channelCount; ++c) desk::doc().song.orderTable[song::orderIndex(c, p)].store(p);
    // A note and a break on every row: every row tick goes to the next position.
    for (int32_t p = 0; p < length; ++p)
        for (int32_t r = 0; r < song::rowsPerTrack; ++r) song::writeTrackRow(desk::doc().song, p, r, {0, 4, 1, 0xD, 0});
    // With slow chip writes a key's limit test often falls in the middle of
    // a position change.
    desk::doc().shared.speed.store(1);
    song::computeTrackBases(desk::doc());
    song::loadEditBuffer(desk::doc());
    desk::doc().shared.isPlaying.store(1);
    player::startPlayer(desk::player());

    std::atomic<bool> done{false};
    std::atomic<int32_t> lowest{0}, highest{0};
    std::thread watcher([&] {
        while (!done) {
            const int32_t p = desk::doc().shared.currentPosition.load();
            if (p < lowest) lowest = p;
            if (p > highest) highest = p;
        }
    });
    for (int32_t i = 0; i < 300; ++i) platform.key(i % 3 == 0 ? keys::up : keys::down);
    platform.key(keys::f2);
    // Keys come about as fast as ticks, so the song moves between them.
    platform.beforeKey = [](int32_t) { std::this_thread::sleep_for(std::chrono::microseconds(300)); };
    EXPECT_EQ(ordereditor::runOrderEditor(), desk::Mode::pattern);
    player::stopPlayback(desk::player());
    done = true;
    watcher.join();
    EXPECT_GE(lowest, 0);
    EXPECT_LT(highest, length);
}

}  // namespace
