/*
 * Each test builds its own platform object and never opens its window, so no state passes from one
 * test to the next. Timing checks use a steady clock with wide margins.
 */
#include "platform/win32_platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/font.h"

namespace {

using Clock = std::chrono::steady_clock;

// What works without a window: the picture, the key wait and its wake,
// the dialog the platform is given.
TEST(Win32PlatformTest, DrawnCellsAreInThePicture) {
    platform::Win32Platform window;
    window.drawCell(79, 49, 'Z', 12, 3);
    const auto& glyph = platform::cp437Glyphs()['Z'];
    const uint8_t* picture = window.picture();
    // The last cell of the 80x50 grid starts at x = 79 * 8 = 632, y = 49 * 8 = 392, so its final
    // pixel is the picture's last byte, 399 * 640 + 639. Bit 0x80 is the leftmost pixel.
    for (int32_t row = 0; row < 8; ++row)
        for (int32_t col = 0; col < 8; ++col)
            EXPECT_EQ(picture[(392 + row) * 640 + 632 + col], (glyph[row] & (0x80 >> col)) != 0 ? 12 : 3);
}

TEST(Win32PlatformTest, WakeFromAnotherThreadEndsAWaitWithoutLimit) {
    platform::Win32Platform window;
    std::thread waker([&] {
        // The pause lets the main thread reach its wait first; a wake that came earlier would
        // still end it.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        window.wake();
    });
    const auto key = window.nextKey(-1);
    waker.join();
    EXPECT_FALSE(key.has_value());
}

TEST(Win32PlatformTest, AWakeBeforeTheWaitEndsItAtOnceAndOnlyOnce) {
    platform::Win32Platform window;
    window.wake();
    window.wake();
    const auto start = Clock::now();
    EXPECT_FALSE(window.nextKey(10000).has_value());
    // Half the wait's limit: a slow machine passes, a wait that ran out does not.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    // Both wakes were one: the next wait runs to its time limit.
    const auto again = Clock::now();
    EXPECT_FALSE(window.nextKey(50).has_value());
    EXPECT_GE(Clock::now() - again, std::chrono::milliseconds(40));
}

TEST(Win32PlatformTest, FileDialogIsTheFunctionGiven) {
    platform::Win32Platform withoutDialog;
    EXPECT_EQ(withoutDialog.chooseFileByDialog(platform::FileChoice::save), "");
    using platform::FileChoice;
    // Starts as load and is asked for last, so each check expects a changed value.
    FileChoice asked = FileChoice::load;
    platform::Win32Platform withDialog([&](FileChoice choice) {
        asked = choice;
        return std::string("C:\\songs\\a.pis");
    });
    EXPECT_EQ(withDialog.chooseFileByDialog(FileChoice::save), "C:\\songs\\a.pis");
    EXPECT_EQ(asked, FileChoice::save);
    withDialog.chooseFileByDialog(FileChoice::exportSound);
    EXPECT_EQ(asked, FileChoice::exportSound);
    withDialog.chooseFileByDialog(FileChoice::load);
    EXPECT_EQ(asked, FileChoice::load);
}

}  // namespace
