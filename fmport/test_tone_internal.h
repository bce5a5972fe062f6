#pragma once
// Test and benchmark helpers: a plain held tone and a few measurements of
// rendered sound.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace fmport::testtone {

struct Write {
    int32_t reg;
    int32_t value;
};

constexpr std::array<int32_t, 9> operatorOffset{0, 1, 2, 8, 9, 10, 16, 17, 18};

// A near-sine that starts at full level at once, holds while keyed and
// releases over about a tenth of a second. Block 6, F-number 200h: 1553 Hz.
inline std::vector<Write> toneOn(int32_t channel, int32_t block = 6, int32_t fnum = 0x200) {
    const int32_t op = operatorOffset[channel];
    return {{0x20 + op, 0x21}, {0x23 + op, 0x21}, {0x40 + op, 0x3F}, {0x43 + op, 0x00},
            {0x60 + op, 0xF0}, {0x63 + op, 0xF0}, {0x80 + op, 0x08}, {0x83 + op, 0x08},
            {0xE0 + op, 0x00}, {0xE3 + op, 0x00}, {0xC0 + channel, 0x00},
            {0xA0 + channel, fnum & 0xFF},
            {0xB0 + channel, 0x20 | (block << 2) | (fnum >> 8)}};
}

// Leaves block and F-number as they were, as a player does: the core's
// oscillator keeps running after the release.
inline Write keyOff(int32_t channel, int32_t block = 6, int32_t fnum = 0x200) {
    return {0xB0 + channel, (block << 2) | (fnum >> 8)};
}

// Root mean square of the left channel over frames [first, last).
inline double rms(const std::vector<int16_t>& stereo, size_t first, size_t last) {
    double sum = 0;
    for (size_t f = first; f < last; ++f) sum += double(stereo[2 * f]) * stereo[2 * f];
    return last > first ? std::sqrt(sum / double(last - first)) : 0.0;
}

// First frame whose left sample reaches `threshold` in size, or -1.
inline int64_t onsetFrame(const std::vector<int16_t>& stereo, int32_t threshold = 256) {
    for (size_t f = 0; 2 * f < stereo.size(); ++f)
        if (std::abs(stereo[2 * f]) >= threshold) return static_cast<int64_t>(f);
    return -1;
}

// Writes for a timed writer: two notes, a key-off and a frequency change,
// each at its frame after the first write, all within timedSpan frames.
struct Timed {
    int32_t frame;
    Write write;
};
constexpr int32_t timedSpan = 4'000;
inline std::vector<Timed> timedScript() {
    std::vector<Timed> writes;
    for (const auto& w : toneOn(0)) writes.push_back({0, w});
    for (const auto& w : toneOn(1, 4)) writes.push_back({960, w});
    writes.push_back({1'500, keyOff(0)});
    writes.push_back({2'400 + 17, {0xA1, 0x40}});
    return writes;
}

}  // namespace fmport::testtone
