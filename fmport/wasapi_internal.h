#pragma once
// The parts of the WASAPI device that need no Windows: how our stereo frames
// become the device's samples, and which engine period to ask for.
#include <cstdint>

namespace fmport::wasapi {

// The samples the device takes: `channels` of them per frame, 16-bit
// integers or 32-bit floats. Our left and right go to its first two
// channels and the rest stay silent; a single channel gets their mean.
struct Layout {
    enum class Kind { int16, float32 };
    Kind kind = Kind::int16;
    int32_t channels = 2;

    int32_t bytesPerFrame() const;
};

// Writes `frames` interleaved stereo frames into `out` in `layout`.
void convert(const int16_t* stereo, int32_t frames, const Layout& layout, void* out);

// The longest period the engine offers (a multiple of `fundamental` between
// `shortest` and `longest`) that is at most `limit` frames; 0 if none is.
int32_t choosePeriod(int32_t fundamental, int32_t shortest, int32_t longest, int32_t limit);

}  // namespace fmport::wasapi
