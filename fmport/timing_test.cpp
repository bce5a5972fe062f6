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

// Callbacks come a little early or late; the anchors follow the device's
// average pace, so a write is placed by its own arrival time and not by when
// the callback happened to run.
TEST(StreamClockTest, JitteryCallbacksGiveSteadyAnchors) {
    struct Case {
        const char* name;
        double pace;  // device frames per nominal frame: 1.04 runs 4 % fast
    };
    for (const Case& c : {Case{"nominal", 1.0}, Case{"fast", 1.04}, Case{"slow", 0.96}}) {
        SCOPED_TRACE(c.name);
        fmport::timing::StreamClock clock;
        const double periodNs = 256.0 * 1e9 / 48000.0 / c.pace;
        int64_t worst = 0;
        for (int32_t k = 0; k < 400; ++k) {
            const auto ideal = static_cast<int64_t>(5'000 * ms + k * periodNs);
            const int64_t jitter = ((k * 7919) % 13 - 6) * 150'000;  // up to +-0.9 ms
            const Anchor a = clock.observe(ideal + jitter, int64_t{k} * 256);
            EXPECT_EQ(a.frame, int64_t{k} * 256);
            if (k >= 64) worst = std::max(worst, std::abs(a.timeNs - ideal));
        }
        EXPECT_LT(worst, 300'000);  // the raw callback times are off by up to 900 us
    }
}

TEST(StreamClockTest, AStallStartsTheLineAfresh) {
    fmport::timing::StreamClock clock;
    const int64_t period = 5'333'333;
    for (int32_t k = 0; k < 100; ++k) clock.observe(1'000 * ms + k * period, int64_t{k} * 256);
    // Half a second without callbacks, then the device resumes.
    const int64_t resume = 1'000 * ms + 100 * period + 500 * ms;
    const Anchor a = clock.observe(resume, 100 * 256);
    EXPECT_EQ(a.timeNs, resume);
    const Anchor b = clock.observe(resume + period, 101 * 256);
    EXPECT_NEAR(double(b.timeNs), double(resume + period), 1000.0);
}

}  // namespace
