#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmport/timing_internal.h"

namespace {

using namespace fmport::timing;

constexpr int64_t ms = 1'000'000;

TEST(TimingTest, LatencyIsTwoBuffers) {
    const Anchor anchor{5'000 * ms, 1'000'000};
    EXPECT_EQ(targetFrame(anchor.timeNs, anchor), anchor.frame + 2 * bufferFrames);
}

TEST(TimingTest, ArrivalMapsOntoTheSampleClock) {
    struct Case {
        std::string name;
        int64_t sinceAnchorNs;
        int64_t expectedFrames;  // after anchor.frame
    };
    const std::vector<Case> cases{
        {"one millisecond after", 1 * ms, 48 + 512},
        {"between two frames rounds down", 20'833 + 10'000, 1 + 512},
        {"exactly one latency before", -latencyNs, 0},
        {"a nanosecond earlier is the frame before", -latencyNs - 1, -1},
        {"half a buffer after", 2'666'667, 128 + 512},
        // A stall or a stale stamp must not make products overflow or throw
        // writes hours into the future.
        {"an hour late", -3'600'000 * ms, -48000 + 512},
        {"an hour ahead", 3'600'000 * ms, 48000 + 512},
    };
    const Anchor anchor{7'777 * ms, 96'000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(targetFrame(anchor.timeNs + c.sinceAnchorNs, anchor) - anchor.frame,
                  c.expectedFrames);
    }
}

TEST(TimingTest, PlaceInBuffer) {
    struct Case {
        int64_t target;
        int32_t expected;
    };
    // Buffer of 256 frames starting at frame 1024.
    const std::vector<Case> cases{
        {1024, 0}, {1100, 76}, {1279, 255}, {1280, notDue}, {5000, notDue},
        {1023, 0},  // late: at the start, never in the past
        {0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(offsetInBuffer(c.target, 1024, 256), c.expected);
    }
}

}  // namespace
