/*
 * Plays the platform for tests: keys and dialog answers come from queues filled beforehand, and
 * drawing lands in arrays and counters to be read back. Cells and pixels are stored apart, so
 * neither shows up in the other.
 */
#include "tests/support/fake_platform.h"

namespace fake {

void FakePlatform::drawPixels(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* indices) {
    ++pixelCalls;
    for (int32_t row = 0; row < h; ++row)
        for (int32_t col = 0; col < w; ++col) {
            const int32_t px = x + col, py = y + row;
            // Pixels outside the picture are dropped, but the source index still counts them, so a
            // clipped image keeps its alignment.
            if (px >= 0 && px < 640 && py >= 0 && py < 400) pixels[py * 640 + px] = indices[row * w + col];
        }
}

void FakePlatform::drawCell(int32_t x, int32_t y, uint8_t character, uint8_t fg, uint8_t bg) {
    ++drawCalls;
    if (x < 0 || x >= 80 || y < 0 || y >= 50) throw std::out_of_range("drawCell outside the grid");
    drawnRows.push_back(y);
    const int32_t i = y * 80 + x;
    windowChar[i] = character;
    windowFg[i] = fg;
    windowBg[i] = bg;
}

void FakePlatform::setPaletteEntry(int32_t index, uint8_t red, uint8_t green, uint8_t blue) {
    palette.at(index) = {red, green, blue};
}

void FakePlatform::clearWindow() {
    ++clearCalls;
    windowChar.fill(0);
    windowFg.fill(0);
    windowBg.fill(0);
}

void FakePlatform::printLine(std::string_view text, uint8_t fg) {
    bannerLines.emplace_back(text);
    bannerColours.push_back(fg);
}

std::optional<platform::KeyPress> FakePlatform::nextKey(int32_t timeoutMs) {
    waits.push_back(timeoutMs);
    if (keys.empty()) throw ScriptExhausted();
    // The key is still queued while the hook runs, so the hook sees the state before it is
    // handled.
    if (beforeKey) beforeKey(keysRead);
    auto k = keys.front();
    keys.pop_front();
    ++keysRead;
    return k;
}

void FakePlatform::type(const std::string& text) {
    // Unsigned, so that bytes from 0x80 up become codes 128 to 255 and not negative ones.
    for (unsigned char c : text) key(c);
}

std::string FakePlatform::chooseFileByDialog(platform::FileChoice choice) {
    ++dialogCalls;
    dialogChoices.push_back(choice);
    if (dialogAnswers.empty()) return {};
    auto answer = dialogAnswers.front();
    dialogAnswers.pop_front();
    return answer;
}

}  // namespace fake
