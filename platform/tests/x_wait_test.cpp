// The sleep on the X connection under the key wait, on a private Xvfb
// (skipped where there is none): what ends it, and that events Xlib already
// read along with a reply end it at once rather than wait in Xlib's queue
// while the socket stays quiet.
#include "platform/x_wait.h"

// gtest before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/tests/x_server.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(XWait, SleepEndsForQueuedEventsTheWakeFdAndTheServer) {
    if (testx::privateDisplay() < 0) GTEST_SKIP() << "no Xvfb to run on";
    const std::string name = ":" + std::to_string(testx::privateDisplay());
    Display* display = XOpenDisplay(name.c_str());
    ASSERT_NE(display, nullptr);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XSelectInput(display, window, StructureNotifyMask);
    const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(wakeFd, 0);
    const auto drain = [&] {
        XEvent event;
        while (XPending(display) > 0) XNextEvent(display, &event);
    };
    XSync(display, False);
    drain();

    auto start = Clock::now();
    platform::Awake awake = platform::sleepOnConnection(display, wakeFd, 100);
    EXPECT_FALSE(awake.byWakeFd || awake.byConnection) << "nothing to read: the timeout";
    EXPECT_GE(msSince(start), 90);

    // Without a window manager the map happens at once; its notice arrives
    // before the sync's reply and waits in Xlib's queue.
    XMapWindow(display, window);
    XSync(display, False);
    start = Clock::now();
    awake = platform::sleepOnConnection(display, wakeFd, 5000);
    EXPECT_TRUE(awake.byConnection);
    EXPECT_LT(msSince(start), 1000);
    drain();

    const uint64_t one = 1;
    ASSERT_EQ(write(wakeFd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    start = Clock::now();
    awake = platform::sleepOnConnection(display, wakeFd, 5000);
    EXPECT_TRUE(awake.byWakeFd);
    EXPECT_FALSE(awake.byConnection);
    EXPECT_LT(msSince(start), 1000);
    uint64_t count = 0;
    ASSERT_EQ(read(wakeFd, &count, sizeof count), static_cast<ssize_t>(sizeof count));

    // Another client's message, sent while the sleep is on.
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Display* other = XOpenDisplay(name.c_str());
        if (other == nullptr) return;
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = window;
        message.xclient.format = 8;
        XSendEvent(other, window, False, StructureNotifyMask, &message);
        XCloseDisplay(other);
    });
    start = Clock::now();
    awake = platform::sleepOnConnection(display, wakeFd, 5000);
    const auto waited = msSince(start);
    sender.join();
    EXPECT_TRUE(awake.byConnection);
    EXPECT_FALSE(awake.byWakeFd);
    EXPECT_GE(waited, 50);
    EXPECT_LT(waited, 2000);

    close(wakeFd);
    XCloseDisplay(display);
}

}  // namespace
