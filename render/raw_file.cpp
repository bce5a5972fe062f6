/*
 * Decodes a RAW capture by walking pairs of a value and a register from byte 10 to the FF FF
 * marker. Waits advance a running clock, controls change the timer's period or pick the chip, and
 * the rest become timed writes or, on the second chip, only a count. The caller's log is replaced
 * at the very end, so a refusal leaves it untouched.
 */
#include "render/raw_file.h"

#include <algorithm>
#include <cstdio>

#include "render/log_bytes.h"

namespace render {

namespace {

using namespace logbytes;

constexpr size_t clockField = 8;
constexpr size_t dataStart = 10;
constexpr uint8_t waitRegister = 0x00;
constexpr uint8_t controlRegister = 0x02;
enum Control : uint8_t { clockChange = 0, lowChip = 1, highChip = 2 };
constexpr uint8_t endByte = 0xFF;  // FF FF: the end of the data
// The timer takes a period of 0 as 65536 counts.
constexpr int64_t periodOfZero = 0x10000;

int64_t periodOf(uint32_t field) { return field == 0 ? periodOfZero : field; }

}  // namespace

LogReadResult decodeRaw(const std::vector<uint8_t>& bytes, RegisterLog& log) {
    const size_t size = bytes.size();
    if (size < dataStart) return refuse("the file breaks off inside the RAW header (truncated)");
    // Widened before multiplying: 3600 * 1193180 = 4295448000 counts, more than 32 bits hold.
    const int64_t maxCounts = int64_t{maxLogSeconds} * pitUnitsPerSecond;
    int64_t period = periodOf(read16(bytes, clockField));
    int64_t now = 0;
    bool high = false;
    int64_t highWrites = 0;
    Opl3ModeWatch opl3Mode;
    RegisterLog read;
    read.unitsPerSecond = pitUnitsPerSecond;
    for (size_t at = dataStart;; at += 2) {
        if (at + 2 > size) return refuse("the data breaks off at byte " + hex(at) + " without its end (truncated)");
        const uint8_t value = bytes[at];
        const uint8_t reg = bytes[at + 1];
        if (value == endByte && reg == endByte) break;
        if (reg == waitRegister) {
            // One wait adds at most 255 * 65536 = 16711680 counts, and the limit is checked after
            // each, so the sum cannot overflow.
            now += value * period;
            if (now > maxCounts)
                return refuse("the waits run past " + std::to_string(maxLogSeconds / 60) +
                              " minutes; longer logs are not played");
        } else if (reg == controlRegister) {
            if (value == clockChange) {
                if (at + 4 > size) return refuse("the clock change at byte " + hex(at) + " breaks off (truncated)");
                // The new period follows the pair: for a change at byte 10 it is bytes 12 and 13,
                // and with the loop's own step the next pair is at 14.
                period = periodOf(read16(bytes, at + 2));
                at += 2;
            } else if (value == lowChip || value == highChip) {
                high = value == highChip;
            } else {
                return refuse("unknown control " + std::to_string(value) + " at byte " + hex(at));
            }
        } else if (high) {
            ++highWrites;
            opl3Mode.secondBankWrite(now, reg, value);
        } else {
            read.writes.push_back({now, reg, value});
        }
    }
    // Waits after the last write still count towards the length.
    read.length = now;
    if (highWrites > 0)
        read.notes.push_back("skipped " + std::to_string(highWrites) + (highWrites == 1 ? " write" : " writes") +
                             " to the second chip (or the OPL3's second register bank)");
    opl3Mode.addNote(read.notes, pitUnitsPerSecond);
    log = std::move(read);
    return {true, {}};
}

}  // namespace render
