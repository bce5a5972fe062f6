// The window itself: needs a display (Wine under Xvfb).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "platform/key_tables.h"
#include "platform/win32_platform.h"

namespace {

constexpr int32_t width = 640;
constexpr int32_t height = 400;

constexpr std::array<std::array<uint8_t, 3>, 16> colours = {{
    {0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},  {170, 0, 0},     {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},  {85, 85, 255},  {85, 255, 85},   {85, 255, 255},
    {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
}};

// A key message's lParam: repeat count 1 and the scan code.
LPARAM keyData(int32_t scan) { return 1 | scan << 16; }

// One window for all: without a window manager Wine takes seconds to
// close one.
class Win32WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new platform::Win32Platform([](platform::FileChoice choice) { return dialogScript(choice); });
        for (int32_t i = 0; i < 16; ++i) shared->setPaletteEntry(i, colours[i][0], colours[i][1], colours[i][2]);
        opened = shared->openWindow();
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(opened) << window.lastError();
        hwnd = static_cast<HWND>(window.windowHandle());
        ASSERT_NE(hwnd, nullptr);
        dialogScript = [](platform::FileChoice) { return std::string(); };
    }

    // Handles messages for a while, as the program does between keys.
    void pump(int32_t ms = 100) {
        const ULONGLONG end = GetTickCount64() + ms;
        while (GetTickCount64() < end) window.nextKey(static_cast<int32_t>(end - GetTickCount64()));
    }

    SIZE clientSize() const {
        RECT r{};
        GetClientRect(hwnd, &r);
        return {r.right - r.left, r.bottom - r.top};
    }

    // The client area as 0xRRGGBB values, read back from the window.
    std::vector<uint32_t> capture() const {
        const SIZE size = clientSize();
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = size.cx;
        info.bmiHeader.biHeight = -size.cy;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HDC windowDc = GetDC(hwnd);
        HDC memory = CreateCompatibleDC(windowDc);
        HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, size.cx, size.cy, windowDc, 0, 0, SRCCOPY);
        GdiFlush();
        std::vector<uint32_t> pixels(static_cast<const uint32_t*>(bits),
                                     static_cast<const uint32_t*>(bits) + size.cx * size.cy);
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(hwnd, windowDc);
        for (uint32_t& p : pixels) p &= 0xFFFFFF;
        return pixels;
    }

    // Pixels of the client area that are not the picture scaled by `scale`
    // at (left, top) with black around it.
    int32_t wrongPixels(int32_t scale, int32_t left, int32_t top) const {
        const SIZE size = clientSize();
        const std::vector<uint32_t> shown = capture();
        const uint8_t* picture = window.picture();
        int32_t wrong = 0;
        for (int32_t y = 0; y < size.cy; ++y)
            for (int32_t x = 0; x < size.cx; ++x) {
                const int32_t px = (x - left) / scale;
                const int32_t py = (y - top) / scale;
                uint32_t expected = 0;
                if (x >= left && y >= top && px < width && py < height) {
                    const auto& c = colours[picture[py * width + px] & 15];
                    expected = static_cast<uint32_t>(c[0]) << 16 | c[1] << 8 | c[2];
                }
                if (shown[y * size.cx + x] != expected) ++wrong;
            }
        return wrong;
    }

    void drawPattern() {
        for (int32_t y = 0; y < 50; ++y)
            for (int32_t x = 0; x < 80; ++x)
                window.drawCell(x, y, static_cast<uint8_t>(x + y * 80), static_cast<uint8_t>(x % 15 + 1),
                                static_cast<uint8_t>(y % 8));
    }

    static platform::Win32Platform* shared;
    static bool opened;
    // What the file dialog does while it is open.
    static std::function<std::string(platform::FileChoice)> dialogScript;
    platform::Win32Platform& window = *shared;
    HWND hwnd = nullptr;
};

platform::Win32Platform* Win32WindowTest::shared = nullptr;
bool Win32WindowTest::opened = false;
std::function<std::string(platform::FileChoice)> Win32WindowTest::dialogScript;

TEST_F(Win32WindowTest, ClientAreaIsThePictureAtTheLargestWholeScaleThatFits) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const SIZE size = clientSize();
    ASSERT_EQ(size.cx % width, 0);
    const int32_t scale = size.cx / width;
    EXPECT_EQ(size.cy, height * scale);
    RECT outer{};
    GetWindowRect(hwnd, &outer);
    EXPECT_LE(outer.right - outer.left, work.right - work.left);
    EXPECT_LE(outer.bottom - outer.top, work.bottom - work.top);
    // One more would not fit.
    RECT larger{0, 0, width * (scale + 1), height * (scale + 1)};
    AdjustWindowRectEx(&larger, GetWindowLongW(hwnd, GWL_STYLE), FALSE, 0);
    EXPECT_TRUE(larger.right - larger.left > work.right - work.left ||
                larger.bottom - larger.top > work.bottom - work.top);
}

TEST_F(Win32WindowTest, ShowsThePictureScaledAndOnlyChangedCellsAfterwards) {
    drawPattern();
    pump();
    const int32_t scale = clientSize().cx / width;
    EXPECT_EQ(wrongPixels(scale, 0, 0), 0);
    // A palette change recolours what is drawn; a drawn cell shows.
    window.setPaletteEntry(4, 255, 255, 255);
    window.drawCell(40, 25, 'X', 14, 1);
    pump(50);
    const std::vector<uint32_t> shown = capture();
    const int32_t clientWidth = clientSize().cx;
    int32_t whiteWhereRed = 0;
    for (int32_t y = 0; y < 400 * scale; ++y)
        for (int32_t x = 0; x < 640 * scale; ++x)
            if (window.picture()[(y / scale) * width + x / scale] == 4 && shown[y * clientWidth + x] == 0xFFFFFF)
                ++whiteWhereRed;
    EXPECT_GT(whiteWhereRed, 0);
    window.setPaletteEntry(4, 170, 0, 0);
    pump(50);
    EXPECT_EQ(wrongPixels(scale, 0, 0), 0);
}

TEST_F(Win32WindowTest, ALargerWindowCentresThePictureWithBlackBorders) {
    drawPattern();
    RECT before{};
    GetWindowRect(hwnd, &before);
    // A client area of 1000x700: scale 1, borders of 180 and 150.
    RECT outer{0, 0, 1000, 700};
    AdjustWindowRectEx(&outer, GetWindowLongW(hwnd, GWL_STYLE), FALSE, 0);
    SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER);
    pump(300);
    ASSERT_EQ(clientSize().cx, 1000);
    ASSERT_EQ(clientSize().cy, 700);
    EXPECT_EQ(wrongPixels(1, 180, 150), 0);
    // And smaller than the picture it cannot be made.
    SetWindowPos(hwnd, nullptr, 0, 0, 200, 100, SWP_NOMOVE | SWP_NOZORDER);
    pump(100);
    EXPECT_GE(clientSize().cx, width);
    EXPECT_GE(clientSize().cy, height);
    SetWindowPos(hwnd, nullptr, 0, 0, before.right - before.left, before.bottom - before.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    pump(100);
}

// Made larger or maximised, the window shows the picture at the largest
// whole scale its client area takes, centred; restored, as it was.
TEST_F(Win32WindowTest, AnEnlargedOrMaximisedWindowScalesThePictureByAWholeNumber) {
    drawPattern();
    RECT before{};
    GetWindowRect(hwnd, &before);
    // The picture at the whole scale of the client area, once the window
    // has its new size (Wine on a busy machine takes a while); that scale.
    const auto expectWholeScale = [&](const char* what, int32_t clientWidth) {
        SCOPED_TRACE(what);
        const ULONGLONG deadline = GetTickCount64() + 10000;
        int32_t wrong = -1;
        int32_t scale = 0;
        SIZE size{};
        do {
            pump(100);
            size = clientSize();
            scale = std::max(1L, std::min(size.cx / width, size.cy / height));
            wrong = wrongPixels(scale, (size.cx - width * scale) / 2, (size.cy - height * scale) / 2);
        } while ((wrong != 0 || (clientWidth > 0 && size.cx != clientWidth)) && GetTickCount64() < deadline);
        EXPECT_EQ(wrong, 0) << "client " << size.cx << "x" << size.cy << ", scale " << scale;
        return scale;
    };
    const auto resizeClient = [&](int32_t w, int32_t h) {
        RECT outer{0, 0, w, h};
        AdjustWindowRectEx(&outer, GetWindowLongW(hwnd, GWL_STYLE), FALSE, 0);
        SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                     SWP_NOMOVE | SWP_NOZORDER);
    };
    // From scale 1 to the largest the screen takes.
    resizeClient(width + 100, height + 50);
    EXPECT_EQ(expectWholeScale("small", width + 100), 1);
    resizeClient(width * 2 + 30, height * 2 + 10);
    EXPECT_EQ(expectWholeScale("enlarged", width * 2 + 30), 2);
    ShowWindow(hwnd, SW_MAXIMIZE);
    EXPECT_GE(expectWholeScale("maximised", 0), 2);
    ShowWindow(hwnd, SW_RESTORE);
    expectWholeScale("restored", 0);
    SetWindowPos(hwnd, nullptr, before.left, before.top, before.right - before.left, before.bottom - before.top,
                 SWP_NOZORDER);
    pump(100);
}

// Keys as the keyboard sends them: scan codes, which the keyboard layout
// (American under Xvfb) turns into virtual keys and characters.
void pressKeys(std::initializer_list<std::pair<WORD, bool>> scans) {
    std::vector<INPUT> inputs;
    for (const auto& [scan, up] : scans) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wScan = scan;
        input.ki.wVk = static_cast<WORD>(MapVirtualKeyW(scan, MAPVK_VSC_TO_VK));
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

TEST_F(Win32WindowTest, TypedKeysBecomeKeysAndTheCloseButtonAKey) {
    SetForegroundWindow(hwnd);
    pump(50);
    constexpr WORD f5 = 0x3F, shift = 0x2A, q = 0x10, z = 0x2C, enter = 0x1C;
    pressKeys({{f5, false}, {f5, true}, {shift, false}, {q, false}, {q, true}, {shift, true}, {z, false}, {z, true},
               {enter, false}, {enter, true}});
    std::vector<platform::KeyPress> keys;
    for (int32_t i = 0; i < 20 && keys.size() < 4; ++i)
        if (const auto key = window.nextKey(200)) keys.push_back(*key);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    if (const auto key = window.nextKey(1000)) keys.push_back(*key);
    ASSERT_EQ(keys.size(), 5U);
    EXPECT_EQ(keys[0].code, 16383);
    EXPECT_EQ(keys[1].code, 'Q');
    EXPECT_TRUE(keys[1].shift);
    EXPECT_EQ(keys[1].pianoPosition, platform::notAPianoKey);
    // The key left of x types z here; its note is the German y's.
    EXPECT_EQ(keys[2].code, 'z');
    EXPECT_FALSE(keys[2].shift);
    EXPECT_EQ(keys[2].pianoPosition, 'y');
    EXPECT_EQ(keys[3].code, 13);  // its carriage return is no key of its own
    EXPECT_EQ(keys[4].code, platform::closeRequestKey);
    EXPECT_FALSE(window.nextKey(50).has_value());
    EXPECT_TRUE(IsWindow(hwnd));  // the program decides whether to go
}

TEST_F(Win32WindowTest, KeysTypedWhileTheDialogIsOpenAreDroppedButACloseRequestStays) {
    dialogScript = [&](platform::FileChoice) {
        HWND ours = hwnd;
        PostMessageW(ours, WM_KEYDOWN, 'A', keyData(0x1E));
        PostMessageW(ours, WM_CHAR, 'a', keyData(0x1E));
        PostMessageW(ours, WM_KEYDOWN, VK_F1, keyData(0x3B));
        // The dialog's own message loop hands some of them to the window.
        MSG message;
        if (PeekMessageW(&message, ours, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE) != FALSE) DispatchMessageW(&message);
        PostMessageW(ours, WM_CLOSE, 0, 0);
        if (PeekMessageW(&message, ours, WM_CLOSE, WM_CLOSE, PM_REMOVE) != FALSE) DispatchMessageW(&message);
        return std::string("Z:\\tmp\\song.pis");
    };
    EXPECT_EQ(window.chooseFileByDialog(platform::FileChoice::save), "Z:\\tmp\\song.pis");
    EXPECT_EQ(GetActiveWindow(), hwnd);
    const auto key = window.nextKey(100);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->code, platform::closeRequestKey);
    EXPECT_FALSE(window.nextKey(100).has_value());
}

// Whether `upper` lies above `lower` in the order of top-level windows.
bool above(HWND upper, HWND lower) {
    for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
        if (w == upper) return true;
        if (w == lower) return false;
    }
    return false;
}

// After a dialog the program's window comes back above the others and
// active, but not as a topmost window: the next dialog, its question and
// other programs' windows must still be able to go above it.
TEST_F(Win32WindowTest, AfterTheDialogTheWindowIsActiveAndOnTopButNotTopmost) {
    HWND other = CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first dialog" : "second dialog");
        SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetActiveWindow(other);
        ASSERT_TRUE(above(other, hwnd));
        EXPECT_EQ(window.chooseFileByDialog(platform::FileChoice::load), "");
        EXPECT_EQ(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
        EXPECT_EQ(GetActiveWindow(), hwnd);
        EXPECT_TRUE(above(hwnd, other));
    }
    // A window raised afterwards goes above it.
    SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(above(other, hwnd));
    DestroyWindow(other);
    pump(50);
}

TEST_F(Win32WindowTest, TheTitleIsUtf8AndTheEndOfTheSessionCallsTheHandler) {
    window.setTitle("Song \xC3\xA4 \xE2\x80\xA2 *");
    std::array<wchar_t, 64> title{};
    GetWindowTextW(hwnd, title.data(), static_cast<int>(title.size()));
    EXPECT_EQ(std::wstring(title.data()), L"Song \u00E4 \u2022 *");

    int32_t calls = 0;
    window.setEndSessionHandler([&] { ++calls; });
    EXPECT_EQ(SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    SendMessageW(hwnd, WM_ENDSESSION, FALSE, 0);  // another program refused: the session goes on
    EXPECT_EQ(calls, 0);
    SendMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(calls, 1);
}

}  // namespace
