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
// Header fields (offsets in the file).
constexpr size_t pairsField = 12;
constexpr size_t millisecondsField = 16;
constexpr size_t hardwareField = 20;
constexpr size_t formatField = 21;
constexpr size_t compressionField = 22;
constexpr size_t shortDelayField = 23;
constexpr size_t longDelayField = 24;
constexpr size_t codeMapLengthField = 25;

enum Hardware : uint8_t { opl2 = 0, dualOpl2 = 1, opl3 = 2 };
// A code's high bit sends the write to the second chip (or the OPL3's
// second bank); the other seven index the code map.
constexpr uint8_t secondChipBit = 0x80;
constexpr size_t maxCodes = 128;
// Delays: short d = d+1 ms, long d = (d+1)*256 ms.
constexpr int64_t longDelayUnit = 256;
constexpr int64_t maxShortDelay = 256;
constexpr int64_t maxLongDelay = 256 * longDelayUnit;
constexpr int64_t maxLogMilliseconds = int64_t{maxLogSeconds} * droUnitsPerSecond;

LogReadResult refuse(std::string why) { return {false, std::move(why)}; }

std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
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
    if (major == 0 && minor == 1) return refuse("DRO version 0.1 (the older capture format) is not read; only 2.0");
    if (major != 2 || minor != 0)
        return refuse("DRO version " + std::to_string(major) + "." + std::to_string(minor) +
                      " is not known; only 2.0 is read");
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
    const uint64_t pairs = read32(bytes, pairsField);
    if (dataStart > size || dataStart + 2 * pairs > size)
        return refuse("the header gives " + std::to_string(pairs) +
                      " pairs of data, but the file ends before them (truncated)");
    const uint8_t shortDelay = bytes[shortDelayField];
    const uint8_t longDelay = bytes[longDelayField];

    RegisterLog read;
    read.unitsPerSecond = droUnitsPerSecond;
    int64_t now = 0;
    int64_t secondChip = 0;
    for (size_t at = dataStart; at < dataStart + 2 * pairs; at += 2) {
        const uint8_t code = bytes[at];
        const uint8_t value = bytes[at + 1];
        if (code == shortDelay || code == longDelay) {
            now += code == shortDelay ? value + 1 : (value + 1) * longDelayUnit;
            if (now > maxLogMilliseconds)
                return refuse("the delays run past " + std::to_string(maxLogSeconds / 60) +
                              " minutes; longer logs are not played");
            continue;
        }
        const size_t index = code & ~secondChipBit;
        if (index >= mapLength)
            return refuse("register code " + hex(code) + " at byte " + hex(at) + " is not in the code map");
        if ((code & secondChipBit) != 0) ++secondChip;
        else read.writes.push_back({now, bytes[codeMapStart + index], value});
    }
    read.length = std::max<int64_t>(now, milliseconds);
    if (milliseconds < now)
        read.notes.push_back("the header gives " + std::to_string(milliseconds) + " ms, the delays " +
                             std::to_string(now) + "; played as the delays say");
    if (secondChip > 0)
        read.notes.push_back("skipped " + std::to_string(secondChip) + (secondChip == 1 ? " write" : " writes") +
                             (hardware == opl3 ? " to the OPL3's second register bank" : " for the second OPL2"));
    log = std::move(read);
    return {true, {}};
}

}  // namespace render
