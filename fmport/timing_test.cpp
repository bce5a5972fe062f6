#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fmport/timing_internal.h"

namespace {

using namespace fmport::timing;

constexpr int64_t ms = 1'000'000;

TEST(LineTest, TimeAndFrameMapOntoEachOther) {
    struct Case {
        std::string name;
        int64_t sinceAnchorNs;
        int64_t expectedFrames;  // after line.frame
    };
    const std::vector<Case> cases{
        {"one millisecond after", 1 * ms, 48},
        {"between two frames rounds down", 20'833 + 10'000, 1},
        {"exactly on the anchor", 0, 0},
        {"a nanosecond earlier is the frame before", -1, -1},
        {"half a buffer after", 2'666'667, 128},
        {"an hour later", 3'600'000 * ms, 3'600 * 48'000},
        {"an hour earlier", -3'600'000 * ms, -3'600 * 48'000},
    };
    const Line line{7'777 * ms, 96'000, nominalNsPerFrame};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line.frameAt(line.timeNs + c.sinceAnchorNs) - line.frame, c.expectedFrames);
    }
    // timeAt gives the first nanosecond of a frame, on any pace.
    for (double nsPerFrame : {nominalNsPerFrame, 20'000.0, 21'111.1}) {
        const Line paced{5 * ms, 1'000, nsPerFrame};
        for (int64_t f : {int64_t{-5'000}, int64_t{999}, int64_t{1'000}, int64_t{1'001},
                          int64_t{48'000'017}}) {
            SCOPED_TRACE(f);
            EXPECT_EQ(paced.frameAt(paced.timeAt(f)), f);
            EXPECT_EQ(paced.frameAt(paced.timeAt(f) - 1), f - 1);
        }
    }
}

// Callbacks come a little early or late; the line follows the device's
// average pace, so a write is placed by its own arrival time and not by when
// the callback happened to run.
TEST(StreamClockTest, JitteryCallbacksGiveASteadyLine) {
    struct Case {
        const char* name;
        double pace;  // device frames per nominal frame: 1.04 runs 4 % fast
    };
    for (const Case& c : {Case{"nominal", 1.0}, Case{"fast", 1.04}, Case{"slow", 0.96}}) {
        SCOPED_TRACE(c.name);
        StreamClock clock;
        clock.reset({5'000 * ms, 0, nominalNsPerFrame});
        const double periodNs = 256.0 * 1e9 / 48000.0 / c.pace;
        int64_t worst = 0;
        for (int32_t k = 0; k < 400; ++k) {
            const auto ideal = static_cast<int64_t>(5'000 * ms + k * periodNs);
            const int64_t jitter = ((k * 7919) % 13 - 6) * 150'000;  // up to +-0.9 ms
            EXPECT_EQ(clock.observe(ideal + jitter, int64_t{k} * 256), int64_t{k} * 256);
            if (k >= StreamClock::window)
                worst = std::max(worst, std::abs(clock.line().timeAt(int64_t{k} * 256) - ideal));
        }
        EXPECT_LT(worst, 300'000);  // the raw callback times are off by up to 900 us
        EXPECT_NEAR(clock.line().nsPerFrame, periodNs / 256, periodNs / 256 * 0.005);
    }
}

class StreamClockEventsTest : public ::testing::Test {
protected:
    static constexpr int64_t period = 5'333'333;
    static constexpr int64_t start = 1'000 * ms;

    void SetUp() override {
        clock.reset({start, 0, nominalNsPerFrame});
        for (int32_t k = 0; k < 100; ++k) clock.observe(start + k * period, int64_t{k} * 256);
    }
    StreamClock clock;
};

TEST_F(StreamClockEventsTest, AStallSkipsTheFramesItLost) {
    // Half a second without callbacks, then the device resumes where it
    // stopped: the stream jumps ahead by the time lost, and the line runs on.
    const int64_t resume = start + 100 * period + 500 * ms;
    const Line before = clock.line();
    const int64_t from = clock.observe(resume, 100 * 256);
    EXPECT_EQ(from, before.frameAt(resume));
    EXPECT_NEAR(double(from), 100 * 256 + 500 * 48, 2.0);
    EXPECT_NEAR(double(clock.line().timeAt(from)), double(resume), 1000.0);
    // The next callback renders on from there as usual.
    EXPECT_EQ(clock.observe(resume + period, from + 256), from + 256);
    EXPECT_NEAR(double(clock.line().timeAt(from + 256)), double(resume + period), 1000.0);
}

TEST_F(StreamClockEventsTest, AFarEarlyCallbackStartsTheLineAfreshAndAhead) {
    const int64_t early = start + 100 * period - 30 * ms;
    const int64_t before = clock.line().frameAt(early);
    EXPECT_EQ(clock.observe(early, 100 * 256), 100 * 256);
    EXPECT_EQ(clock.line().timeAt(100 * 256), early);
    EXPECT_GT(clock.line().frameAt(early), before);
}

TEST_F(StreamClockEventsTest, SmallLatenessMovesNothing) {
    // A callback 3 ms late stays on the line: no skip, and the line barely moves.
    const int64_t late = start + 100 * period + 3 * ms;
    EXPECT_EQ(clock.observe(late, 100 * 256), 100 * 256);
    EXPECT_NEAR(double(clock.line().timeAt(100 * 256)), double(start + 100 * period), 0.5 * ms);
}

TEST_F(StreamClockEventsTest, ASlowerDeviceMovesTheLineBackALittleAtATime) {
    // From here on the device takes a millisecond longer per buffer: each
    // callback comes later than the line says, but the frame the line gives
    // for its time steps back by no more than half a millisecond at once.
    const int64_t slower = period + 1 * ms;
    const int64_t resume = start + 100 * period;
    for (int32_t k = 0; k < 60; ++k) {
        SCOPED_TRACE(k);
        const int64_t now = resume + k * slower;
        const Line before = clock.line();
        EXPECT_EQ(clock.observe(now, (100 + k) * 256), (100 + k) * 256);
        EXPECT_LE(before.frameAt(now) - clock.line().frameAt(now), StreamClock::maxStepBackFrames);
    }
    // By then the line has found the new pace.
    const int64_t last = resume + 59 * slower;
    EXPECT_NEAR(double(clock.line().timeAt(159 * 256)), double(last), 1.0 * ms);
    EXPECT_NEAR(clock.line().nsPerFrame, double(slower) / 256, double(slower) / 256 * 0.01);
}

TEST(StreamClockStartTest, TheFirstCallbackCarriesOnFromTheProvisionalLine) {
    // The device opened at 1 s; its first callback comes 30 ms later. Writes
    // made in between were placed on the provisional line, so the stream
    // starts where that line has got to.
    StreamClock clock;
    clock.reset({1'000 * ms, 0, nominalNsPerFrame});
    EXPECT_EQ(clock.observe(1'030 * ms, 0), 30 * 48);
    EXPECT_EQ(clock.line().timeAt(30 * 48), 1'030 * ms);
}

}  // namespace
