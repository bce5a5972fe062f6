#pragma once
// Tests and benchmarks only: our core and the reference fed the same timed
// writes, every sample compared; and streams of random writes to feed them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fmport/opl2_core.h"
#include "fmport/opl2_reference_internal.h"

namespace fmport::opl2check {

struct TimedWrite {
    int64_t frame;  // at the chip's own rate; the write comes before this frame's sample
    int32_t reg;
    int32_t value;
};

struct Outcome {
    int64_t frames = 0;         // compared
    int64_t mismatch = -1;      // first frame that differs, or -1
    int64_t silenceMismatch = -1;  // first chunk end where silent() differs, or -1
    int16_t ours[2] = {0, 0};
    int16_t theirs[2] = {0, 0};
    int64_t loud = 0;           // frames with a sample of size 256 or more
    int64_t writes = 0;
};

// Runs both from their present state through `writes` (ordered by frame)
// and on to `frames`, comparing every stereo sample and, at every write,
// whether they call themselves silent. Stops at the first difference.
inline Outcome compare(Opl2Core& ours, reference::NukedOpl2& theirs,
                       const std::vector<TimedWrite>& writes, int64_t frames) {
    Outcome o;
    constexpr int32_t chunk = 1024;
    std::vector<int16_t> a(2 * chunk), b(2 * chunk);
    size_t next = 0;
    int64_t done = 0;
    while (done < frames) {
        for (; next < writes.size() && writes[next].frame <= done; ++next) {
            ours.write(writes[next].reg, writes[next].value);
            theirs.write(writes[next].reg, writes[next].value);
            ++o.writes;
        }
        const int64_t until = next < writes.size() ? std::min(writes[next].frame, frames) : frames;
        const auto n = static_cast<int32_t>(std::min<int64_t>(chunk, until - done));
        ours.generate(a.data(), n);
        theirs.generate(b.data(), n);
        for (int32_t f = 0; f < n; ++f) {
            if (a[2 * f] != b[2 * f] || a[2 * f + 1] != b[2 * f + 1]) {
                o.mismatch = done + f;
                o.ours[0] = a[2 * f];
                o.ours[1] = a[2 * f + 1];
                o.theirs[0] = b[2 * f];
                o.theirs[1] = b[2 * f + 1];
                o.frames = done + f;
                return o;
            }
            o.loud += std::abs(a[2 * f]) >= 256 || std::abs(a[2 * f + 1]) >= 256;
        }
        done += n;
        if (ours.silent() != theirs.silent() && o.silenceMismatch < 0) o.silenceMismatch = done;
    }
    o.frames = done;
    return o;
}

// A small, fixed generator: the same seed gives the same stream everywhere.
class Random {
public:
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    int32_t below(int32_t n) { return static_cast<int32_t>(next() % static_cast<uint64_t>(n)); }
    bool chance(int32_t percent) { return below(100) < percent; }

private:
    uint64_t state;
};

// Offsets of the 18 operators within 20-35, 40-55, ...
constexpr int32_t operatorOffsets[18] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A,
                                         0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};

// Random writes as a player might make them and as none would: mostly the
// registers of the OPL2 map with values that keep notes sounding, some to
// any register 00-FF with any value; gaps from none (several writes at one
// frame) to a second, or with `dense` mostly a few frames (a write every 80
// frames on average, against about 1200).
inline std::vector<TimedWrite> randomWrites(uint64_t seed, int64_t from, int64_t frames,
                                            bool dense = false) {
    Random r(seed);
    std::vector<TimedWrite> writes;
    int64_t frame = from;
    while (true) {
        const int32_t gapKind = r.below(100);
        if (dense) {
            frame += gapKind < 50 ? 0 : gapKind < 95 ? 1 + r.below(128) : r.below(2'000);
        } else {
            frame += gapKind < 40   ? 0
                     : gapKind < 80 ? 1 + r.below(64)
                     : gapKind < 96 ? r.below(2'000)
                                    : r.below(50'000);
        }
        if (frame >= from + frames) break;
        const int32_t op = operatorOffsets[r.below(18)];
        const int32_t channel = r.below(9);
        int32_t reg = 0;
        int32_t value = r.below(256);
        const int32_t kind = r.below(100);
        if (kind < 8) {
            reg = r.below(256);
        } else if (kind < 18) {
            reg = 0x20 + op;
        } else if (kind < 30) {
            reg = 0x40 + op;
            if (r.chance(60)) value &= 0xDF;  // keep most levels audible
        } else if (kind < 40) {
            reg = 0x60 + op;
        } else if (kind < 48) {
            reg = 0x80 + op;
        } else if (kind < 54) {
            reg = 0xE0 + op;
        } else if (kind < 64) {
            reg = 0xA0 + channel;
        } else if (kind < 82) {
            reg = 0xB0 + channel;  // key bit random: on, off, retriggers
        } else if (kind < 88) {
            reg = 0xC0 + channel;
        } else if (kind < 94) {
            reg = 0xBD;
        } else if (kind < 97) {
            reg = 0x01;
        } else {
            reg = 0x08;
        }
        writes.push_back({frame, reg, value});
    }
    return writes;
}

}  // namespace fmport::opl2check
