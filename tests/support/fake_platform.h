#pragma once
// A platform without a window: keys come from a script, drawing is counted.
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace fake {

// Thrown when an editor asks for a key after the script ran out, so a test
// that forgets its leaving key fails instead of hanging.
struct ScriptExhausted : std::runtime_error {
    ScriptExhausted() : std::runtime_error("key script exhausted") {}
};

class FakePlatform : public platform::Platform {
public:
    bool openWindow() override {
        windowOpened = true;
        return true;
    }
    std::string lastError() const override { return {}; }
    void setTitle(std::string_view text) override { title = text; }
    void drawCell(int32_t x, int32_t y, uint8_t character, uint8_t fg, uint8_t bg) override;
    void drawPixels(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* indices) override;
    void setPaletteEntry(int32_t index, uint8_t red, uint8_t green, uint8_t blue) override;
    void clearWindow() override;
    void printLine(std::string_view text, uint8_t fg) override;
    std::optional<platform::KeyPress> nextKey(int32_t timeoutMs) override;
    void wake() override { wakes.fetch_add(1); }
    std::string chooseFileByDialog(platform::FileChoice choice) override;

    // Script.
    void key(int32_t code, bool shift = false) { keys.push_back({code, shift}); }
    void type(const std::string& text);  // one key per character
    // Runs before the key with that index (0-based, counted over the whole run) is handed out.
    std::function<void(int32_t)> beforeKey;

    std::deque<platform::KeyPress> keys;
    int32_t keysRead = 0;
    std::vector<int32_t> waits;  // the timeout of every nextKey, in order
    std::atomic<int32_t> wakes{0};  // any thread
    bool windowOpened = false;
    std::vector<platform::FileChoice> dialogChoices;  // what each dialog call was for
    int32_t drawCalls = 0;
    std::vector<int32_t> drawnRows;  // y of every drawCell, in order
    int32_t clearCalls = 0;
    std::vector<std::string> bannerLines;
    std::vector<uint8_t> bannerColours;
    std::array<std::array<uint8_t, 3>, 256> palette{};
    // Pixels as drawn: character and colours of each cell of the window.
    std::array<uint8_t, 4000> windowChar{};
    std::array<uint8_t, 4000> windowFg{};
    std::array<uint8_t, 4000> windowBg{};
    // The 640x400 picture as drawPixels left it (cells are not drawn into it).
    std::vector<uint8_t> pixels = std::vector<uint8_t>(640 * 400, 0);
    int32_t pixelCalls = 0;
    // Answers of the file dialog, in order; "" = cancelled.
    std::deque<std::string> dialogAnswers;
    int32_t dialogCalls = 0;
    std::string title;  // as last set
};

}  // namespace fake
