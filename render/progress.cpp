/*
 * Shows a render's progress on one terminal line that is redrawn in place. begin stores the label,
 * passes, length and rate that later draws work from, so it comes before a file's first update;
 * end wipes the line. Updates are throttled and dropped when the bar is disabled, while message
 * prints either way.
 */
#include "render/progress.h"

#include <algorithm>
#include <cinttypes>

namespace render {

namespace {

constexpr int32_t barWidth = 24;
// Redraws at most this often, so that drawing costs nothing next to rendering.
constexpr std::chrono::milliseconds redrawInterval(100);

}  // namespace

std::string songTime(int64_t frames, int32_t sampleRate) {
    // Rounded: 9.78 s is 0:09.8.
    const int64_t tenths = (frames * 10 + sampleRate / 2) / sampleRate;
    char text[32];
    // 754 tenths: 754 / 600 = 1 minute, 75 % 60 = 15 seconds, 4 left over, so 1:15.4.
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ".%" PRId64, tenths / 600, tenths / 10 % 60,
                  tenths % 10);
    return text;
}

void ProgressBar::begin(const std::string& newLabel, int32_t newPasses, int64_t newLength, int32_t newRate) {
    label = newLabel;
    passes = std::max(newPasses, 1);
    length = newLength;
    sampleRate = newRate;
    started = Clock::now();
    // Back to the clock's epoch, so the previous file's last draw does not hold back this one's
    // first.
    lastDrawn = Clock::time_point{};
}

void ProgressBar::update(const TickInfo& tick) {
    if (!enabled) return;
    const Clock::time_point now = Clock::now();
    if (now - lastDrawn < redrawInterval) return;
    lastDrawn = now;
    draw(tick);
}

double doneFraction(const TickInfo& tick, int32_t passes, int64_t length) {
    // Stands when the length is unknown and the song is releasing.
    double done = 1.0;
    if (length > 0) {
        done = static_cast<double>(tick.frames) / static_cast<double>(length);
    } else if (!tick.releasing) {
        const int32_t positions = std::max<int32_t>(tick.songLength, 1);
        // Position 8 of 32 in the second of two passes gives (1 + 0.25) / 2 = 0.625.
        done = (tick.passesDone + static_cast<double>(tick.position) / positions) / std::max(passes, 1);
    }
    return std::clamp(done, 0.0, 1.0);
}

void ProgressBar::draw(const TickInfo& tick) {
    const double done = doneFraction(tick, passes, length);
    // Rounds down, so 0.625 fills 15 of 24 cells; doneFraction's clamp keeps both string lengths
    // from going negative.
    const int32_t filled = static_cast<int32_t>(done * barWidth);
    const std::string bar = std::string(filled, '#') + std::string(barWidth - filled, '.');

    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    const double song = static_cast<double>(tick.frames) / sampleRate;
    char speed[32] = "";
    if (wall > 0) std::snprintf(speed, sizeof speed, "%.0fx realtime", song / wall);
    // The closing erase removes what a longer earlier line left behind.
    std::fprintf(stream, "\r%s%s[%s] pos %02X row %02X %s  %s\033[K", label.c_str(), label.empty() ? "" : " ",
                 bar.c_str(), tick.position & 0xFF, tick.row & 0x3F, songTime(tick.frames, sampleRate).c_str(),
                 speed);
    std::fflush(stream);
}

void ProgressBar::message(const std::string& line) {
    std::fprintf(stream, "tracker-render: %s\n", line.c_str());
}

void ProgressBar::end(const std::string& line) {
    if (!enabled) return;
    std::fprintf(stream, "\r\033[K%s%s", line.c_str(), line.empty() ? "" : "\n");
    std::fflush(stream);
}

}  // namespace render
