/*
 * Turns IMF bytes into a RegisterLog. The first 16 bits pick the layout and with it the range of
 * whole 4-byte records, which the loop turns into timed writes. The log is built aside and moved
 * out last, so a refusal leaves the caller's `log` untouched.
 */
#include "render/imf_file.h"

#include "render/log_bytes.h"

namespace render {

namespace {

using namespace logbytes;

constexpr size_t recordSize = 4;  // register, value, wait (16 bits)
constexpr size_t lengthFieldSize = 2;

}  // namespace

LogReadResult decodeImf(const std::vector<uint8_t>& bytes, int32_t rate, RegisterLog& log) {
    const size_t size = bytes.size();
    if (size < lengthFieldSize) return refuse("too short for an IMF file");
    // Type 1 opens with its data length; type 0 with its first record,
    // which (as its players need) writes 0 to register 0 after no wait.
    const uint32_t claimed = read16(bytes, 0);
    const bool type1 = claimed != 0;
    size_t dataStart = 0;
    size_t dataEnd = size;
    if (type1) {
        if (claimed % recordSize != 0)
            return refuse("the data length " + std::to_string(claimed) +
                          " is not a whole number of 4-byte records (not an IMF file?)");
        // Bytes past the claimed data are ignored, not refused.
        if (lengthFieldSize + claimed > size)
            return refuse("the header gives " + std::to_string(claimed) +
                          " bytes of data, but the file ends before them (truncated)");
        dataStart = lengthFieldSize;
        dataEnd = lengthFieldSize + claimed;
    } else if (size % recordSize != 0) {
        return refuse("the file breaks off inside a record (truncated)");
    }

    RegisterLog read;
    read.unitsPerSecond = rate;
    const int64_t maxTicks = int64_t{maxLogSeconds} * rate;
    int64_t now = 0;
    for (size_t at = dataStart; at < dataEnd; at += recordSize) {
        // A wait delays the next write, not its own: waits of 10 and 5 put three writes at 0, 10
        // and 15.
        read.writes.push_back({now, bytes[at], bytes[at + 1]});
        now += read16(bytes, at + 2);
        if (now > maxTicks)
            return refuse("the waits run past " + std::to_string(maxLogSeconds / 60) +
                          " minutes; longer logs are not played");
    }
    // Includes the last record's wait, so the log can outlast its last write.
    read.length = now;
    log = std::move(read);
    return {true, {}};
}

}  // namespace render
