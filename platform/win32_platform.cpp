#include "platform/win32_platform.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <utility>

#include "platform/cell_picture.h"
#include "platform/key_tables.h"
#include "platform/key_wait_budget.h"
#include "platform/win32_keys.h"
#include "platform/wide_names_win32.h"

namespace platform {

namespace {

constexpr int32_t width = CellPicture::width;
constexpr int32_t height = CellPicture::height;
constexpr int32_t largestScale = 16;
constexpr DWORD windowStyle = WS_OVERLAPPEDWINDOW;
constexpr wchar_t windowClass[] = L"TrackerCellWindow";
constexpr WORD programIconId = 1;  // the program's icon in its resources, when it has one

// In UTF-8, as every text of ours, whatever the language of the system.
std::string systemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? narrow(std::wstring_view(text, length))
                                                        : "error " + std::to_string(code);
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

// The outer size of a window whose client area is w x h.
SIZE outerSize(int32_t w, int32_t h) {
    RECT r{0, 0, w, h};
    AdjustWindowRectEx(&r, windowStyle, FALSE, 0);
    return {r.right - r.left, r.bottom - r.top};
}

// The largest whole-number scale whose window, frame included, fits the
// work area (the desktop without the task bar).
int32_t windowScale(const RECT& work) {
    for (int32_t scale = largestScale; scale > 1; --scale) {
        const SIZE outer = outerSize(width * scale, height * scale);
        if (outer.cx <= work.right - work.left && outer.cy <= work.bottom - work.top) return scale;
    }
    return 1;
}

bool held(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// GetKeyState answers for the message being handled, not for the moment
// of asking: a quick Shift+Down keeps its Shift.
Win32Modifiers currentModifiers() {
    Win32Modifiers mods;
    mods.shift = held(VK_SHIFT);
    mods.leftCtrl = held(VK_LCONTROL);
    mods.rightCtrl = held(VK_RCONTROL);
    mods.leftAlt = held(VK_LMENU);
    mods.rightAlt = held(VK_RMENU);
    mods.capsLock = (GetKeyState(VK_CAPITAL) & 1) != 0;
    return mods;
}

// Where the picture lies in a client area: the largest whole-number scale
// that fits, centred.
struct Placement {
    int32_t scale, left, top, clientWidth, clientHeight;
};
Placement placementIn(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    const int32_t w = client.right - client.left;
    const int32_t h = client.bottom - client.top;
    const int32_t scale = std::max(1, std::min(w / width, h / height));
    return {scale, (w - width * scale) / 2, (h - height * scale) / 2, w, h};
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace

struct Win32Platform::State {
    FileDialog dialog;
    std::function<void()> endSession;
    std::string error;
    std::string title = "tracker";

    // The picture: a top-down 8-bit DIB section, so a palette change
    // recolours what is drawn and a present is one StretchBlt per area.
    HDC pictureDc = nullptr;
    HBITMAP pictureBitmap = nullptr;
    HGDIOBJ previousBitmap = nullptr;
    std::vector<uint8_t> spare;  // the picture's pixels when GDI gave none
    std::unique_ptr<CellPicture> cells;
    std::array<RGBQUAD, 256> palette{};

    HWND window = nullptr;
    std::deque<KeyPress> keys;
    Win32KeyReader reader;
    uint64_t lastPresentMs = 0;
    int32_t presents = 0;

    // A wake is the flag; the event only ends the sleep of a wait that missed it.
    std::atomic<bool> wakePending{false};  // other threads set, the main thread clears
    HANDLE wakeEvent = nullptr;

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void paintWhole(HDC dc);
    void present();
    void dropKeysTypedMeanwhile();
};

namespace {

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* state = reinterpret_cast<Win32Platform::State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (state == nullptr || state->window != window) return DefWindowProcW(window, message, wParam, lParam);
    return state->handle(message, wParam, lParam);
}

}  // namespace

LRESULT Win32Platform::State::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            const auto key = reader.keyDown(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam),
                                            currentModifiers());
            if (key) keys.push_back(*key);
            // Alt and F10 would otherwise enter the window menu and take the
            // next key; Alt+F4 is the close request's key already.
            return 0;
        }
        case WM_SYSKEYUP: return 0;
        case WM_CHAR: {
            const auto key = reader.character(static_cast<char16_t>(wParam));
            if (key) keys.push_back(*key);
            return 0;
        }
        case WM_DEADCHAR: reader.deadCharacter(); return 0;
        case WM_SYSCHAR:
            // Alt+Space still opens the window menu; other Alt keys gave
            // their codes and must not beep.
            if (wParam == ' ') break;
            return 0;
        case WM_CLOSE: keys.push_back({closeRequestKey, false}); return 0;
        case WM_QUERYENDSESSION: return TRUE;
        case WM_ENDSESSION:
            if (wParam != FALSE && endSession) endSession();
            return 0;
        case WM_ERASEBKGND: return 1;  // the borders are painted with the picture
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            paintWhole(dc);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_SIZE: InvalidateRect(window, nullptr, FALSE); return 0;
        case WM_GETMINMAXINFO: {
            const SIZE smallest = outerSize(width, height);
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMinTrackSize.x = smallest.cx;
            info->ptMinTrackSize.y = smallest.cy;
            return 0;
        }
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Black borders around the picture, the picture scaled by a whole number.
void Win32Platform::State::paintWhole(HDC dc) {
    const Placement p = placementIn(window);
    auto* black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    const int32_t right = p.left + width * p.scale;
    const int32_t bottom = p.top + height * p.scale;
    const RECT borders[] = {
        {0, 0, p.clientWidth, std::max(p.top, 0)},
        {0, bottom, p.clientWidth, p.clientHeight},
        {0, p.top, std::max(p.left, 0), bottom},
        {right, p.top, p.clientWidth, bottom},
    };
    for (const RECT& r : borders)
        if (r.right > r.left && r.bottom > r.top) FillRect(dc, &r, black);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, p.left, p.top, width * p.scale, height * p.scale, pictureDc, 0, 0, width, height, SRCCOPY);
}

// Scaling the whole picture costs milliseconds at large scales; a key or a
// clock tick changes a few cells, so only those go.
void Win32Platform::State::present() {
    const std::vector<CellPicture::Area> areas = cells->takeChangedAreas();
    lastPresentMs = GetTickCount64();
    ++presents;
    if (window == nullptr || IsIconic(window)) return;
    const Placement p = placementIn(window);
    HDC dc = GetDC(window);
    if (dc == nullptr) return;
    SetStretchBltMode(dc, COLORONCOLOR);
    for (const CellPicture::Area& a : areas)
        StretchBlt(dc, p.left + a.x * p.scale, p.top + a.y * p.scale, a.w * p.scale, a.h * p.scale, pictureDc, a.x,
                   a.y, a.w, a.h, SRCCOPY);
    ReleaseDC(window, dc);
    GdiFlush();
}

// Keys typed into our window while the dialog was up would otherwise run
// as commands once it closed. A close request is no key and stays.
void Win32Platform::State::dropKeysTypedMeanwhile() {
    MSG message;
    if (window != nullptr)
        while (PeekMessageW(&message, window, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE) != FALSE) {
        }
    std::deque<KeyPress> kept;
    for (const KeyPress& key : keys)
        if (key.code == closeRequestKey) kept.push_back(key);
    keys.swap(kept);
    reader.reset();
}

Win32Platform::Win32Platform(FileDialog chooser) : state(std::make_unique<State>()) {
    State& s = *state;
    s.dialog = std::move(chooser);
    s.wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Colours start black: until the program sets its palette the window stays black.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = -height;  // rows top down, as the cells are drawn
    info.header.biPlanes = 1;
    info.header.biBitCount = 8;
    info.header.biCompression = BI_RGB;
    info.header.biClrUsed = 256;
    void* bits = nullptr;
    s.pictureDc = CreateCompatibleDC(nullptr);
    if (s.pictureDc != nullptr)
        s.pictureBitmap = CreateDIBSection(s.pictureDc, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                           &bits, nullptr, 0);
    if (s.pictureBitmap == nullptr || bits == nullptr) {
        s.error = "no memory for the picture: " + systemMessage(GetLastError());
        s.spare.assign(static_cast<size_t>(width) * height, 0);
        bits = s.spare.data();
    } else {
        s.previousBitmap = SelectObject(s.pictureDc, s.pictureBitmap);
    }
    s.cells = std::make_unique<CellPicture>(static_cast<uint8_t*>(bits));
}

Win32Platform::~Win32Platform() {
    State& s = *state;
    if (s.window != nullptr) DestroyWindow(s.window);
    s.window = nullptr;
    if (s.previousBitmap != nullptr) SelectObject(s.pictureDc, s.previousBitmap);
    if (s.pictureBitmap != nullptr) DeleteObject(s.pictureBitmap);
    if (s.pictureDc != nullptr) DeleteDC(s.pictureDc);
    if (s.wakeEvent != nullptr) CloseHandle(s.wakeEvent);
}

void Win32Platform::setEndSessionHandler(std::function<void()> handler) { state->endSession = std::move(handler); }

std::string Win32Platform::lastError() const { return state->error; }

bool Win32Platform::openWindow() {
    State& s = *state;
    if (s.window != nullptr) return true;
    if (s.pictureBitmap == nullptr) return false;  // the constructor said why
    // Windows would otherwise stretch the window's pixels on a display set
    // to more than 96 dots an inch, blurring them: the whole-number scale is
    // ours to choose.
    SetProcessDPIAware();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    static bool classRegistered = false;
    if (!classRegistered) {
        WNDCLASSEXW windowClassInfo{};
        windowClassInfo.cbSize = sizeof windowClassInfo;
        windowClassInfo.lpfnWndProc = windowProcedure;
        windowClassInfo.hInstance = instance;
        // The program's own icon when its resources have one.
        windowClassInfo.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(programIconId));
        if (windowClassInfo.hIcon == nullptr)
            windowClassInfo.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
        windowClassInfo.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClassInfo.lpszClassName = windowClass;
        if (RegisterClassExW(&windowClassInfo) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            s.error = "cannot open the window (window class): " + systemMessage(GetLastError());
            return false;
        }
        classRegistered = true;
    }
    RECT work{0, 0, width, height};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int32_t scale = windowScale(work);
    const SIZE outer = outerSize(width * scale, height * scale);
    const int32_t x = work.left + std::max<int32_t>(0, (work.right - work.left - outer.cx) / 2);
    const int32_t y = work.top + std::max<int32_t>(0, (work.bottom - work.top - outer.cy) / 2);
    // The window procedure finds the state through the creation parameter
    // and answers only once `window` names it.
    SetLastError(0);  // a failure may leave it as it was
    s.window = CreateWindowExW(0, windowClass, wide(s.title).c_str(), windowStyle, x, y, outer.cx, outer.cy,
                               nullptr, nullptr, instance, &s);
    if (s.window == nullptr) {
        // Without a desktop (Wine without a display) no reason is given.
        const DWORD code = GetLastError();
        s.error = "cannot open the window: " + (code != 0 ? systemMessage(code) : "no desktop to show it on");
        return false;
    }
    ShowWindow(s.window, SW_SHOWNORMAL);
    UpdateWindow(s.window);
    s.error.clear();
    s.cells->markAllDirty();
    return true;
}

void Win32Platform::setTitle(std::string_view text) {
    // UTF-8; the window takes UTF-16.
    state->title = text;
    if (state->window != nullptr) SetWindowTextW(state->window, wide(state->title).c_str());
}

void Win32Platform::drawCell(int32_t x, int32_t y, uint8_t character, uint8_t fg, uint8_t bg) {
    state->cells->drawCell(x, y, character, fg, bg);
}

void Win32Platform::drawPixels(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* indices) {
    state->cells->drawPixels(x, y, w, h, indices);
}

void Win32Platform::setPaletteEntry(int32_t index, uint8_t red, uint8_t green, uint8_t blue) {
    State& s = *state;
    if (index < 0 || index > 255) return;
    RGBQUAD& entry = s.palette[index];
    if (entry.rgbRed == red && entry.rgbGreen == green && entry.rgbBlue == blue) return;
    entry = RGBQUAD{blue, green, red, 0};
    if (s.pictureBitmap != nullptr) SetDIBColorTable(s.pictureDc, static_cast<UINT>(index), 1, &entry);
    s.cells->markAllDirty();  // which cells use the colour is not worth tracking: it changes at start-up only
}

void Win32Platform::clearWindow() { state->cells->clear(); }

void Win32Platform::printLine(std::string_view text, uint8_t fg) {
    state->cells->printLine(text, fg);
    // The banner shows only while the chip starts; no key wait comes before it goes.
    presentNow();
}

void Win32Platform::presentNow() { state->present(); }

const uint8_t* Win32Platform::picture() const { return state->cells->pixels(); }

void* Win32Platform::windowHandle() const { return state->window; }

int32_t Win32Platform::presentCount() const { return state->presents; }

std::optional<KeyPress> Win32Platform::nextKey(int32_t timeoutMs) {
    State& s = *state;
    const uint64_t start = GetTickCount64();
    for (;;) {
        // Stop at the first key: later messages wait in the thread's queue,
        // so ours stays small.
        MSG message;
        while (s.keys.empty() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const bool woken = s.wakePending.exchange(false);

        const uint64_t now = GetTickCount64();
        if (s.cells->needsPresent() && now - s.lastPresentMs >= presentIntervalMs) s.present();
        if (!s.keys.empty()) {
            const KeyPress key = s.keys.front();
            s.keys.pop_front();
            return key;
        }
        if (woken) return std::nullopt;

        const std::optional<int64_t> budget =
            keyWaitSleepMs(timeoutMs, now - start, s.cells->needsPresent(), now - s.lastPresentMs);
        if (!budget) return std::nullopt;
        const int64_t wait = *budget;
        // Input already in the queue but not yet looked at ends the wait too.
        const DWORD handles = s.wakeEvent != nullptr ? 1 : 0;
        MsgWaitForMultipleObjectsEx(handles, &s.wakeEvent, wait < 0 ? INFINITE : static_cast<DWORD>(wait), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

void Win32Platform::wake() {
    if (state->wakePending.exchange(true)) return;  // one wake on its way is enough
    SetEvent(state->wakeEvent);
}

std::string Win32Platform::chooseFileByDialog(FileChoice choice) {
    State& s = *state;
    if (!s.dialog) return {};
    std::string path = s.dialog(choice);
    s.dropKeysTypedMeanwhile();
    if (s.window != nullptr) {
        // Back to the program: in the topmost band from now on, and active.
        SetWindowPos(s.window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetActiveWindow(s.window);
        InvalidateRect(s.window, nullptr, FALSE);  // the dialog covered part of it
    }
    s.cells->markAllDirty();
    presentNow();
    return path;
}

}  // namespace platform
