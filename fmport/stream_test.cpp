// Writes travelling through the queue into the rendered stream: placed by
// frame, and placed by arrival time on a scripted device clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fmport/chip.h"
#include "fmport/live_internal.h"
#include "fmport/test_tone_internal.h"
#include "fmport/timing_internal.h"
#include "fmport/write_queue_internal.h"

namespace {

namespace tone = fmport::testtone;
using fmport::timing::bufferFrames;
using fmport::timing::writeDelayFrames;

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

// The frames a write that arrived `sinceStartNs` after the device started
// sounds after the start, on a device that takes `periodNs` per buffer.
double framesAfter(int64_t sinceStartNs, int64_t periodNs) {
    return double(sinceStartNs) * bufferFrames / double(periodNs) + writeDelayFrames;
}

// Renders `stream` for `frames` frames, `chunk` at a time.
std::vector<int16_t> renderStream(fmport::Stream& stream, int32_t frames, int32_t chunk) {
    std::vector<int16_t> stereo(2 * static_cast<size_t>(frames));
    for (int32_t done = 0; done < frames; done += chunk)
        stream.render(&stereo[2 * static_cast<size_t>(done)], std::min(chunk, frames - done));
    return stereo;
}

// The first frame at which two renders differ, or -1.
int64_t firstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) return int64_t(i / 2);
    return -1;
}

// The live stream on a device whose callbacks come at scripted times.
class LiveStreamTest : public ::testing::Test {
protected:
    void SetUp() override { restart(); }
    // A live stream that has never run, started at t0.
    void restart() {
        live = std::make_unique<fmport::LiveStream>();
        live->start(fmport::LiveStream::Mode::device, t0);
    }

    // Plays one callback per entry of `callbackTimes`, submitting each write
    // (in the given order) once the clock has passed its arrival, as the
    // caller threads would. Returns the whole stream.
    std::vector<int16_t> play(const std::vector<Timed>& writes,
                              const std::vector<int64_t>& callbackTimes) {
        std::vector<int16_t> stereo(2 * bufferFrames * callbackTimes.size());
        size_t next = 0;
        for (size_t k = 0; k < callbackTimes.size(); ++k) {
            while (next < writes.size() && writes[next].arrivalNs <= callbackTimes[k]) {
                live->submit(writes[next].reg, writes[next].value, writes[next].arrivalNs);
                ++next;
            }
            live->fill(&stereo[2 * bufferFrames * k], bufferFrames, callbackTimes[k]);
        }
        return stereo;
    }

    static std::vector<int64_t> evenCallbacks(int64_t periodNs, int32_t count) {
        std::vector<int64_t> times;
        for (int32_t k = 0; k < count; ++k) times.push_back(t0 + k * periodNs);
        return times;
    }

    std::unique_ptr<fmport::LiveStream> live;
};

// A note written at time t starts the write delay after t on the device's
// sample clock, to within a millisecond, wherever t falls between two
// callbacks.
TEST_F(LiveStreamTest, NoteStartsAtItsOwnFrameNotAtABufferBoundary) {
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
        restart();
        const int64_t span = c.arrivalNs - t0 + 30 * ms;
        const auto stereo = play(at(c.arrivalNs, tone::toneOn(0)),
                                 evenCallbacks(c.periodNs, int32_t(span / c.periodNs) + 1));
        // The device plays frame f at t0 + f * period / 256.
        const double expected = framesAfter(c.arrivalNs - t0, c.periodNs);
        const int64_t onset = tone::onsetFrame(stereo);
        ASSERT_GE(onset, 0);
        EXPECT_NEAR(double(onset), std::max(expected, 0.0), 48.0);
    }
}

TEST_F(LiveStreamTest, NotesTwentyMillisecondsApartStayTwentyApart) {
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
        const double expected = framesAfter(first + tick * 20 * ms - t0, nominalPeriodNs);
        // Silence each earlier note out of the picture by comparing with a
        // stream that lacks this tick's note.
        restart();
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

TEST_F(LiveStreamTest, WritesMadeWhileTheStreamStalledPlayAtOnce) {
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
    // its write delay says.
    restart();
    const auto alone = play(at(t0 + 200 * ms, tone::toneOn(0)), callbacks);
    int64_t second = -1;
    for (size_t f = 0; 2 * f < stereo.size(); ++f)
        if (std::abs(stereo[2 * f] - alone[2 * f]) >= 256) {
            second = int64_t(f);
            break;
        }
    const double expected = 10 * bufferFrames + framesAfter(later - resume, nominalPeriodNs);
    EXPECT_NEAR(double(second), expected, 48.0);
}

// SDL's disk driver writes a file: its callbacks wait for the timed writer,
// so a write made after the callback was due still lands on its frame. A
// real-time device cannot wait and loses it.
TEST_F(LiveStreamTest, DeviceThatWaitsForTheWriterGetsEveryWriteOnItsFrame) {
    using Pace = fmport::LiveStream::Pace;
    constexpr int64_t frame = 300;  // in the second buffer
    for (Pace pace : {Pace::waitsForWriter, Pace::realTime}) {
        SCOPED_TRACE(pace == Pace::realTime ? "real time" : "waits for the writer");
        live = std::make_unique<fmport::LiveStream>();
        live->start(fmport::LiveStream::Mode::device, t0, pace);
        live->writtenUpTo(frame);  // a writer runs: everything before `frame` is written
        std::vector<int16_t> stereo(2 * bufferFrames * 4);
        std::atomic<int32_t> filled{0};
        std::thread device([&] {
            for (int32_t k = 0; k < 4; ++k) {
                live->fill(&stereo[2 * bufferFrames * k], bufferFrames, t0 + k * nominalPeriodNs);
                ++filled;
            }
        });
        // A writer far behind: the device has gone as far as it can without
        // it, and a while more has passed, before the write is made.
        const int32_t reachable = pace == Pace::waitsForWriter ? 1 : 4;  // the first buffer needs nothing of it
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (filled.load() < reachable && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const int32_t filledBeforeTheWrite = filled.load();
        for (const auto& w : tone::toneOn(0)) live->submitAt(w.reg, w.value, frame);
        live->writtenUpTo(frame + 960);
        device.join();
        EXPECT_EQ(filledBeforeTheWrite, reachable);
        if (pace == Pace::waitsForWriter) {
            fmport::Stream offline;
            for (const auto& w : tone::toneOn(0)) offline.submitAt(w.reg, w.value, frame);
            EXPECT_EQ(firstDifference(stereo, renderStream(offline, 4 * bufferFrames, bufferFrames)), -1);
        } else {
            EXPECT_EQ(tone::onsetFrame(stereo), -1);
        }
    }
}

TEST_F(LiveStreamTest, CallOrderWinsOverArrivalStamps) {
    // Two threads stamp their writes before queueing, so a later call can
    // carry an earlier stamp. The key-off called last must end the note,
    // whether its stamp falls in the same buffer or in an earlier one.
    for (int64_t keyOffStamp : {t0 + 8 * ms, t0 + 1 * ms}) {
        SCOPED_TRACE(keyOffStamp - t0);
        restart();
        const auto stereo =
            play(at(t0 + 9 * ms, tone::toneOn(0)) + at(keyOffStamp, {tone::keyOff(0)}),
                 evenCallbacks(nominalPeriodNs, 100));
        const size_t frames = stereo.size() / 2;
        EXPECT_LT(tone::rms(stereo, frames - 4800, frames), 10.0);
    }
}

TEST_F(LiveStreamTest, KeyOffThenKeyOnInOneBufferRestartsTheNote) {
    // Note on, then much later off and on again at the same instant: the
    // release must not win over the new attack.
    const int64_t again = t0 + 200 * ms;
    const auto stereo = play(at(t0, tone::toneOn(0)) + at(again, {tone::keyOff(0)}) +
                                 at(again, tone::toneOn(0)),
                             evenCallbacks(nominalPeriodNs, 100));
    const size_t frames = stereo.size() / 2;
    EXPECT_GT(tone::rms(stereo, frames - 4800, frames), 1000.0);
}

TEST_F(LiveStreamTest, FloodOfWritesKeepsTheFinalRegisterState) {
    // Far more writes than the queue holds, with no callback in between: the
    // stream must end in the state of the last writes, in call order.
    struct Case {
        std::string name;
        bool endsKeyed;
    };
    for (const Case& c : {Case{"ends keyed on", true}, Case{"ends keyed off", false}}) {
        SCOPED_TRACE(c.name);
        restart();
        std::vector<Timed> writes;
        for (int32_t i = 0; i < 3 * fmport::Stream::queueCapacity; ++i)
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

TEST_F(LiveStreamTest, WritesAfterAFloodAreNotLost) {
    // Once the flood has drained, ordinary writes are timed again.
    std::vector<Timed> writes;
    for (int32_t i = 0; i < 2 * fmport::Stream::queueCapacity; ++i)
        writes.push_back({t0 + 1 * ms, 0xA0, i});
    const int64_t late = t0 + 300 * ms;
    writes = writes + at(late, tone::toneOn(0));
    const auto stereo = play(writes, evenCallbacks(nominalPeriodNs, 100));
    const double expected = framesAfter(late - t0, nominalPeriodNs);
    EXPECT_NEAR(double(tone::onsetFrame(stereo)), expected, 48.0);
}

// A player that sleeps until the deadline of each tick's frame and then
// writes the tick for that frame: every write lands exactly (the stream
// equals one rendered offline from the same frames), and the ticks follow the
// device's pace, not the wall's.
TEST_F(LiveStreamTest, PlayerOnTheDeadlinesFollowsTheDevicesClock) {
    constexpr int32_t tickFrames = 960;
    constexpr int32_t ticks = 120;  // 2.4 seconds: 12 ms apart at 0.5 %
    for (double pace : {1.0, 1.005, 0.995, 1.04}) {
        SCOPED_TRACE(pace);
        restart();
        const double periodNs = double(nominalPeriodNs) / pace;
        // Callbacks up to half a millisecond off their pace.
        auto callbackTime = [&](int64_t k) {
            return t0 + int64_t(double(k) * periodNs) + ((k * 7919) % 11 - 5) * 100'000;
        };
        fmport::Stream offline;
        std::vector<int16_t> heard(2 * bufferFrames * 600);
        std::vector<int16_t> reference(heard.size());

        // The player starts half a second after the device.
        int64_t k = 0;
        for (; callbackTime(k) < t0 + 500 * ms; ++k)
            live->fill(&heard[2 * bufferFrames * k], bufferFrames, callbackTime(k));
        const int64_t first = live->clock(t0 + 500 * ms);
        int64_t wake = t0 + 500 * ms;
        int64_t lastWake = 0;
        for (int32_t tick = 0; tick < ticks || size_t(2 * bufferFrames * k) < heard.size();) {
            const bool playerFirst = tick < ticks && wake <= callbackTime(k);
            if (!playerFirst) {
                if (size_t(2 * bufferFrames * (k + 1)) > heard.size()) break;
                live->fill(&heard[2 * bufferFrames * k], bufferFrames, callbackTime(k));
                ++k;
                continue;
            }
            const int64_t frame = first + int64_t{tick} * tickFrames;
            const int32_t channel = tick % 9;
            for (const auto& w : tone::toneOn(channel, 3 + tick % 4)) {
                live->submitAt(w.reg, w.value, frame);
                offline.submitAt(w.reg, w.value, frame);
            }
            const auto off = tone::keyOff(channel, 3 + tick % 4);
            live->submitAt(off.reg, off.value, frame + tickFrames / 2);
            offline.submitAt(off.reg, off.value, frame + tickFrames / 2);
            lastWake = wake;
            ++tick;
            wake = live->deadlineNs(first + int64_t{tick} * tickFrames);
        }
        for (size_t done = 0; done < reference.size(); done += 2 * bufferFrames)
            offline.render(&reference[done], bufferFrames);
        ASSERT_GT(tone::rms(reference, size_t(first), size_t(first) + tickFrames), 1000.0);
        EXPECT_TRUE(heard == reference) << "a tick landed off its frame";

        // The last tick woke when the device (not the wall) reached its frame.
        const int64_t lastFrame = first + int64_t{ticks - 1} * tickFrames - writeDelayFrames;
        const double deviceTime = double(t0) + double(lastFrame) * periodNs / bufferFrames;
        EXPECT_NEAR(double(lastWake), deviceTime, double(nominalPeriodNs));
    }
}

TEST_F(LiveStreamTest, ClockNeverRunsBackwardsAndMapsBackToNow) {
    // Jittery callbacks refit the line every time; a stall makes it skip.
    std::vector<int64_t> callbacks = evenCallbacks(nominalPeriodNs, 100);
    for (int64_t& c : callbacks) c += ((&c - callbacks.data()) * 7919 % 13 - 6) * 150'000;
    const int64_t resume = callbacks.back() + 300 * ms;
    for (int32_t k = 0; k < 50; ++k) callbacks.push_back(resume + k * nominalPeriodNs);

    std::vector<int16_t> buffer(2 * bufferFrames);
    int64_t previous = live->clock(t0);
    for (size_t k = 0; k < callbacks.size(); ++k) {
        live->fill(buffer.data(), bufferFrames, callbacks[k]);
        // Writers ask at any moment up to the next callback.
        const int64_t until = k + 1 < callbacks.size() ? callbacks[k + 1] : callbacks[k] + 5 * ms;
        for (int64_t now = callbacks[k]; now < until; now += 700'000) {
            const int64_t clock = live->clock(now);
            EXPECT_GE(clock, previous);
            previous = clock;
            EXPECT_NEAR(double(live->deadlineNs(clock)), double(now), double(nominalPeriodNs));
            EXPECT_LE(live->deadlineNs(clock), live->deadlineNs(clock + 1));
        }
    }
}

// ---------------------------------------------------------------------------
// The stream on its own: frames, no clock.

constexpr int32_t tickFrames = 960;

// Key-ons at f, f + 960, f + 1920 ... on channels 0, 1, 2 ...: each changes
// the output exactly at its frame, inside a buffer or on its edge, and the
// whole equals a chip written by hand at those frames.
TEST(StreamTest, WritesTakeEffectAtTheirFrame) {
    constexpr int32_t ticks = 5;
    constexpr int32_t frames = 6'000;
    for (int32_t start : {0, 100, 255, 256, 511, 1'000}) {
        for (int32_t chunk : {256, 100}) {
            SCOPED_TRACE("first tick at " + std::to_string(start) + ", rendered " +
                         std::to_string(chunk) + " at a time");
            std::vector<std::vector<int16_t>> withTicks;
            for (int32_t played = 0; played <= ticks; ++played) {
                fmport::Stream stream;
                for (int32_t tick = 0; tick < played; ++tick)
                    for (const auto& w : tone::toneOn(tick, 3 + tick))
                        stream.submitAt(w.reg, w.value, start + tick * tickFrames);
                withTicks.push_back(renderStream(stream, frames, chunk));
            }
            for (int32_t tick = 0; tick < ticks; ++tick) {
                SCOPED_TRACE(tick);
                const int64_t at = start + tick * tickFrames;
                const int64_t change = firstDifference(withTicks[tick], withTicks[tick + 1]);
                EXPECT_GE(change, at);
                EXPECT_LE(change, at + 1);
            }

            fmport::Chip byHand;
            std::vector<int16_t> expected(2 * frames);
            int32_t done = 0;
            for (int32_t tick = 0; tick < ticks; ++tick) {
                const int32_t at = start + tick * tickFrames;
                byHand.render(&expected[2 * static_cast<size_t>(done)], at - done);
                done = at;
                for (const auto& w : tone::toneOn(tick, 3 + tick)) byHand.write(w.reg, w.value);
            }
            byHand.render(&expected[2 * static_cast<size_t>(done)], frames - done);
            EXPECT_TRUE(withTicks[ticks] == expected);
        }
    }
}

// A song between two silences: the chip restarts where the song starts and
// runs through the song's own silence; after its end an idle chip skips.
TEST(StreamTest, SongStartAndEndTakeEffectAtTheirFrames) {
    constexpr int32_t start = 40'037;  // inside a buffer
    constexpr int32_t pause = start + 3'000;
    constexpr int32_t again = start + 20'000;
    constexpr int32_t end = start + 26'000;
    constexpr int32_t frames = end + 48'000;
    const auto before = tone::toneOn(0, 6, 0x155);
    const auto note = tone::toneOn(1, 5, 0x1C0);

    fmport::Stream stream;
    for (const auto& w : before) stream.submitAt(w.reg, w.value, 0);
    stream.submitAt(tone::keyOff(0, 6, 0x155).reg, tone::keyOff(0, 6, 0x155).value, 3'000);
    stream.songStartAt(start);
    for (const auto& w : note) stream.submitAt(w.reg, w.value, start);
    stream.submitAt(tone::keyOff(1, 5, 0x1C0).reg, tone::keyOff(1, 5, 0x1C0).value, pause);
    for (const auto& w : note) stream.submitAt(w.reg, w.value, again);
    stream.submitAt(tone::keyOff(1, 5, 0x1C0).reg, tone::keyOff(1, 5, 0x1C0).value, end);
    stream.songEndAt(end);
    const auto heard = renderStream(stream, frames, 256);

    fmport::Chip byHand;
    std::vector<int16_t> expected(2 * static_cast<size_t>(frames));
    int32_t done = 0;
    auto renderTo = [&](int32_t frame) {
        byHand.render(&expected[2 * static_cast<size_t>(done)], frame - done);
        done = frame;
    };
    for (const auto& w : before) byHand.write(w.reg, w.value);
    renderTo(3'000);
    byHand.write(tone::keyOff(0, 6, 0x155).reg, tone::keyOff(0, 6, 0x155).value);
    renderTo(start);
    ASSERT_TRUE(byHand.restart());
    byHand.setIdleSkipping(false);
    for (const auto& w : note) byHand.write(w.reg, w.value);
    renderTo(pause);
    byHand.write(tone::keyOff(1, 5, 0x1C0).reg, tone::keyOff(1, 5, 0x1C0).value);
    renderTo(again);
    for (const auto& w : note) byHand.write(w.reg, w.value);
    renderTo(end);
    byHand.write(tone::keyOff(1, 5, 0x1C0).reg, tone::keyOff(1, 5, 0x1C0).value);
    byHand.setIdleSkipping(true);
    renderTo(frames);

    EXPECT_EQ(firstDifference(heard, expected), -1);
    EXPECT_GT(tone::rms(heard, again + 1'000, end), 1000.0);
    // Once the last note has died the chip stops emulating again.
    EXPECT_TRUE(stream.chip().idle());
    EXPECT_LT(stream.chip().emulatedFrames(), frames - 24'000);
}

TEST(StreamTest, LateWritesComeFirstInCallOrder) {
    struct Case {
        std::string name;
        std::vector<Timed> writes;  // the "arrival" is the frame here
        bool sounds;
    };
    const int64_t now = 1'000;  // the next frame to render
    auto key = [](int64_t frame, bool on) {
        return std::vector<Timed>{{frame, 0xB0, on ? 0x3A : 0x1A}};
    };
    const auto tone0 = at(0, tone::toneOn(0));
    const std::vector<Case> cases{
        {"past key-on, then key-off for an earlier frame", tone0 + key(500, true) + key(200, false),
         false},
        {"past key-off, then key-on for an earlier frame", tone0 + key(500, false) + key(200, true),
         true},
        {"future key-on, then a late key-off follows it",
         tone0 + key(now + 100, true) + key(10, false), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fmport::Stream stream;
        renderStream(stream, int32_t(now), 256);
        for (const Timed& w : c.writes) stream.submitAt(w.reg, w.value, w.arrivalNs);
        const auto after = renderStream(stream, 9'600, 256);
        const double level = tone::rms(after, 4'800, 9'600);
        if (c.sounds) {
            EXPECT_GT(level, 1000.0);
        } else {
            EXPECT_LT(level, 10.0);
        }
    }

    // Late writes sound at the start of the next render, as if made for it.
    fmport::Stream late, onTime;
    renderStream(late, int32_t(now), 256);
    renderStream(onTime, int32_t(now), 256);
    for (const auto& w : tone::toneOn(0)) {
        late.submitAt(w.reg, w.value, 300);
        onTime.submitAt(w.reg, w.value, now);
    }
    EXPECT_TRUE(renderStream(late, 2'000, 256) == renderStream(onTime, 2'000, 256));
}

TEST(StreamTest, SkippedFramesAreNotRenderedAndTheirWritesComeAtOnce) {
    fmport::Stream stream;
    for (const auto& w : tone::toneOn(0)) stream.submitAt(w.reg, w.value, 3'000);
    stream.skipTo(10'000);
    stream.skipTo(5'000);  // never backwards
    EXPECT_EQ(stream.frame(), 10'000);
    const auto sound = renderStream(stream, 256, 256);
    EXPECT_LE(tone::onsetFrame(sound), 2);
    EXPECT_EQ(stream.frame(), 10'256);
}

TEST(WriteQueueTest, PlaceInBuffer) {
    struct Case {
        int64_t frame;
        int32_t expected;
    };
    // Buffer of 256 frames starting at frame 1024.
    const std::vector<Case> cases{
        {1024, 0}, {1100, 76}, {1279, 255}, {1280, fmport::notDue}, {5000, fmport::notDue},
        {1023, 0},  // late: at the start, never in the past
        {0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(fmport::offsetInBuffer(c.frame, 1024, 256), c.expected);
    }
}

// Two threads submit notes for the frames just ahead while a third renders.
// Each ends its channel with a key-off: a lost or reordered write would leave
// a note sounding for ever.
TEST(StreamThreadsTest, SubmitWhileRendering) {
    fmport::Stream stream;
    std::atomic<bool> writing{true};
    std::thread renderer([&] {
        std::vector<int16_t> buffer(2 * bufferFrames);
        while (writing.load()) stream.render(buffer.data(), bufferFrames);
    });
    std::vector<std::thread> writers;
    for (int32_t channel = 0; channel < 2; ++channel)
        writers.emplace_back([&stream, channel] {
            for (int32_t note = 0; note < 300; ++note) {
                const int64_t frame = stream.frame() + (note * 37) % 700;
                for (const auto& w : tone::toneOn(channel, 3 + note % 4))
                    stream.submitAt(w.reg, w.value, frame);
                const auto off = tone::keyOff(channel, 3 + note % 4);
                stream.submitAt(off.reg, off.value, frame + 100);
                std::this_thread::yield();
            }
        });
    for (auto& w : writers) w.join();
    writing = false;
    renderer.join();

    renderStream(stream, 1'000 * 48, bufferFrames);
    EXPECT_TRUE(stream.chip().idle());
}

}  // namespace
