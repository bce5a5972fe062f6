#pragma once
// A register log: the chip's register writes with the time of each, as VGM
// and DRO files hold them. No sound and no song: tracker-render records a
// render into one and plays one through the chip (render/log_render.h); the
// readers here take any bytes and either give a log that plays or a reason.
#include <cstdint>
#include <string>
#include <vector>

namespace render {

// VGM counts time in samples of 44100 Hz, DRO in milliseconds.
constexpr int32_t vgmUnitsPerSecond = 44100;
constexpr int32_t droUnitsPerSecond = 1000;
// Longer logs are refused: no sane tune runs for hours, and a damaged
// header must not start a render that never ends.
constexpr int32_t maxLogSeconds = 60 * 60;
// Files, and what a .vgz unpacks to, are read up to this size; an hour of
// nine busy channels takes a few MiB.
constexpr size_t maxLogBytes = 16 * 1024 * 1024;

struct LogWrite {
    int64_t time = 0;  // in the log's units from its start
    uint8_t reg = 0;
    uint8_t value = 0;
    bool operator==(const LogWrite& o) const { return time == o.time && reg == o.reg && value == o.value; }
};

struct RegisterLog {
    int32_t unitsPerSecond = vgmUnitsPerSecond;
    std::vector<LogWrite> writes;  // in time order; order within a time is write order
    int64_t length = 0;            // the log's end, at or after every write
    // A log that repeats: the first write of its repeating part (may equal
    // writes.size() when the part holds waits only) and the time it starts
    // at, before `length`. No loop: loopTime < 0.
    size_t loopWrite = 0;
    int64_t loopTime = -1;
    // Read from a file: what was left out, one line each ("skipped ...").
    std::vector<std::string> notes;

    bool loops() const { return loopTime >= 0; }
};

enum class LogFormat { none, vgm, vgz, dro };

// By the file name's extension, any case: .vgm, .vgz, .dro.
LogFormat logFormatOfName(const std::string& fileName);

struct LogReadResult {
    bool ok = false;
    std::string reason;  // refused: why, one line
};

// A VGM (also gzip-packed, by its first bytes) or a DRO 2.0, by its first
// bytes whatever the name. Only the YM3812's (a DRO's first chip's)
// writes are kept; everything the log cannot be played without is refused.
LogReadResult readRegisterLog(const std::vector<uint8_t>& bytes, RegisterLog& log);

// Gzip of `bytes` with zlib; for .vgz.
std::vector<uint8_t> gzipBytes(const std::vector<uint8_t>& bytes);
// Unpacks a gzip stream (several members in a row as one); false with the
// reason when it is damaged or unpacks to more than maxLogBytes.
bool gunzipBytes(const std::vector<uint8_t>& packed, std::vector<uint8_t>& bytes, std::string& reason);

}  // namespace render
