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

#include "fmport/chip_internal.h"
#include "fmport/device_internal.h"
#include "fmport/fmport.h"
#include "fmport/test_tone_internal.h"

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

class DeviceTest : public ::testing::Test {
protected:
    void TearDown() override { fmport::device::close(); }
};

TEST_F(DeviceTest, OpensWithADriverAndStaysUsableWithout) {
    struct Case {
        const char* driver;
        bool opens;
    };
    for (const Case& c : {Case{"dummy", true}, Case{"nonexistent", false}}) {
        SCOPED_TRACE(c.driver);
        DriverEnvironment environment(c.driver);
        EXPECT_EQ(fmport::device::open(), c.opens);
        send(tone::toneOn(0));
        if (!c.opens) {
            std::vector<int16_t> stereo(2 * 4800);
            fmport::chip::render(stereo.data(), 4800);
            EXPECT_GT(tone::rms(stereo, 2400, 4800), 1000.0);
        }
        fmport::device::close();
    }
}

TEST_F(DeviceTest, NoDriverChosenReturnsEitherWay) {
    // With no driver named, SDL tries the machine's own; on a machine without
    // a sound card that fails and the library must carry on silently.
    DriverEnvironment environment(nullptr);
    fmport::device::open();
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
    ASSERT_TRUE(fmport::device::open());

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

    fmport::device::close();
    unsetenv("SDL_DISKAUDIOFILE");
    std::remove(path.c_str());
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
    static std::atomic<int32_t> calls{0};
    for (int32_t thread = 0; thread < 2; ++thread)
        std::thread([thread] {
            for (int32_t i = 0;; ++i) {
                oplout(0xA0 + (i + thread) % 9, i);
                oplout(0xB0 + (i + thread) % 9, 0x20 | (i & 0x1F));
                calls.fetch_add(1, std::memory_order_relaxed);
            }
        }).detach();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (calls.load(std::memory_order_relaxed) < 200'000) {
        if (Clock::now() > deadline) std::exit(3);  // writers stuck
        std::this_thread::yield();
    }
    std::exit(0);
}

TEST(ExitTest, ExitWhileAnotherThreadWrites) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWhileWriting("dummy"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(exitWhileWriting("nonexistent"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(exitWhileWriting(nullptr), ::testing::ExitedWithCode(0), "");
}

}  // namespace
