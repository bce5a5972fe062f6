// The chip at the caller's rate against the reference emulation converted by
// its own interpolation, as this library used to run it: the same samples
// at every rate a render may ask for.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fmport/chip.h"
#include "fmport/opl2_compare_internal.h"
#include "fmport/opl2_reference_internal.h"

namespace {

using fmport::opl2check::TimedWrite;

// Renders `frames` frames at `rate` on both, the writes at their frames
// (here counted at `rate`), in uneven pieces. Returns the first frame that
// differs, or -1; counts the loud frames.
int64_t firstDifference(int32_t rate, const std::vector<TimedWrite>& writes, int64_t frames,
                        int64_t& loud) {
    fmport::Chip chip(rate);
    chip.setIdleSkipping(false);  // the reference never stops
    fmport::reference::NukedOpl2 reference(rate);
    std::vector<int16_t> a, b;
    size_t next = 0;
    int64_t done = 0;
    int32_t piece = 1;
    while (done < frames) {
        for (; next < writes.size() && writes[next].frame <= done; ++next) {
            chip.write(writes[next].reg, writes[next].value);
            reference.write(writes[next].reg, writes[next].value);
        }
        const int64_t until = next < writes.size() ? std::min(writes[next].frame, frames) : frames;
        piece = piece * 7 % 1'000 + 1;
        const auto n = static_cast<int32_t>(std::min<int64_t>(piece, until - done));
        a.resize(2 * static_cast<size_t>(n));
        b.resize(2 * static_cast<size_t>(n));
        chip.render(a.data(), n);
        reference.render(b.data(), n);
        for (int32_t i = 0; i < 2 * n; ++i) {
            if (a[i] != b[i]) return done + i / 2;
            loud += i % 2 == 0 && std::abs(a[i]) >= 256;
        }
        done += n;
    }
    return -1;
}

TEST(ChipReferenceTest, SameSamplesAsTheReferenceAtEveryRate) {
    for (int32_t rate : {48'000, 44'100, 8'000, 22'050, 49'716, 96'000, 192'000}) {
        SCOPED_TRACE(rate);
        constexpr int64_t frames = 96'000;
        const auto writes = fmport::opl2check::randomWrites(uint64_t(rate), 0, frames);
        int64_t loud = 0;
        EXPECT_EQ(firstDifference(rate, writes, frames, loud), -1);
        EXPECT_GT(loud, frames / 20) << "the writes hardly sound";
    }
}

}  // namespace
