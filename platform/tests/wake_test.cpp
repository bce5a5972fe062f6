// Waking the key wait from another thread (the player after raising a redraw
// flag), on SDL's dummy driver and on X, where the wait sleeps in poll() on
// the X connection and an eventfd. The X cases run on a private Xvfb and are
// skipped where there is none.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sdl_platform.h"
#include "platform/tests/x_server.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The environment a test changed, put back afterwards.
class SavedEnvironment {
public:
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }
    ~SavedEnvironment() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
            else unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

class KeyWaitWake : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const std::string driver = GetParam();
        if (driver == "x11") {
            if (testx::privateDisplay() < 0) GTEST_SKIP() << "no Xvfb to run on";
            environment.set("DISPLAY", ":" + std::to_string(testx::privateDisplay()));
        }
        environment.set("SDL_VIDEODRIVER", driver);
        ASSERT_TRUE(window.openWindow()) << window.lastError();
        window.nextKey(50);  // what the new window brings
    }

    SavedEnvironment environment;
    platform::SdlPlatform window;
};

TEST_P(KeyWaitWake, FromAnotherThreadEndsAnUnlimitedWait) {
    std::thread player([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        window.wake();
    });
    const auto start = Clock::now();
    const auto key = window.nextKey(-1);
    const auto waited = msSince(start);
    player.join();
    EXPECT_FALSE(key.has_value());
    EXPECT_GE(waited, 50);
    EXPECT_LT(waited, 2000);
}

TEST_P(KeyWaitWake, BeforeTheWaitEndsOneWaitOnly) {
    window.wake();
    window.wake();
    const auto start = Clock::now();
    EXPECT_FALSE(window.nextKey(5000).has_value());
    EXPECT_LT(msSince(start), 1000);
    // No second wake is left over: this wait runs to its timeout.
    const auto second = Clock::now();
    EXPECT_FALSE(window.nextKey(100).has_value());
    EXPECT_GE(msSince(second), 90);
    // And waking works again afterwards.
    window.wake();
    const auto third = Clock::now();
    EXPECT_FALSE(window.nextKey(5000).has_value());
    EXPECT_LT(msSince(third), 1000);
}

TEST_P(KeyWaitWake, KeysAreNotLostToIt) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = SDLK_F2;
    e.key.keysym.scancode = SDL_SCANCODE_F2;
    SDL_PushEvent(&e);
    window.wake();
    int32_t keysSeen = 0;
    for (int i = 0; i < 3; ++i)
        if (auto key = window.nextKey(50)) {
            EXPECT_EQ(key->code, 15615);
            ++keysSeen;
        }
    EXPECT_EQ(keysSeen, 1);
}

INSTANTIATE_TEST_SUITE_P(Drivers, KeyWaitWake, ::testing::Values("dummy", "x11"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
