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

// Where a render tells how it goes: a terminal's progress line and
// messages (tracker-render), or the editor's bottom line (its export).
class Report {
public:
    virtual ~Report() = default;
    // A new file begins: `label` leads the line ("ch3 2/9"), `passes` is how
    // many times the song plays, `length` the frames when known, else 0.
    virtual void begin(const std::string& label, int32_t passes, int64_t length, int32_t sampleRate) = 0;
    virtual void update(const TickInfo& tick) = 0;
    // The file is done; `line` says what was written ("" while more follow).
    virtual void end(const std::string& line) = 0;
    // A note or the reason for failing, one line.
    virtual void message(const std::string& line) = 0;
};

// How much of a file is rendered at `tick`, 0 to 1, for `passes` and
// `length` as Report::begin got them.
double doneFraction(const TickInfo& tick, int32_t passes, int64_t length);

class ProgressBar final : public Report {
public:
    ProgressBar(std::FILE* stream, bool enabled) : stream(stream), enabled(enabled) {}

    void begin(const std::string& label, int32_t passes, int64_t length, int32_t sampleRate) override;
    void update(const TickInfo& tick) override;
    // Replaces the bar by `line` (nothing when empty).
    void end(const std::string& line) override;
    // "tracker-render: line", whether the bar shows or not.
    void message(const std::string& line) override;

private:
    using Clock = std::chrono::steady_clock;

    void draw(const TickInfo& tick);
    // `line` from the start of the line, over what the line showed.
    void overwrite(const std::string& line);
    // Blanks the line if it shows a bar.
    void clear();

    std::FILE* stream;
    bool enabled;
    std::string label;
    int32_t passes = 1;
    int64_t length = 0;
    int32_t sampleRate = defaultSampleRate;
    Clock::time_point started;
    Clock::time_point lastDrawn;
    size_t shown = 0;  // columns of the bar now on the line
};

// "m:ss.t" of a number of frames.
std::string songTime(int64_t frames, int32_t sampleRate);

}  // namespace render
