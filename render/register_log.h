#pragma once
// A register log: the chip's register writes with the time of each, as VGM
// and DRO files hold them. No sound and no song: tracker-render records a
// render into one and plays one through the chip (render/log_render.h); the
// readers here take any bytes and either give a log that plays or a reason.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fmport/chip.h"

namespace render {

// VGM counts time in samples of 44100 Hz, DRO in milliseconds, IMF in its
// game's timer ticks, RAW in the PC's timer counts (its delays are in the
// timer's periods, which the log changes as it goes).
constexpr int32_t vgmUnitsPerSecond = 44100;
constexpr int32_t droUnitsPerSecond = 1000;
constexpr int32_t imfDefaultRate = 560;
// Wolfenstein 3D's music (the .wlf files) ran its timer at 700 a second.
constexpr int32_t wlfDefaultRate = 700;
constexpr std::array<int32_t, 3> imfRates{280, 560, 700};
constexpr int32_t pitUnitsPerSecond = 1193180;
// Longer logs are refused: no sane tune runs for hours, and a damaged
// header must not start a render that never ends.
constexpr int32_t maxLogSeconds = 60 * 60;
// Files, and what a .vgz unpacks to, are read up to this size; an hour of
// nine busy channels takes a few MiB.
constexpr size_t maxLogBytes = 16 * 1024 * 1024;

// The YM3812's usual clock, and the one our chip's pitches are tuned to.
constexpr uint32_t ym3812Clock = fmport::usualClock;
// Clocks outside these are damaged headers, not chips: a real one runs near
// 3.58 MHz (an OPL3 near four times that, counted here as a quarter).
constexpr uint32_t minLogClock = 1000000;
constexpr uint32_t maxLogClock = 16000000;

// What waveform select enable (register 01 bit 5) does on the log's chip.
enum class WaveformSelect {
    byRegister,  // the YM3812: the bit decides whether E0-F5 count
    never,       // the YM3526 has no waveforms but the sine: E0-F5 do nothing
    always,      // the YMF262 has no such bit: E0-F5 always count
};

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
    // The clock a YM3812 would run at to sound as the log's chip does: its
    // own for a YM3812 or YM3526, a quarter of a YMF262's. The core runs at
    // clock / 72, so a log from another clock keeps its pitch and speed.
    uint32_t clock = ym3812Clock;
    WaveformSelect waveformSelect = WaveformSelect::byRegister;
    // Read from a file: what was left out or played otherwise, one line each.
    std::vector<std::string> notes;

    bool loops() const { return loopTime >= 0; }
};

enum class LogFormat { none, vgm, vgz, dro, imf, raw };

// By the file name's extension, any case: .vgm, .vgz, .dro, .imf (also
// .wlf, the same format), .raw.
LogFormat logFormatOfName(const std::string& fileName);

// What the bytes alone cannot say. An IMF has no signature: bytes without
// one are read as an IMF only when the name says so.
struct LogReadOptions {
    LogFormat named = LogFormat::none;
    int32_t imfRate = imfDefaultRate;  // one of imfRates
};

// The options for a log of this name: its format, and an IMF's rate
// (`imfRate`, or 0 for the name's own: 700 for .wlf, else 560).
LogReadOptions logReadOptionsOf(const std::string& fileName, int32_t imfRate = 0);

struct LogReadResult {
    bool ok = false;
    std::string reason;  // refused: why, one line
};

// A VGM (also gzip-packed), a DRO or a RAW by its first bytes whatever the
// name; an IMF by its name. Only one OPL2's writes are kept: a VGM's
// YM3812, else its YM3526, else its YMF262's first register bank; a DRO's
// or RAW's first chip or bank. Everything the log cannot be played without
// is refused.
LogReadResult readRegisterLog(const std::vector<uint8_t>& bytes, RegisterLog& log,
                              const LogReadOptions& options = {});

// The writes from `from` on, each time's writes cut to those the chip's
// state after that time depends on: a write left out is one repeating the
// write before it, or one to a register written again at the same time
// with no write between that reads it (a key-on reads its operators' attack
// rate and key scale rate and the channel's pitch, a pitch write reads the
// note select bit). Key-on and rhythm writes all stay. The chip sounds the
// same from the next sample on, and a loop of a million writes in one
// sample costs, each time it repeats, what its registers are.
std::vector<LogWrite> collapsedWrites(const std::vector<LogWrite>& writes, size_t from);

// Watches the writes to a YMF262's second register bank for the first that
// switches its OPL3 mode on (register 105 bit 0): from there the real chip
// sounds otherwise than the OPL2 the log is played on, and a note says so.
struct Opl3ModeWatch {
    int64_t time = -1;  // in the log's units; -1: never switched on

    void secondBankWrite(int64_t now, uint8_t reg, uint8_t value);
    void addNote(std::vector<std::string>& notes, int32_t unitsPerSecond) const;
};

// Gzip of `bytes` with zlib; for .vgz.
std::vector<uint8_t> gzipBytes(const std::vector<uint8_t>& bytes);
// Unpacks a gzip stream (several members in a row as one, zero bytes after
// the last ignored as gzip ignores them); false with the reason when it is
// damaged or unpacks to more than maxLogBytes.
bool gunzipBytes(const std::vector<uint8_t>& packed, std::vector<uint8_t>& bytes, std::string& reason);

}  // namespace render
