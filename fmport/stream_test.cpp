// Writes travelling through the queue into the rendered stream, driven by a
// scripted clock instead of a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fmport/stream_internal.h"
#include "fmport/test_tone_internal.h"
#include "fmport/timing_internal.h"
#include "fmport/write_queue_internal.h"

namespace {

namespace tone = fmport::testtone;
using fmport::timing::bufferFrames;
using fmport::timing::latencyNs;

constexpr int64_t ms = 1'000'000;
constexpr int64_t nominalPeriodNs = bufferFrames * fmport::timing::nsPerSecond / 48000;
constexpr int64_t t0 = 1'000 * ms;  // time of the first callback

struct Timed {
    int64_t arrivalNs;
    int32_t reg;
    int32_t value;
};

std::vector<Timed> at(int64_t arrivalNs, const std::vector<tone::Write>& writes) {
    std::vector<Timed> timed;
    for (const auto& w : writes) timed.push_back({arrivalNs, w.reg, w.value});
    return timed;
}

std::vector<Timed> operator+(std::vector<Timed> a, const std::vector<Timed>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        fmport::stream::reset();
        fmport::writes::setMode(fmport::writes::Mode::queued);
    }
    void TearDown() override { fmport::writes::setMode(fmport::writes::Mode::off); }

    // Plays one callback per entry of `callbackTimes`, submitting each write
    // (in the given order) once the clock has passed its arrival, as the
    // caller threads would. Returns the whole stream.
    static std::vector<int16_t> play(const std::vector<Timed>& writes,
                                     const std::vector<int64_t>& callbackTimes) {
        std::vector<int16_t> stereo(2 * bufferFrames * callbackTimes.size());
        size_t next = 0;
        for (size_t k = 0; k < callbackTimes.size(); ++k) {
            while (next < writes.size() && writes[next].arrivalNs <= callbackTimes[k]) {
                fmport::writes::submit(writes[next].reg, writes[next].value, writes[next].arrivalNs);
                ++next;
            }
            fmport::stream::fill(&stereo[2 * bufferFrames * k], bufferFrames, callbackTimes[k]);
        }
        return stereo;
    }

    static std::vector<int64_t> evenCallbacks(int64_t periodNs, int32_t count) {
        std::vector<int64_t> times;
        for (int32_t k = 0; k < count; ++k) times.push_back(t0 + k * periodNs);
        return times;
    }
};

// A note written at time t starts at t + latency on the device's sample clock,
// to within a millisecond, wherever t falls between two callbacks.
TEST_F(StreamTest, NoteStartsAtItsOwnFrameNotAtABufferBoundary) {
    struct Case {
        std::string name;
        int64_t periodNs;  // how far apart the device calls back for 256 frames
        int64_t arrivalNs;
    };
    const std::vector<Case> cases{
        {"just after a callback", nominalPeriodNs, t0 + 20 * ms + 100'000},
        {"a third into a buffer", nominalPeriodNs, t0 + 21 * ms + 700'000},
        {"just before a callback", nominalPeriodNs, t0 + 4 * nominalPeriodNs - 50'000},
        {"exactly on a callback", nominalPeriodNs, t0 + 6 * nominalPeriodNs},
        {"before the first callback", nominalPeriodNs, t0 - 3 * ms},
        // Disk and dummy drivers take 256 frames every 5 ms: 4% fast.
        {"fast device, early", 5 * ms, t0 + 13 * ms + 300'000},
        {"fast device, after two seconds", 5 * ms, t0 + 2'000 * ms + 2'900'000},
        {"slow device", 5'600'000, t0 + 31 * ms + 800'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fmport::stream::reset();
        const int64_t span = c.arrivalNs - t0 + latencyNs + 20 * ms;
        const auto stereo = play(at(c.arrivalNs, tone::toneOn(0)),
                                 evenCallbacks(c.periodNs, int32_t(span / c.periodNs) + 1));
        // The device plays frame f at t0 + f * period / 256.
        const double expected =
            double(c.arrivalNs + latencyNs - t0) * bufferFrames / double(c.periodNs);
        const int64_t onset = tone::onsetFrame(stereo);
        ASSERT_GE(onset, 0);
        EXPECT_NEAR(double(onset), std::max(expected, 0.0), 48.0);
    }
}

TEST_F(StreamTest, NotesTwentyMillisecondsApartStayTwentyApart) {
    // Ticks of a player are 960 frames apart: 3.75 buffers. Each note goes
    // to its own channel; each onset is found in the stream after the
    // previous one.
    std::vector<Timed> writes;
    const int64_t first = t0 + 7 * ms + 300'000;
    for (int32_t tick = 0; tick < 4; ++tick)
        writes = writes + at(first + tick * 20 * ms, tone::toneOn(tick));
    const auto stereo = play(writes, evenCallbacks(nominalPeriodNs, 30));

    int64_t previous = -1;
    for (int32_t tick = 0; tick < 4; ++tick) {
        SCOPED_TRACE(tick);
        const auto expected = double(first + tick * 20 * ms + latencyNs - t0) * 48000 / 1e9;
        // Silence each earlier note out of the picture by comparing with a
        // stream that lacks this tick's note.
        fmport::stream::reset();
        std::vector<Timed> without(writes.begin(), writes.end() - (4 - tick) * tone::toneOn(0).size());
        const auto before = play(without, evenCallbacks(nominalPeriodNs, 30));
        int64_t onset = -1;
        for (size_t f = 0; 2 * f < stereo.size(); ++f)
            if (std::abs(stereo[2 * f] - before[2 * f]) >= 256) {
                onset = int64_t(f);
                break;
            }
        EXPECT_NEAR(double(onset), expected, 48.0);
        EXPECT_GT(onset, previous);
        previous = onset;
    }
}

TEST_F(StreamTest, WritesMadeWhileTheStreamStalledPlayAtOnce) {
    // No callback for half a second: the writes made meanwhile are overdue
    // when it resumes and must sound at the start of the next buffer, not be
    // held back by the time the stream lost, nor hold back later writes.
    std::vector<int64_t> callbacks = evenCallbacks(nominalPeriodNs, 10);
    const int64_t resume = callbacks.back() + 500 * ms;
    for (int32_t k = 0; k < 20; ++k) callbacks.push_back(resume + k * nominalPeriodNs);
    const int64_t later = resume + 40 * ms;
    const auto stereo = play(at(t0 + 200 * ms, tone::toneOn(0)) + at(later, tone::toneOn(1, 4)),
                             callbacks);

    EXPECT_NEAR(double(tone::onsetFrame(stereo)), 10 * bufferFrames, 2.0);
    // The second note, lower and on another channel, changes the stream where
    // its latency says.
    fmport::stream::reset();
    const auto alone = play(at(t0 + 200 * ms, tone::toneOn(0)), callbacks);
    int64_t second = -1;
    for (size_t f = 0; 2 * f < stereo.size(); ++f)
        if (std::abs(stereo[2 * f] - alone[2 * f]) >= 256) {
            second = int64_t(f);
            break;
        }
    const double expected = 10 * bufferFrames + double(later + latencyNs - resume) * 48000 / 1e9;
    EXPECT_NEAR(double(second), expected, 48.0);
}

TEST_F(StreamTest, CallOrderWinsOverArrivalStamps) {
    // Two threads stamp their writes before queueing, so a later call can
    // carry an earlier stamp. The key-off called last must end the note,
    // whether its stamp falls in the same buffer or in an earlier one.
    for (int64_t keyOffStamp : {t0 + 8 * ms, t0 + 1 * ms}) {
        SCOPED_TRACE(keyOffStamp - t0);
        fmport::stream::reset();
        const auto stereo =
            play(at(t0 + 9 * ms, tone::toneOn(0)) + at(keyOffStamp, {tone::keyOff(0)}),
                 evenCallbacks(nominalPeriodNs, 100));
        const size_t frames = stereo.size() / 2;
        EXPECT_LT(tone::rms(stereo, frames - 4800, frames), 10.0);
    }
}

TEST_F(StreamTest, KeyOffThenKeyOnInOneBufferRestartsTheNote) {
    // Note on, then much later off and on again at the same instant: the
    // release must not win over the new attack.
    const int64_t again = t0 + 200 * ms;
    const auto stereo = play(at(t0, tone::toneOn(0)) + at(again, {tone::keyOff(0)}) +
                                 at(again, tone::toneOn(0)),
                             evenCallbacks(nominalPeriodNs, 100));
    const size_t frames = stereo.size() / 2;
    EXPECT_GT(tone::rms(stereo, frames - 4800, frames), 1000.0);
}

TEST_F(StreamTest, FloodOfWritesKeepsTheFinalRegisterState) {
    // Far more writes than the queue holds, with no callback in between: the
    // stream must end in the state of the last writes, in call order.
    struct Case {
        std::string name;
        bool endsKeyed;
    };
    for (const Case& c : {Case{"ends keyed on", true}, Case{"ends keyed off", false}}) {
        SCOPED_TRACE(c.name);
        fmport::stream::reset();
        std::vector<Timed> writes;
        for (int32_t i = 0; i < 3 * fmport::writes::capacity; ++i)
            writes.push_back({t0 + 1 * ms, 0xB0, (i % 2) ? 0x3A : 0x00});
        writes = writes + at(t0 + 1 * ms, tone::toneOn(0));
        if (!c.endsKeyed) writes = writes + at(t0 + 1 * ms, {tone::keyOff(0)});
        const auto stereo = play(writes, evenCallbacks(nominalPeriodNs, 100));
        const size_t frames = stereo.size() / 2;
        const double level = tone::rms(stereo, frames - 4800, frames);
        if (c.endsKeyed) {
            EXPECT_GT(level, 1000.0);
        } else {
            EXPECT_LT(level, 10.0);
        }
    }
}

TEST_F(StreamTest, WritesAfterAFloodAreNotLost) {
    // Once the flood has drained, ordinary writes are timed again.
    std::vector<Timed> writes;
    for (int32_t i = 0; i < 2 * fmport::writes::capacity; ++i)
        writes.push_back({t0 + 1 * ms, 0xA0, i});
    const int64_t late = t0 + 300 * ms;
    writes = writes + at(late, tone::toneOn(0));
    const auto stereo = play(writes, evenCallbacks(nominalPeriodNs, 100));
    const double expected = double(late + latencyNs - t0) * 48000 / 1e9;
    EXPECT_NEAR(double(tone::onsetFrame(stereo)), expected, 48.0);
}

}  // namespace
