// The library on Windows' WASAPI: the sample layouts and periods it picks,
// and the device itself with no sound output and with one (under Wine: the
// audio drivers disabled, or ALSA's null device).
#include <gtest/gtest.h>

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fmport/chip.h"
#include "fmport/exit_writers_internal.h"
#include "fmport/fmport.h"
#include "fmport/library_internal.h"
#include "fmport/test_tone_internal.h"
#include "fmport/timing_internal.h"
#include "fmport/wasapi_internal.h"

namespace {

namespace tone = fmport::testtone;
using Clock = std::chrono::steady_clock;
using fmport::wasapi::Layout;

// ---------------------------------------------------------------------------
// Without a device

TEST(WasapiLayoutTest, StereoFramesBecomeTheDeviceSamples) {
    const std::vector<int16_t> stereo{32767, -32768, 1000, -1, 0, 7};
    struct Case {
        std::string name;
        Layout layout;
        std::vector<float> expected;  // per frame and channel, in 16-bit units
    };
    const std::vector<Case> cases{
        {"16-bit stereo", {Layout::Kind::int16, 2}, {32767, -32768, 1000, -1, 0, 7}},
        {"float stereo", {Layout::Kind::float32, 2}, {32767, -32768, 1000, -1, 0, 7}},
        {"16-bit mono: the mean", {Layout::Kind::int16, 1}, {0, 499, 3}},
        {"float 5.1: left and right, the rest silent",
         {Layout::Kind::float32, 6},
         {32767, -32768, 0, 0, 0, 0, 1000, -1, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0}},
        {"16-bit quadraphonic", {Layout::Kind::int16, 4}, {32767, -32768, 0, 0, 1000, -1, 0, 0, 0, 7, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.expected.size(), size_t(3 * c.layout.channels));
        std::vector<unsigned char> out(size_t(3 * c.layout.bytesPerFrame()) + 16, 0xAB);
        fmport::wasapi::convert(stereo.data(), 3, c.layout, out.data());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            if (c.layout.kind == Layout::Kind::int16) {
                int16_t sample = 0;
                std::memcpy(&sample, &out[2 * i], sizeof sample);
                EXPECT_EQ(sample, c.expected[i]) << "sample " << i;
            } else {
                float sample = 0;
                std::memcpy(&sample, &out[4 * i], sizeof sample);
                EXPECT_EQ(sample, c.expected[i] / 32768.0f) << "sample " << i;
            }
        }
        // Nothing written past the frames.
        EXPECT_TRUE(std::all_of(out.end() - 16, out.end(), [](unsigned char b) { return b == 0xAB; }));
    }
}

// The period asked of the low-latency engine, and the write delay it gives.
TEST(WasapiPeriodTest, LongestPeriodWithinOurBuffer) {
    struct Case {
        int32_t fundamental, shortest, longest;
        int32_t period;      // 0: none, the engine's default period is used
        int32_t delayFor;    // the period the write delay is then set for
    };
    const std::vector<Case> cases{
        {48, 48, 480, 240, 240},      // Windows 10's usual offer
        {128, 128, 1024, 256, 256},   // exactly our buffer
        {32, 64, 160, 160, 160},      // every period shorter than our buffer
        {100, 300, 1000, 0, 480},     // the shortest is too long
        {480, 480, 480, 0, 480},      // no choice at all (10 ms)
        {0, 0, 0, 0, 480},            // nothing offered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fundamental << " " << c.shortest << " " << c.longest);
        EXPECT_EQ(fmport::wasapi::choosePeriod(c.fundamental, c.shortest, c.longest, fmport::timing::bufferFrames),
                  c.period);
    }
    // A period up to our buffer keeps the delay SDL has; a longer one
    // becomes the delay, with the same margin.
    EXPECT_EQ(fmport::timing::writeDelayFor(240), fmport::timing::writeDelayFrames);
    EXPECT_EQ(fmport::timing::writeDelayFor(256), 256 + 48);
    EXPECT_EQ(fmport::timing::writeDelayFor(480), 480 + 48);
}

// ---------------------------------------------------------------------------
// The device. Each suite needs its own Wine set-up (tests/CMakeLists.txt:
// FMPORT_TEST_AUDIO names it) and is skipped elsewhere.

bool audioIs(const char* setup) {
    const char* actual = std::getenv("FMPORT_TEST_AUDIO");
    return actual != nullptr && std::strcmp(actual, setup) == 0;
}

fmport::Device& device() { return fmport::library().device; }
fmport::LiveStream& live() { return fmport::library().live; }

void send(const std::vector<tone::Write>& writes) {
    for (const auto& w : writes) EXPECT_EQ(oplout(w.reg, w.value), 0);
}

class NoAudioDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!audioIs("none")) GTEST_SKIP() << "needs FMPORT_TEST_AUDIO=none (Wine's audio drivers disabled)";
    }
    void TearDown() override { device().close(); }
};

TEST_F(NoAudioDeviceTest, OneLineReasonAndTheChipStillWorks) {
    EXPECT_EQ(oplinit(), 0);
    ASSERT_NE(oplerror(), nullptr);
    const std::string reason = oplerror();
    std::cout << "reason: " << reason << "\n";
    EXPECT_EQ(reason.rfind("no audio device: ", 0), 0u) << reason;
    EXPECT_GT(reason.size(), std::string("no audio device: ").size()) << reason;
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
    // In words: a code means nothing to whoever has no sound output.
    EXPECT_EQ(reason.find("error 0x"), std::string::npos) << reason;

    // Writes reach the silent chip straight away.
    send(tone::toneOn(0));
    std::vector<int16_t> stereo(2 * 4800);
    live().renderDirect(stereo.data(), 4800);
    EXPECT_GT(tone::rms(stereo, 2400, 4800), 1000.0);
    send({tone::keyOff(0)});

    // Opening again gives the same answer.
    EXPECT_FALSE(device().open());
    ASSERT_NE(oplerror(), nullptr);
    EXPECT_EQ(std::string(oplerror()), reason);
}

TEST_F(NoAudioDeviceTest, TheClockIsTheSteadyClock) {
    EXPECT_FALSE(device().open());
    const int64_t startNs = fmport::timing::nowNs();
    const long long start = oplclock();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const long long end = oplclock();
    const int64_t endNs = fmport::timing::nowNs();
    EXPECT_GE(end - start, 30 * 48 - 1);
    EXPECT_LE(double(end - start), double(endNs - startNs) * 48'000 / 1e9 + 1);
    EXPECT_NEAR(double(oplframens(end + 48'000) - oplframens(end)), 1e9, 1.0);
    EXPECT_EQ(live().writeDelay(), fmport::timing::writeDelayFrames);
}

// What the device played, as ALSA's file plugin under Wine's null device
// wrote it (FMPORT_TEST_HEARD names the file): the mix format's 32-bit
// floats, stereo, which hold our 16-bit samples exactly. Wine adds a little
// silence of its own where its buffer ran dry.
class Heard {
public:
    Heard() {
        const char* file = std::getenv("FMPORT_TEST_HEARD");
        if (file != nullptr) path = file;
    }
    bool known() const { return !path.empty(); }
    // Before the device opens: the next stream starts the file afresh.
    void forget() const { std::remove(path.c_str()); }

    std::vector<int16_t> stream() const {
        std::ifstream file(path, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        std::vector<float> samples(bytes.size() / 8 * 2);
        if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        std::vector<int16_t> stereo(samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            stereo[i] = static_cast<int16_t>(std::lround(samples[i] * 32768.0f));
        return stereo;
    }
    size_t frames() const {
        std::ifstream file(path, std::ios::binary | std::ios::ate);
        return file ? size_t(file.tellg()) / 8 : 0;
    }
    // Polls until `done` holds for the stream so far, or ten seconds pass.
    template <typename Condition>
    bool waitFor(Condition done) const {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            if (done(stream())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    std::string path;
};

class WasapiDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!audioIs("null") || !heard.known())
            GTEST_SKIP() << "needs FMPORT_TEST_AUDIO=null and FMPORT_TEST_HEARD (Wine on ALSA's null device)";
        device().close();
        heard.forget();
    }
    void TearDown() override { device().close(); }
    // Opens the device on a fresh capture file.
    bool reopen() const {
        device().close();
        heard.forget();
        return device().open();
    }
    // Once the device has played at least `frames` more than now.
    bool hearMore(size_t frames) const {
        const size_t target = heard.frames() + frames;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (heard.frames() < target) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    Heard heard;
};

TEST_F(WasapiDeviceTest, OpensAndPlaysOnTheDevicesClock) {
    EXPECT_EQ(oplinit(), 0);
    ASSERT_EQ(oplerror(), nullptr) << oplerror();
    // COM lives on the audio thread: this thread may still choose its own
    // apartment (a window's single-threaded one, say).
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
    // Wine's engine runs 10 ms periods: longer than our buffer.
    const int32_t delay = live().writeDelay();
    std::cout << "write delay: " << delay << " frames\n";
    EXPECT_GE(delay, fmport::timing::writeDelayFrames);
    EXPECT_LE(delay, fmport::timing::writeDelayFor(fmport::sampleRate / 10));
    ASSERT_TRUE(hearMore(9'600)) << "the device takes no samples";

    // The clock moves with the device and never back; a write made by the
    // deadline of the current clock is due within a period of now.
    long long previous = oplclock();
    const auto end = Clock::now() + std::chrono::milliseconds(150);
    while (Clock::now() < end) {
        const long long clock = oplclock();
        EXPECT_GE(clock, previous);
        previous = clock;
        EXPECT_LT(oplframens(clock), oplframens(clock + 960));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(previous, 0);
}

TEST_F(WasapiDeviceTest, PlainWritesSoundAndFade) {
    ASSERT_TRUE(reopen());
    send(tone::toneOn(0));
    size_t keyOffFrame = 0;
    ASSERT_TRUE(heard.waitFor([&](const std::vector<int16_t>& s) {
        const size_t frames = s.size() / 2;
        keyOffFrame = frames;
        return frames > 4800 && tone::rms(s, frames - 2400, frames) > 1000.0;
    })) << "no tone";
    send({tone::keyOff(0)});
    EXPECT_TRUE(heard.waitFor([&](const std::vector<int16_t>& s) {
        const size_t frames = s.size() / 2;
        return frames > keyOffFrame + 24'000 && tone::rms(s, frames - 4800, frames) < 10.0;
    })) << "the tone does not fade";
}

// Writes for frames ahead land exactly: what the device was given equals the
// same writes rendered offline, sample for sample. A device that stalls
// past the clock's patience skips frames; such a try is made again.
TEST_F(WasapiDeviceTest, TimedWritesLandOnTheirFrames) {
    const std::vector<tone::Timed> writes = tone::timedScript();
    constexpr int32_t span = tone::timedSpan;
    fmport::Stream offline;
    for (const tone::Timed& t : writes) offline.submitAt(t.write.reg, t.write.value, t.frame);
    std::vector<int16_t> expected(2 * span);
    offline.render(expected.data(), span);
    const int64_t expectedOnset = tone::onsetFrame(expected, 1);
    ASSERT_GE(expectedOnset, 0);

    bool landed = false;
    for (int32_t attempt = 0; attempt < 3 && !landed; ++attempt) {
        ASSERT_TRUE(reopen());  // silent again
        // Let the clock settle on the device's pace first.
        ASSERT_TRUE(hearMore(9'600));
        const long long first = oplclock() + 9'600;  // 200 ms ahead
        for (const tone::Timed& t : writes) oploutat(t.write.reg, t.write.value, first + t.frame);
        // Nothing sounded before: the first sample off zero is the first write's.
        int64_t onset = -1;
        std::vector<int16_t> played;
        ASSERT_TRUE(heard.waitFor([&](const std::vector<int16_t>& s) {
            played = s;
            onset = tone::onsetFrame(played, 1);
            return onset >= 0 && played.size() / 2 >= size_t(onset + span);
        })) << "the notes never came";
        ASSERT_GE(onset, expectedOnset);
        landed = std::equal(expected.begin(), expected.end(), played.begin() + 2 * (onset - expectedOnset));
        if (!landed) std::cout << "attempt " << attempt << ": a write landed off its frame\n";
    }
    EXPECT_TRUE(landed) << "a write landed off its frame on every try";
}

// While the device plays, a chip that has gone silent stops emulating and
// a held note keeps it going.
TEST_F(WasapiDeviceTest, SilentChipGoesIdleWhileTheDevicePlays) {
    for (const bool release : {false, true}) {
        SCOPED_TRACE(release ? "released" : "held");
        ASSERT_TRUE(reopen());
        send(tone::toneOn(0));
        ASSERT_TRUE(hearMore(4'800));
        if (release) send({tone::keyOff(0)});
        ASSERT_TRUE(hearMore(24'000));  // the release takes about 150 ms
        device().close();               // no fill runs: the chip may be looked at
        EXPECT_EQ(live().idle(), release);
    }
}

TEST_F(WasapiDeviceTest, CloseIsCleanAndSafeTwice) {
    ASSERT_TRUE(reopen());
    ASSERT_TRUE(hearMore(4'800));
    device().close();
    const size_t played = heard.frames();
    device().close();
    ASSERT_NE(oplerror(), nullptr);
    EXPECT_EQ(std::string(oplerror()).rfind("no audio device: ", 0), 0u);
    // Writes after closing are dropped, and nothing more is rendered.
    send(tone::toneOn(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(heard.frames(), played);
    // And the device opens again.
    EXPECT_TRUE(reopen());
    EXPECT_EQ(oplerror(), nullptr);
    EXPECT_TRUE(hearMore(4'800));
}

// The program may exit while its player thread is still writing: the exit
// closes the device (the audio thread ends, COM is released) and must
// neither hang nor crash, with a device and without.
[[noreturn]] void exitWhileWriting(bool onADevice) {
    oplinit();
    if ((oplerror() == nullptr) != onADevice) std::exit(4);
    fmport::test::exitWhileTwoThreadsWrite();
}

TEST_F(NoAudioDeviceTest, ExitWhileAnotherThreadWrites) {
    EXPECT_EXIT(exitWhileWriting(false), ::testing::ExitedWithCode(0), "");
}

TEST_F(WasapiDeviceTest, ExitWhileAnotherThreadWrites) {
    EXPECT_EXIT(exitWhileWriting(true), ::testing::ExitedWithCode(0), "");
}

}  // namespace
