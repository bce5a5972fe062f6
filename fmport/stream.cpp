#include "fmport/stream_internal.h"

#include "fmport/chip_internal.h"
#include "fmport/write_queue_internal.h"

namespace fmport::stream {

namespace {
// Audio thread only.
int64_t framesRendered = 0;
writes::DueList due;
timing::StreamClock streamClock;
}  // namespace

void reset() {
    writes::clear();
    chip::reset();
    framesRendered = 0;
    streamClock.reset();
}

void fill(int16_t* stereo, int32_t frames, int64_t nowNs) {
    const int32_t count = writes::takeDue(streamClock.observe(nowNs, framesRendered), frames, due);
    int32_t done = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (due[i].offset > done) {
            chip::render(stereo + 2 * done, due[i].offset - done);
            done = due[i].offset;
        }
        chip::write(due[i].reg, due[i].value);
    }
    chip::render(stereo + 2 * done, frames - done);
    framesRendered += frames;
}

}  // namespace fmport::stream
