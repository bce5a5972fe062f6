#pragma once
// The progress line on a terminal: how far the song is, how much song time
// has been rendered and how many times faster than it plays. Shows nothing
// when disabled (stderr is no terminal).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "render/render.h"

namespace render {

class ProgressBar {
public:
    ProgressBar(std::FILE* stream, bool enabled) : stream(stream), enabled(enabled) {}

    // A new file begins: `label` leads the line ("ch3 2/9"), `passes` is how
    // many times the song plays, `length` the frames when known, else 0.
    void begin(const std::string& label, int32_t passes, int64_t length, int32_t sampleRate);
    void update(const TickInfo& tick);
    // Replaces the bar by `line` (nothing when empty).
    void end(const std::string& line);

private:
    using Clock = std::chrono::steady_clock;

    void draw(const TickInfo& tick);

    std::FILE* stream;
    bool enabled;
    std::string label;
    int32_t passes = 1;
    int64_t length = 0;
    int32_t sampleRate = defaultSampleRate;
    Clock::time_point started;
    Clock::time_point lastDrawn;
};

// "m:ss.t" of a number of frames.
std::string songTime(int64_t frames, int32_t sampleRate);

}  // namespace render
