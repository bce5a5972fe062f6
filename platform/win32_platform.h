#pragma once
// The platform on Windows: a plain Win32 window showing the 640x400 8-bit
// indexed picture scaled by a whole number, keys from the window's
// messages, the file dialog it is given. No Windows header here: the
// window and its drawing objects live in the source file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/file_dialog.h"
#include "platform/platform.h"

namespace platform {

class Win32Platform : public Platform {
public:
    static constexpr int32_t columns = 80;
    static constexpr int32_t rows = 50;

    // Without a dialog, chooseFileByDialog answers "" (as if cancelled).
    explicit Win32Platform(FileDialog dialog = nullptr);
    ~Win32Platform() override;
    Win32Platform(const Win32Platform&) = delete;
    Win32Platform& operator=(const Win32Platform&) = delete;

    // Called on the main thread from inside nextKey when Windows ends the
    // session (WM_ENDSESSION with TRUE: log-off, shutdown). The handler
    // writes what must be kept before it returns: the process may end
    // right after.
    void setEndSessionHandler(std::function<void()> handler);

    bool openWindow() override;
    std::string lastError() const override;
    void setTitle(std::string_view title) override;
    void drawCell(int32_t x, int32_t y, uint8_t character, uint8_t fg, uint8_t bg) override;
    void drawPixels(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* indices) override;
    void setPaletteEntry(int32_t index, uint8_t red, uint8_t green, uint8_t blue) override;
    void clearWindow() override;
    void printLine(std::string_view text, uint8_t fg) override;
    std::optional<KeyPress> nextKey(int32_t timeoutMs) override;
    void wake() override;
    std::string chooseFileByDialog(FileChoice choice) override;

    // Shows the picture now (tests; the program lets nextKey decide).
    void presentNow();
    // The picture as palette indices, 640 bytes a row, rows top down.
    const uint8_t* picture() const;
    // The window's HWND; null before the window opens.
    void* windowHandle() const;
    int32_t presentCount() const;

    struct State;

private:
    std::unique_ptr<State> state;
};

}  // namespace platform
