#include "render/dro_file.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "render/log_bytes.h"

namespace render {

namespace {

using namespace logbytes;

constexpr char signature[] = "DBRAWOPL";
constexpr size_t signatureSize = 8;
constexpr size_t versionEnd = 12;
constexpr size_t codeMapStart = 26;
// Header fields of version 2.0 (offsets in the file).
constexpr size_t pairsField = 12;
constexpr size_t millisecondsField = 16;
constexpr size_t hardwareField = 20;
constexpr size_t formatField = 21;
constexpr size_t compressionField = 22;
constexpr size_t shortDelayField = 23;
constexpr size_t longDelayField = 24;
constexpr size_t codeMapLengthField = 25;

// Version 1.0 (captures up to 2009; its version is the word pair 0, 1): its
// length, the data's size in bytes, and the hardware in one byte (the
// earliest DOSBox versions) or in four.
constexpr size_t oldMillisecondsField = 12;
constexpr size_t oldDataBytesField = 16;
constexpr size_t oldHardwareField = 20;
constexpr size_t oldHardwareWideEnd = 24;
// Its data: a register and a value, or one of these.
enum OldCode : uint8_t { oldShortDelay = 0, oldLongDelay = 1, lowChip = 2, highChip = 3, escape = 4 };

// A capture starts as one OPL2 and is marked a dual OPL2 once it keys a
// note on through the second register set (B0-B8, any value but 0), an
// OPL3 once it turns four-operator voices on (104 with 105 set). A file
// marked one OPL2 may still hold writes to the second set: ones that never
// key a note on there, an OPL3 test or a reset, say.
enum Hardware : uint8_t { opl2 = 0, dualOpl2 = 1, opl3 = 2 };
// Version 1.0 numbers them in another order.
constexpr std::array<Hardware, 3> oldHardware{opl2, opl3, dualOpl2};
// A code's high bit sends the write to the second chip (or the OPL3's
// second bank); the other seven index the code map.
constexpr uint8_t secondChipBit = 0x80;
constexpr uint8_t firstKeyRegister = 0xB0;
constexpr uint8_t lastKeyRegister = 0xB8;
constexpr size_t maxCodes = 128;
// Delays: short d = d+1 ms, long d = (d+1)*256 ms.
constexpr int64_t longDelayUnit = 256;
constexpr int64_t maxShortDelay = 256;
constexpr int64_t maxLongDelay = 256 * longDelayUnit;
constexpr int64_t maxLogMilliseconds = int64_t{maxLogSeconds} * droUnitsPerSecond;

std::string tooLong() {
    return "the delays run past " + std::to_string(maxLogSeconds / 60) + " minutes; longer logs are not played";
}

// Both versions' data as it is read: the first chip's writes kept, the
// second chip's (or bank's) only counted, time from the delays.
struct DroReader {
    RegisterLog log;
    int64_t now = 0;
    int64_t secondWrites = 0;
    int64_t secondKeys = 0;  // of them, writes of B0-B8 other than 0
    Opl3ModeWatch opl3Mode;

    void write(bool second, uint8_t reg, uint8_t value) {
        if (!second) {
            log.writes.push_back({now, reg, value});
            return;
        }
        ++secondWrites;
        if (reg >= firstKeyRegister && reg <= lastKeyRegister && value != 0) ++secondKeys;
        opl3Mode.secondBankWrite(now, reg, value);
    }

    // False past the longest log played.
    bool wait(int64_t milliseconds) {
        now += milliseconds;
        return now <= maxLogMilliseconds;
    }

    // The log, with the notes of what differs from one OPL2 played as written.
    RegisterLog finish(Hardware hardware, uint32_t headerMilliseconds) {
        log.unitsPerSecond = droUnitsPerSecond;
        // The YMF262 has no waveform select enable: its waveforms always count.
        log.waveformSelect = hardware == opl3 ? WaveformSelect::always : WaveformSelect::byRegister;
        // The header's length is only a claim; the delays are the time.
        log.length = now;
        if (headerMilliseconds != now)
            log.notes.push_back("the header gives " + std::to_string(headerMilliseconds) + " ms, the delays " +
                                std::to_string(now) + " ms; played as the delays say");
        if (hardware == opl3)
            log.notes.push_back("an OPL3 log: its first register bank is played as an OPL2, with waveform select "
                                "always on as on the OPL3");
        const std::string skipped =
            "skipped " + std::to_string(secondWrites) + (secondWrites == 1 ? " write" : " writes");
        if (secondWrites > 0 && hardware == opl3) log.notes.push_back(skipped + " to the OPL3's second register bank");
        if (secondWrites > 0 && hardware == dualOpl2) log.notes.push_back(skipped + " for the second OPL2");
        if (secondWrites > 0 && hardware == opl2 && secondKeys == 0)
            log.notes.push_back(skipped + " to a second register set that keys no note on (the header names one OPL2)");
        if (secondWrites > 0 && hardware == opl2 && secondKeys > 0)
            log.notes.push_back(skipped + " to a second register set, " + std::to_string(secondKeys) +
                                " of them to its B0-B8, though the header names one OPL2");
        opl3Mode.addNote(log.notes, droUnitsPerSecond);
        return std::move(log);
    }
};

// Version 1.0's commands from dataStart, dataBytes of them.
LogReadResult readOldDroData(const std::vector<uint8_t>& bytes, size_t dataStart, uint64_t dataBytes,
                             Hardware hardware, uint32_t milliseconds, RegisterLog& log) {
    const uint64_t dataEnd = dataStart + dataBytes;
    if (dataEnd > bytes.size())
        return refuse("the header gives " + std::to_string(dataBytes) +
                      " bytes of data, but the file ends before them (truncated)");
    DroReader read;
    bool high = false;
    for (size_t at = dataStart; at < dataEnd;) {
        const uint8_t code = bytes[at];
        const size_t length = code == oldLongDelay || code == escape ? 3 : code == lowChip || code == highChip ? 1 : 2;
        if (at + length > dataEnd) return refuse("the data breaks off at byte " + hex(at) + " (truncated)");
        if (code == oldShortDelay || code == oldLongDelay) {
            if (!read.wait((code == oldShortDelay ? bytes[at + 1] : read16(bytes, at + 1)) + int64_t{1}))
                return refuse(tooLong());
        } else if (code == lowChip || code == highChip) {
            high = code == highChip;
        } else {
            // An escaped write is one to a register that is also a code.
            const size_t pair = code == escape ? at + 1 : at;
            read.write(high, bytes[pair], bytes[pair + 1]);
        }
        at += length;
    }
    log = read.finish(hardware, milliseconds);
    return {true, {}};
}

LogReadResult decodeOldDro(const std::vector<uint8_t>& bytes, RegisterLog& log) {
    const size_t size = bytes.size();
    if (size <= oldHardwareField) return refuse("the file breaks off inside the DRO header (truncated)");
    const uint8_t hardwareCode = bytes[oldHardwareField];
    if (hardwareCode >= oldHardware.size()) return refuse("unknown hardware type " + std::to_string(hardwareCode));
    const Hardware hardware = oldHardware[hardwareCode];
    const uint32_t milliseconds = read32(bytes, oldMillisecondsField);
    if (milliseconds > maxLogMilliseconds)
        return refuse("the header gives " + std::to_string(milliseconds) + " ms; more than " +
                      std::to_string(maxLogSeconds / 60) + " minutes is not played");
    // Files of the one-byte field have their data right after it. The data
    // may well start with zeros (a short delay of 1 ms), so the bytes after
    // the field cannot tell; the data's length can: a file that ends with
    // the data after one byte has the narrow field, one with room for the
    // data after four bytes the wide one.
    const uint64_t dataBytes = read32(bytes, oldDataBytesField);
    constexpr size_t narrowStart = oldHardwareField + 1;
    const bool wideFits = size >= oldHardwareWideEnd && size - oldHardwareWideEnd >= dataBytes;
    if (size == narrowStart + dataBytes || !wideFits)
        return readOldDroData(bytes, narrowStart, dataBytes, hardware, milliseconds, log);
    if (size - oldHardwareWideEnd == dataBytes || size < narrowStart + dataBytes)
        return readOldDroData(bytes, oldHardwareWideEnd, dataBytes, hardware, milliseconds, log);
    // Bytes after the data (a tag, padding) leave neither size exact: then
    // the layout whose data reads, and of two that do, the one whose delays
    // add up to the header's length; failing that, the wide one when its
    // three high bytes are zeros (the narrow one's data may start so too).
    RegisterLog narrow, wide;
    const LogReadResult narrowRead = readOldDroData(bytes, narrowStart, dataBytes, hardware, milliseconds, narrow);
    const LogReadResult wideRead = readOldDroData(bytes, oldHardwareWideEnd, dataBytes, hardware, milliseconds, wide);
    const bool wideZeros = bytes[narrowStart] == 0 && bytes[narrowStart + 1] == 0 && bytes[narrowStart + 2] == 0;
    bool takeWide = wideZeros;
    if (narrowRead.ok != wideRead.ok) takeWide = wideRead.ok;
    else if (narrowRead.ok && (narrow.length == milliseconds) != (wide.length == milliseconds))
        takeWide = wide.length == milliseconds;
    if (!(takeWide ? wideRead : narrowRead).ok) return takeWide ? wideRead : narrowRead;
    log = std::move(takeWide ? wide : narrow);
    return {true, {}};
}

}  // namespace

bool encodeDro(const RegisterLog& log, std::vector<uint8_t>& bytes, std::string& reason) {
    // The code map: each register the log writes, in the order of its first write.
    std::array<int32_t, 256> codeOf;
    codeOf.fill(-1);
    std::vector<uint8_t> codeMap;
    for (const LogWrite& w : log.writes) {
        if (codeOf[w.reg] >= 0) continue;
        codeOf[w.reg] = static_cast<int32_t>(codeMap.size());
        codeMap.push_back(w.reg);
    }
    // Two more codes for the delays, both below the second chip's bit.
    if (codeMap.size() + 2 > maxCodes) {
        reason = "the song writes " + std::to_string(codeMap.size()) +
                 " different registers; a DRO code map names at most " +
                 std::to_string(maxCodes - 2);
        return false;
    }
    const auto shortDelay = static_cast<uint8_t>(codeMap.size());
    const auto longDelay = static_cast<uint8_t>(codeMap.size() + 1);

    std::vector<uint8_t> data;
    auto delay = [&](int64_t ms) {
        while (ms > maxShortDelay) {
            const int64_t units = std::min(ms, maxLongDelay) / longDelayUnit;
            data.push_back(longDelay);
            data.push_back(static_cast<uint8_t>(units - 1));
            ms -= units * longDelayUnit;
        }
        if (ms > 0) {
            data.push_back(shortDelay);
            data.push_back(static_cast<uint8_t>(ms - 1));
        }
    };
    int64_t now = 0;
    for (const LogWrite& w : log.writes) {
        delay(w.time - now);
        now = std::max(now, w.time);
        data.push_back(static_cast<uint8_t>(codeOf[w.reg]));
        data.push_back(w.value);
    }
    delay(log.length - now);

    bytes.assign(signature, signature + signatureSize);
    put16(bytes, 2);  // version 2.0: major, then minor
    put16(bytes, 0);
    put32(bytes, static_cast<uint32_t>(data.size() / 2));
    put32(bytes, static_cast<uint32_t>(log.length));
    bytes.push_back(opl2);
    bytes.push_back(0);  // format: commands and data interleaved
    bytes.push_back(0);  // no compression
    bytes.push_back(shortDelay);
    bytes.push_back(longDelay);
    bytes.push_back(static_cast<uint8_t>(codeMap.size()));
    bytes.insert(bytes.end(), codeMap.begin(), codeMap.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    return true;
}

LogReadResult decodeDro(const std::vector<uint8_t>& bytes, RegisterLog& log) {
    const size_t size = bytes.size();
    if (size < signatureSize || !std::equal(signature, signature + signatureSize, bytes.begin()))
        return refuse("not a DRO file");
    if (size < versionEnd) return refuse("the file breaks off inside the DRO header (truncated)");
    const uint32_t major = read16(bytes, 8);
    const uint32_t minor = read16(bytes, 10);
    // Version 1.0 is the 32-bit number 0x10000: read as two words, 0 and 1.
    // Old captures may hold anything in the word before the 1.
    if (minor == 1) return decodeOldDro(bytes, log);
    if (major != 2 || minor != 0)
        return refuse("DRO version " + std::to_string(major) + "." + std::to_string(minor) +
                      " is not known; only 1.0 and 2.0 are read");
    if (size < codeMapStart) return refuse("the file breaks off inside the DRO header (truncated)");
    const uint8_t hardware = bytes[hardwareField];
    if (hardware > opl3) return refuse("unknown hardware type " + std::to_string(hardware));
    if (bytes[formatField] != 0) return refuse("data format " + std::to_string(bytes[formatField]) + " is not known");
    if (bytes[compressionField] != 0)
        return refuse("compression method " + std::to_string(bytes[compressionField]) + " is not known");
    const uint32_t milliseconds = read32(bytes, millisecondsField);
    if (milliseconds > maxLogMilliseconds)
        return refuse("the header gives " + std::to_string(milliseconds) + " ms; more than " +
                      std::to_string(maxLogSeconds / 60) + " minutes is not played");
    const size_t mapLength = bytes[codeMapLengthField];
    if (mapLength > maxCodes)
        return refuse("a code map of " + std::to_string(mapLength) + " registers; at most " + std::to_string(maxCodes));
    const size_t dataStart = codeMapStart + mapLength;
    if (dataStart > size)
        return refuse("the header gives a code map of " + std::to_string(mapLength) +
                      " registers, but the file ends inside it (truncated)");
    const uint64_t pairs = read32(bytes, pairsField);
    if (dataStart + 2 * pairs > size)
        return refuse("the header gives " + std::to_string(pairs) +
                      " pairs of data, but the file ends before them (truncated)");
    const uint8_t shortDelay = bytes[shortDelayField];
    const uint8_t longDelay = bytes[longDelayField];

    DroReader read;
    // At most one write a pair: a long log grows its list once.
    read.log.writes.reserve(pairs);
    for (size_t at = dataStart; at < dataStart + 2 * pairs; at += 2) {
        const uint8_t code = bytes[at];
        const uint8_t value = bytes[at + 1];
        if (code == shortDelay || code == longDelay) {
            if (!read.wait(code == shortDelay ? value + 1 : (value + 1) * longDelayUnit)) return refuse(tooLong());
            continue;
        }
        const size_t index = code & ~secondChipBit;
        if (index >= mapLength)
            return refuse("register code " + hex(code) + " at byte " + hex(at) + " is not in the code map");
        read.write((code & secondChipBit) != 0, bytes[codeMapStart + index], value);
    }
    log = read.finish(static_cast<Hardware>(hardware), milliseconds);
    return {true, {}};
}

}  // namespace render
