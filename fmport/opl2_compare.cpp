// Long run: our core against the reference over hours of chip time of random
// writes, sparse and dense streams in turn.
//   opl2_compare [hours] [first seed]
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "fmport/opl2_compare_internal.h"

int main(int argc, char** argv) {
    const double hours = argc > 1 ? std::atof(argv[1]) : 1.0;
    const uint64_t firstSeed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000;
    // One stream is ten minutes of chip time, both cores fresh.
    constexpr int64_t streamFrames = int64_t(600) * fmport::Opl2Core::nativeRate;
    const auto streams = static_cast<int64_t>(hours * 6 + 0.5);
    int64_t frames = 0, writes = 0, loud = 0;
    for (int64_t k = 0; k < streams; ++k) {
        const uint64_t seed = firstSeed + uint64_t(k);
        fmport::Opl2Core ours;
        fmport::reference::NukedOpl2 theirs;
        const bool dense = k % 2 == 1;
        const auto o = fmport::opl2check::compare(
            ours, theirs, fmport::opl2check::randomWrites(seed, 0, streamFrames, dense),
            streamFrames);
        frames += o.frames;
        writes += o.writes;
        loud += o.loud;
        if (o.mismatch >= 0 || o.silenceMismatch >= 0) {
            std::printf("seed %llu: DIFFERENT at frame %lld (ours %d/%d, reference %d/%d), "
                        "silence at %lld\n",
                        (unsigned long long)seed, (long long)o.mismatch, o.ours[0], o.ours[1],
                        o.theirs[0], o.theirs[1], (long long)o.silenceMismatch);
            return 1;
        }
        std::printf("seed %llu (%s): same, %lld writes\n", (unsigned long long)seed,
                    dense ? "dense" : "sparse", (long long)o.writes);
        std::fflush(stdout);
    }
    std::printf("%.2f hours of chip time (%lld frames, %lld writes, %.1f %% loud): identical\n",
                double(frames) / fmport::Opl2Core::nativeRate / 3600, (long long)frames,
                (long long)writes, 100.0 * double(loud) / double(frames > 0 ? frames : 1));
    return 0;
}
