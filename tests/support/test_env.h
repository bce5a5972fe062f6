#pragma once
// Fixture base: a fresh desk (song, player, voices), screen, editor state and
// chip log per test, with the fake platform installed.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "editors/desk/desk.h"
#include "shell/song.h"
#include "tests/support/fake_fmport.h"
#include "tests/support/fake_platform.h"

namespace song {
// How a failed check prints a row.
void PrintTo(const TrackRow& row, std::ostream* os);
}  // namespace song

namespace testenv {

// A track row as its five fields: note, octave, instrument, effect, param.
using RowFields = song::TrackRow;
constexpr song::TrackRow emptyRow{};

// Straight into channel's column of the edit buffer (no shared copies).
void setBufferRow(int32_t channel, int32_t row, const RowFields& values);

class TrackerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Text of `length` cells from (x, y) as characters (0 shows as ' ').
    std::string textAt(int32_t x, int32_t y, int32_t length) const;

    static void setTrackRow(int32_t track, int32_t row, RowFields values);
    static RowFields trackRow(int32_t track, int32_t row);
    static RowFields bufferRow(int32_t channel, int32_t row);
    static void setOrderEntry(int32_t channel, int32_t position, int32_t track);
    static int32_t orderEntry(int32_t channel, int32_t position);
    // Selects and loads the tracks of the current position.
    static void loadPosition();

    // A fresh desk whose player writes to `target` (nullptr: the chip
    // library, which the tests' fake records), attached for the editors.
    void useDesk(sound::RegisterTarget* target = nullptr);

    fake::FakePlatform platform;
    std::unique_ptr<desk::Desk> testDesk;
};

}  // namespace testenv
