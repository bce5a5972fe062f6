// The library on a real SDL audio driver, and with none.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "fmport/chip.h"
#include "fmport/exit_writers_internal.h"
#include "fmport/fmport.h"
#include "fmport/library_internal.h"
#include "fmport/test_tone_internal.h"
#include "fmport/timing_internal.h"

namespace {

namespace tone = fmport::testtone;
using Clock = std::chrono::steady_clock;

// Sets SDL_AUDIODRIVER (nullptr: unset) and friends for one test, restoring
// them afterwards.
class DriverEnvironment {
public:
    explicit DriverEnvironment(const char* driver) {
        const char* before = std::getenv("SDL_AUDIODRIVER");
        hadDriver = before != nullptr;
        if (hadDriver) previous = before;
        set(driver);
    }
    ~DriverEnvironment() { set(hadDriver ? previous.c_str() : nullptr); }

private:
    static void set(const char* driver) {
        if (driver) {
            setenv("SDL_AUDIODRIVER", driver, 1);
        } else {
            unsetenv("SDL_AUDIODRIVER");
        }
    }
    bool hadDriver = false;
    std::string previous;
};

void send(const std::vector<tone::Write>& writes) {
    for (const auto& w : writes) EXPECT_EQ(oplout(w.reg, w.value), 0);
}

fmport::Device& device() { return fmport::library().device; }

class DeviceTest : public ::testing::Test {
protected:
    void TearDown() override { device().close(); }
};

TEST_F(DeviceTest, OpensWithADriverAndStaysUsableWithout) {
    struct Case {
        const char* driver;
        bool opens;
    };
    for (const Case& c : {Case{"dummy", true}, Case{"nosuchdriver", false}}) {
        SCOPED_TRACE(c.driver);
        DriverEnvironment environment(c.driver);
        EXPECT_EQ(device().open(), c.opens);
        send(tone::toneOn(0));
        if (c.opens) {
            EXPECT_EQ(oplerror(), nullptr);
        } else {
            // The reason names the device and carries SDL's own words.
            ASSERT_NE(oplerror(), nullptr);
            const std::string reason = oplerror();
            EXPECT_EQ(reason.rfind("no audio device: ", 0), 0u) << reason;
            EXPECT_GT(reason.size(), std::string("no audio device: ").size()) << reason;
            EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
            std::vector<int16_t> stereo(2 * 4800);
            fmport::library().live.renderDirect(stereo.data(), 4800);
            EXPECT_GT(tone::rms(stereo, 2400, 4800), 1000.0);
        }
        device().close();
        EXPECT_NE(oplerror(), nullptr) << "closed, and still no reason";
    }
}

// On a device and without one: the clock never runs backwards, and a write
// made by the deadline of the current clock is due about now.
TEST_F(DeviceTest, ClockAndDeadlinesAgreeWithNow) {
    // Across reopening too: a frame once given out never comes round again.
    long long previous = oplclock();
    for (const char* driver : {"dummy", "nosuchdriver", "dummy"}) {
        SCOPED_TRACE(driver);
        DriverEnvironment environment(driver);
        device().open();
        constexpr double buffer = double(fmport::timing::bufferFrames) * 1e9 / fmport::sampleRate;
        const auto end = Clock::now() + std::chrono::milliseconds(150);
        while (Clock::now() < end) {
            const int64_t before = fmport::timing::nowNs();
            const long long clock = oplclock();
            const long long deadline = oplframens(clock);
            const int64_t after = fmport::timing::nowNs();
            EXPECT_GE(clock, previous);
            previous = clock;
            EXPECT_GE(double(deadline), double(before) - buffer);
            EXPECT_LE(double(deadline), double(after) + buffer);
            EXPECT_LT(oplframens(clock), oplframens(clock + 960));
            std::this_thread::sleep_for(std::chrono::microseconds(700));
        }
        device().close();
    }
}

TEST_F(DeviceTest, WithoutADeviceTheClockIsTheSteadyClock) {
    DriverEnvironment environment("nosuchdriver");
    device().open();
    const int64_t startNs = fmport::timing::nowNs();
    const long long start = oplclock();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const long long end = oplclock();
    const int64_t endNs = fmport::timing::nowNs();
    // 48 frames a millisecond, for at least the 30 ms slept.
    EXPECT_GE(end - start, 30 * 48 - 1);
    EXPECT_LE(double(end - start), double(endNs - startNs) * 48'000 / 1e9 + 1);
    // A deadline is the time that frame minus the write delay comes round.
    EXPECT_NEAR(double(oplframens(end + 48'000) - oplframens(end)), 1e9, 1.0);
}

TEST_F(DeviceTest, NoDriverChosenReturnsEitherWay) {
    // With no driver named, SDL tries the machine's own; on a machine without
    // a sound card that fails and the library must carry on silently.
    DriverEnvironment environment(nullptr);
    device().open();
    send(tone::toneOn(0));
    send({tone::keyOff(0)});
}

// Frames of the raw stereo stream the disk driver has written so far.
std::vector<int16_t> readStream(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<int16_t> stereo(bytes.size() / 4 * 2);
    if (!stereo.empty()) std::memcpy(stereo.data(), bytes.data(), stereo.size() * sizeof(int16_t));
    return stereo;
}

// Polls the stream file until `done` holds for it, or five seconds pass.
template <typename Condition>
bool waitForStream(const std::string& path, Condition done) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        if (done(readStream(path))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(DeviceTest, DiskDriverHearsKeyOnAndKeyOff) {
    const std::string path =
        ::testing::TempDir() + "fmport_disk_stream_" + std::to_string(getpid()) + ".raw";
    std::remove(path.c_str());
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    DriverEnvironment environment("disk");
    ASSERT_TRUE(device().open());

    send(tone::toneOn(0));
    size_t keyOffFrame = 0;
    ASSERT_TRUE(waitForStream(path, [&](const std::vector<int16_t>& stereo) {
        const size_t frames = stereo.size() / 2;
        keyOffFrame = frames;
        return frames > 4800 && tone::rms(stereo, frames - 2400, frames) > 1000.0;
    })) << "no tone in the stream";

    send({tone::keyOff(0)});
    // A tenth of a second of silence, half a second after the key-off.
    EXPECT_TRUE(waitForStream(path, [&](const std::vector<int16_t>& stereo) {
        const size_t frames = stereo.size() / 2;
        return frames > keyOffFrame + 24000 && tone::rms(stereo, frames - 4800, frames) < 10.0;
    })) << "the tone does not fade";

    device().close();
    unsetenv("SDL_DISKAUDIOFILE");
    std::remove(path.c_str());
}

// Writes for frames a little ahead land exactly: the device's stream equals
// the same writes rendered offline, note for note and sample for sample.
TEST_F(DeviceTest, DiskDriverPlacesTimedWritesOnTheirFrames) {
    const std::string path =
        ::testing::TempDir() + "fmport_disk_timed_" + std::to_string(getpid()) + ".raw";
    std::remove(path.c_str());
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    DriverEnvironment environment("disk");
    ASSERT_TRUE(device().open());
    // Let the clock settle on the device's pace first.
    ASSERT_TRUE(
        waitForStream(path, [](const std::vector<int16_t>& s) { return s.size() > 2 * 9600; }));

    const std::vector<tone::Timed> writes = tone::timedScript();
    constexpr int32_t span = tone::timedSpan;

    const long long first = oplclock() + 4'800;  // 100 ms ahead
    fmport::Stream offline;
    for (const tone::Timed& t : writes) {
        oploutat(t.write.reg, t.write.value, first + t.frame);
        offline.submitAt(t.write.reg, t.write.value, t.frame);
    }
    std::vector<int16_t> expected(2 * span);
    offline.render(expected.data(), span);
    const int64_t expectedOnset = tone::onsetFrame(expected, 1);
    ASSERT_GE(expectedOnset, 0);

    // Nothing sounded before: the first sample off zero is the first write's.
    int64_t onset = -1;
    std::vector<int16_t> heard;
    EXPECT_TRUE(waitForStream(path, [&](const std::vector<int16_t>& stereo) {
        onset = tone::onsetFrame(stereo, 1);
        heard = stereo;
        return onset >= 0 && heard.size() / 2 >= size_t(onset + span);
    })) << "the notes never came";
    device().close();
    unsetenv("SDL_DISKAUDIOFILE");
    std::remove(path.c_str());
    ASSERT_GE(onset, expectedOnset);

    const auto start = heard.begin() + 2 * (onset - expectedOnset);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), start))
        << "a write landed off its frame";
}

// The program may exit while its player thread is still writing: the exit
// must neither hang nor crash, with or without a device.
[[noreturn]] void exitWhileWriting(const char* driver) {
    if (driver) {
        setenv("SDL_AUDIODRIVER", driver, 1);
    } else {
        unsetenv("SDL_AUDIODRIVER");
    }
    oplinit();
    fmport::test::exitWhileTwoThreadsWrite();
}

TEST(ExitTest, ExitWhileAnotherThreadWrites) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWhileWriting("dummy"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(exitWhileWriting("nosuchdriver"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(exitWhileWriting(nullptr), ::testing::ExitedWithCode(0), "");
}

}  // namespace
