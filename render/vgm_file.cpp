#include "render/vgm_file.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "render/log_bytes.h"

namespace render {

namespace {

using namespace logbytes;

constexpr uint32_t version151 = 0x151;
constexpr uint32_t version150 = 0x150;
constexpr uint32_t version160 = 0x160;
constexpr size_t headerSize = 0x80;  // as far as version 1.51 defines it
constexpr size_t oldDataStart = 0x40;

// Header fields (offsets in the file).
constexpr size_t eofField = 0x04;
constexpr size_t versionField = 0x08;
constexpr size_t gd3Field = 0x14;
constexpr size_t totalField = 0x18;
constexpr size_t loopField = 0x1C;
constexpr size_t loopSamplesField = 0x20;
constexpr size_t dataField = 0x34;
constexpr size_t ym3812Field = 0x50;
constexpr uint32_t clockMask = 0x3FFFFFFF;  // bits 30 and 31 flag a second chip or a variant
constexpr uint32_t dualChipBit = 0x40000000;

// Commands.
constexpr uint8_t cmdYm3812 = 0x5A;
constexpr uint8_t cmdWait = 0x61;
constexpr uint8_t cmdWait60th = 0x62;
constexpr uint8_t cmdWait50th = 0x63;
constexpr uint8_t cmdWaitLength = 0x64;
constexpr uint8_t cmdEnd = 0x66;
constexpr uint8_t cmdDataBlock = 0x67;
constexpr uint8_t cmdShortWait = 0x70;     // 0x7n: n+1 samples
constexpr uint8_t cmdYm2612DacWait = 0x80; // 0x8n: a YM2612 write, then n samples
constexpr uint8_t cmdStreamSetup = 0x90;
constexpr int32_t samples60th = 735;
constexpr int32_t samples50th = 882;
constexpr int32_t maxShortWait = 16;
constexpr int32_t maxWait = 0xFFFF;
constexpr int64_t maxLogSamples = int64_t{maxLogSeconds} * vgmUnitsPerSecond;

// The chips of the OPL2's register model, in the order one is chosen when
// a header names several; the others' writes are skipped.
struct OplChip {
    size_t clockField;
    uint8_t command;     // a write to its (first) register bank
    uint8_t secondBank;  // a write to its registers 100-1FF; 0: it has none
    uint8_t streamType;  // how a DAC stream names it: its place in the header's clock order
    uint32_t clockDivider;  // its clock over a YM3812's for the same pitches
    WaveformSelect waveformSelect;
    const char* name;
};
constexpr OplChip oplChips[] = {
    {ym3812Field, cmdYm3812, 0, 0x09, 1, WaveformSelect::byRegister, "YM3812"},
    {0x54, 0x5B, 0, 0x0A, 1, WaveformSelect::never, "YM3526"},
    {0x5C, 0x5E, 0x5F, 0x0C, 4, WaveformSelect::always, "YMF262"},
};

constexpr uint32_t gd3Version = 0x100;
constexpr int32_t gd3Strings = 11;
enum Gd3Field { gd3Track = 0, gd3Date = 8, gd3Converter = 9 };

// Bytes of a command with its operands; 0 for one without a known length.
size_t commandLength(uint8_t cmd, uint32_t version) {
    if (cmd >= 0x30 && cmd <= 0x3F) return 2;
    if (cmd >= 0x40 && cmd <= 0x4E) return version >= version160 ? 3 : 2;
    if (cmd == 0x4F || cmd == 0x50) return 2;
    if (cmd >= 0x51 && cmd <= 0x5F) return 3;
    if (cmd == cmdWait) return 3;
    if (cmd == cmdWait60th || cmd == cmdWait50th || cmd == cmdEnd) return 1;
    if (cmd == cmdWaitLength) return 4;
    if (cmd == 0x68) return 12;
    if (cmd >= 0x70 && cmd <= 0x8F) return 1;
    if (cmd >= 0x90 && cmd <= 0x95) {
        constexpr std::array<size_t, 6> streams{5, 5, 6, 11, 2, 5};
        return streams[cmd - 0x90];
    }
    if (cmd >= 0xA0 && cmd <= 0xBF) return 3;
    if (cmd >= 0xC0 && cmd <= 0xDF) return 4;
    if (cmd >= 0xE0) return 5;
    return 0;
}

struct ChipName {
    uint8_t first, last;
    const char* name;
};

// Whose writes a skipped command carries (second chips use 0x3n and 0xAn).
const char* chipOfCommand(uint8_t cmd) {
    static constexpr ChipName names[] = {
        {0x30, 0x30, "SN76489"}, {0x3F, 0x3F, "SN76489"}, {0x4F, 0x50, "SN76489"},  {0x51, 0x51, "YM2413"},
        {0x5A, 0x5A, "YM3812"},  {0xAB, 0xAB, "a second YM3526"}, {0xAE, 0xAF, "a second YMF262"},
        {0x52, 0x53, "YM2612"},  {0x80, 0x8F, "YM2612"},  {0x54, 0x54, "YM2151"},   {0x55, 0x55, "YM2203"},
        {0x56, 0x57, "YM2608"},  {0x58, 0x59, "YM2610"},  {0x5B, 0x5B, "YM3526"},   {0x5C, 0x5C, "Y8950"},
        {0x5D, 0x5D, "YMZ280B"}, {0x5E, 0x5F, "YMF262"},  {0xA0, 0xA0, "AY8910"},   {0xAA, 0xAA, "a second YM3812"},
        {0xB0, 0xB0, "RF5C68"},  {0xB1, 0xB1, "RF5C164"}, {0xB2, 0xB2, "PWM"},      {0xB3, 0xB3, "GameBoy DMG"},
        {0xB4, 0xB4, "NES APU"}, {0xB5, 0xB5, "MultiPCM"}, {0xB6, 0xB6, "uPD7759"}, {0xB7, 0xB7, "OKIM6258"},
        {0xB8, 0xB8, "OKIM6295"}, {0xB9, 0xB9, "HuC6280"}, {0xBA, 0xBA, "K053260"}, {0xBB, 0xBB, "Pokey"},
        {0xBC, 0xBC, "WonderSwan"}, {0xBD, 0xBD, "SAA1099"}, {0xBE, 0xBE, "ES5506"}, {0xBF, 0xBF, "GA20"},
        {0xC0, 0xC0, "Sega PCM"}, {0xC1, 0xC1, "RF5C68"}, {0xC2, 0xC2, "RF5C164"},  {0xC3, 0xC3, "MultiPCM"},
        {0xC4, 0xC4, "QSound"},  {0xC5, 0xC5, "SCSP"},    {0xC6, 0xC6, "WonderSwan"}, {0xC7, 0xC7, "VSU"},
        {0xC8, 0xC8, "X1-010"},  {0xD0, 0xD0, "YMF278B"}, {0xD1, 0xD1, "YMF271"},   {0xD2, 0xD2, "K051649"},
        {0xD3, 0xD3, "K054539"}, {0xD4, 0xD4, "C140"},    {0xD5, 0xD5, "ES5503"},   {0xD6, 0xD6, "ES5506"},
        {0xE1, 0xE1, "C352"},    {0xA1, 0xAF, "second chips"}, {0x68, 0x68, "PCM chips"},
        {0x90, 0x95, "DAC streams"}, {0xE0, 0xE0, "PCM chips"},
    };
    for (const ChipName& n : names)
        if (cmd >= n.first && cmd <= n.last) return n.name;
    return "reserved commands";
}

struct HeaderChip {
    size_t field;
    const char* name;
};

// The chips a header can name besides those of oplChips, in header order.
constexpr HeaderChip headerChips[] = {
    {0x0C, "SN76489"},  {0x10, "YM2413"},   {0x2C, "YM2612"},  {0x30, "YM2151"},  {0x38, "Sega PCM"},
    {0x40, "RF5C68"},   {0x44, "YM2203"},   {0x48, "YM2608"},  {0x4C, "YM2610"},
    {0x58, "Y8950"},    {0x60, "YMF278B"}, {0x64, "YMF271"},  {0x68, "YMZ280B"},
    {0x6C, "RF5C164"},  {0x70, "PWM"},      {0x74, "AY8910"},  {0x80, "GameBoy DMG"}, {0x84, "NES APU"},
    {0x88, "MultiPCM"}, {0x8C, "uPD7759"},  {0x90, "OKIM6258"}, {0x98, "OKIM6295"}, {0x9C, "K051649"},
    {0xA0, "K054539"},  {0xA4, "HuC6280"},  {0xA8, "C140"},    {0xAC, "K053260"}, {0xB0, "Pokey"},
    {0xB4, "QSound"},   {0xB8, "SCSP"},     {0xC0, "WonderSwan"}, {0xC4, "VSU"},  {0xC8, "SAA1099"},
    {0xCC, "ES5503"},   {0xD0, "ES5506"},   {0xD8, "X1-010"},  {0xDC, "C352"},    {0xE0, "GA20"},
};

std::string minutes(int64_t samples) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f minutes", static_cast<double>(samples) / vgmUnitsPerSecond / 60);
    return text;
}

std::string count(int64_t n, const std::string& thing) {
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// UTF-8 to UTF-16 little-endian, zero-terminated; a broken sequence
// becomes U+FFFD.
void putUtf16(std::vector<uint8_t>& out, const std::string& text) {
    constexpr uint32_t replacement = 0xFFFD;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        const int32_t more = lead < 0x80             ? 0
                             : (lead & 0xE0) == 0xC0 ? 1
                             : (lead & 0xF0) == 0xE0 ? 2
                             : (lead & 0xF8) == 0xF0 ? 3
                                                     : -1;
        uint32_t code = more == 0 ? lead : more == 1 ? lead & 0x1F : more == 2 ? lead & 0x0F : lead & 0x07;
        ++i;
        bool ok = more >= 0;
        for (int32_t k = 0; ok && k < more; ++k, ++i) {
            if (i >= text.size() || (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) ok = false;
            else code = code << 6 | (static_cast<uint8_t>(text[i]) & 0x3F);
        }
        constexpr uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || code < smallest[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = replacement;
        if (code >= 0x10000) {
            code -= 0x10000;
            put16(out, 0xD800 | code >> 10);
            put16(out, 0xDC00 | (code & 0x3FF));
        } else {
            put16(out, code);
        }
    }
    put16(out, 0);
}

std::vector<uint8_t> gd3Tag(const VgmTags& tags) {
    std::vector<uint8_t> strings;
    for (int32_t field = 0; field < gd3Strings; ++field) {
        const std::string* text = field == gd3Track ? &tags.track
                                  : field == gd3Date ? &tags.date
                                  : field == gd3Converter ? &tags.converter
                                                          : nullptr;
        putUtf16(strings, text == nullptr ? std::string() : *text);
    }
    std::vector<uint8_t> tag{'G', 'd', '3', ' '};
    put32(tag, gd3Version);
    put32(tag, static_cast<uint32_t>(strings.size()));
    tag.insert(tag.end(), strings.begin(), strings.end());
    return tag;
}

void putWait(std::vector<uint8_t>& out, int64_t samples) {
    while (samples > 0) {
        if (samples == samples50th || samples == samples60th) {
            out.push_back(samples == samples50th ? cmdWait50th : cmdWait60th);
            return;
        }
        if (samples <= maxShortWait) {
            out.push_back(static_cast<uint8_t>(cmdShortWait + samples - 1));
            return;
        }
        const auto step = static_cast<uint32_t>(std::min<int64_t>(samples, maxWait));
        out.push_back(cmdWait);
        put16(out, step);
        samples -= step;
    }
}

// Why a VGM without a clock for any of oplChips cannot be played: whose it is.
std::string otherChips(const std::vector<uint8_t>& bytes, uint32_t version, size_t dataStart) {
    std::string names;
    for (const HeaderChip& chip : headerChips) {
        if (chip.field + 4 > dataStart || (chip.field >= 0x38 && version < version151)) continue;
        if ((read32(bytes, chip.field) & clockMask) == 0) continue;
        names += (names.empty() ? "" : ", ") + std::string(chip.name);
    }
    const std::string why = "no YM3812, YM3526 or YMF262 in this VGM";
    if (names.empty()) return why + " (its header names no chip with a clock)";
    return why + "; it is for " + names;
}

// What a checked VGM header says.
struct VgmHeader {
    uint32_t version = 0;
    uint64_t dataStart = 0;
    const OplChip* chip = nullptr;  // the one played
    uint32_t rawClock = 0;          // its clock field, flags included
    uint32_t clock = 0;             // in Hz
    uint32_t total = 0;             // samples, as the header gives them
    uint32_t loopOffset = 0;        // 0: no loop
    uint64_t loopAt = 0;            // the loop point's byte
};

// The log as the command walk reads it, and what it did not play.
struct VgmWalk {
    RegisterLog log;
    std::array<int64_t, 256> skipped{};  // by command
    int64_t blocks = 0;
    int64_t secondBank = 0;
    Opl3ModeWatch opl3Mode;
    size_t end = 0;  // the end command's byte
};

LogReadResult accepted() { return {true, {}}; }

// The signature, the file's size and where the data starts.
LogReadResult checkFrame(const std::vector<uint8_t>& bytes, VgmHeader& header) {
    const size_t size = bytes.size();
    if (size < 4 || bytes[0] != 'V' || bytes[1] != 'g' || bytes[2] != 'm' || bytes[3] != ' ')
        return refuse("not a VGM file");
    if (size < oldDataStart) return refuse("the file breaks off inside the VGM header (truncated)");
    const uint64_t eof = uint64_t{read32(bytes, eofField)} + eofField;
    if (eof > size)
        return refuse("the header gives the file " + std::to_string(eof) + " bytes, but it has " +
                      std::to_string(size) + " (truncated)");
    header.version = read32(bytes, versionField);
    const uint32_t dataOffset = header.version >= version150 ? read32(bytes, dataField) : 0;
    header.dataStart = dataOffset == 0 ? oldDataStart : uint64_t{dataOffset} + dataField;
    if (header.dataStart < oldDataStart) return refuse("the data offset points into the header");
    if (header.dataStart >= size)
        return refuse("the data offset " + hex(header.dataStart) + " lies past the end of the file");
    return accepted();
}

// The first of oplChips the header gives a clock, and that clock.
LogReadResult findChip(const std::vector<uint8_t>& bytes, VgmHeader& header) {
    // Versions before 1.51 have no field for any of them.
    for (const OplChip& c : oplChips) {
        if (header.version < version151 || c.clockField + 4 > header.dataStart) break;
        header.rawClock = read32(bytes, c.clockField);
        if ((header.rawClock & clockMask) == 0) continue;
        header.chip = &c;
        break;
    }
    if (header.chip == nullptr) return refuse(otherChips(bytes, header.version, header.dataStart));
    header.clock = header.rawClock & clockMask;
    const uint32_t divider = header.chip->clockDivider;
    if (header.clock < minLogClock * divider || header.clock > maxLogClock * divider)
        return refuse("the header clocks the " + std::string(header.chip->name) + " at " +
                      std::to_string(header.clock) + " Hz; only " + std::to_string(minLogClock * divider) + " to " +
                      std::to_string(maxLogClock * divider) + " Hz is a chip's");
    return accepted();
}

// The GD3 tag's place, the length and the loop point.
LogReadResult checkFields(const std::vector<uint8_t>& bytes, VgmHeader& header) {
    const size_t size = bytes.size();
    const uint32_t gd3 = read32(bytes, gd3Field);
    if (gd3 != 0 && uint64_t{gd3} + gd3Field >= size)
        return refuse("the GD3 tag offset " + hex(uint64_t{gd3} + gd3Field) + " lies past the end of the file");
    header.total = read32(bytes, totalField);
    if (header.total > maxLogSamples)
        return refuse("the header gives " + std::to_string(header.total) + " samples (" + minutes(header.total) +
                      "); more than " + std::to_string(maxLogSeconds / 60) + " minutes is not played");
    header.loopOffset = read32(bytes, loopField);
    header.loopAt = header.loopOffset == 0 ? 0 : uint64_t{header.loopOffset} + loopField;
    if (header.loopOffset != 0 && (header.loopAt >= size || header.loopAt < header.dataStart))
        return refuse("the loop point " + hex(header.loopAt) + " lies outside the data");
    return accepted();
}

LogReadResult readHeader(const std::vector<uint8_t>& bytes, VgmHeader& header) {
    if (LogReadResult r = checkFrame(bytes, header); !r.ok) return r;
    if (LogReadResult r = findChip(bytes, header); !r.ok) return r;
    return checkFields(bytes, header);
}

// The bytes of the command at `at`, operands included; refused when it
// cannot be followed or breaks off.
LogReadResult commandAt(const std::vector<uint8_t>& bytes, size_t at, const VgmHeader& header, VgmWalk& walk,
                        size_t& length) {
    const size_t size = bytes.size();
    const uint8_t cmd = bytes[at];
    length = commandLength(cmd, header.version);
    if (cmd == cmdDataBlock) {
        if (at + 7 > size) return refuse("a data block at " + hex(at) + " breaks off (truncated)");
        // 0x67 0x66 type size32; bit 31 of the size marks a second chip's block.
        length = 7 + size_t{read32(bytes, at + 3) & 0x7FFFFFFF};
        ++walk.blocks;
    }
    if (length == 0)
        return refuse("unknown command " + hex(cmd) + " at byte " + hex(at) + "; the data cannot be followed");
    if (at + length > size) return refuse("the command at byte " + hex(at) + " breaks off (truncated)");
    if (header.loopOffset != 0 && header.loopAt > at && header.loopAt < at + length)
        return refuse("the loop point " + hex(header.loopAt) + " lies inside a command");
    return accepted();
}

// One whole command: a write kept, a wait, or one counted as skipped.
LogReadResult playCommand(const std::vector<uint8_t>& bytes, size_t at, const VgmHeader& header, VgmWalk& walk,
                          int64_t& wait) {
    const OplChip& chip = *header.chip;
    const uint8_t cmd = bytes[at];
    const int64_t now = walk.log.length;
    wait = 0;
    if (cmd == chip.command) {
        walk.log.writes.push_back({now, bytes[at + 1], bytes[at + 2]});
    } else if (chip.secondBank != 0 && cmd == chip.secondBank) {
        ++walk.secondBank;
        walk.opl3Mode.secondBankWrite(now, bytes[at + 1], bytes[at + 2]);
    } else if (cmd == cmdWait) {
        wait = read16(bytes, at + 1);
    } else if (cmd == cmdWait60th || cmd == cmdWait50th) {
        wait = cmd == cmdWait50th ? samples50th : samples60th;
    } else if (cmd >= cmdShortWait && cmd < cmdShortWait + maxShortWait) {
        wait = cmd - cmdShortWait + 1;
    } else if (cmd == cmdWaitLength) {
        return refuse("command 0x64 at byte " + hex(at) + " changes how long waits are; it is not played");
    } else if (cmd == cmdStreamSetup && (bytes[at + 2] & 0x7F) == chip.streamType) {
        return refuse("a DAC stream at byte " + hex(at) + " writes to the " + std::string(chip.name) +
                      " from a data block; it is not played");
    } else if (cmd != cmdDataBlock) {
        if (cmd >= cmdYm2612DacWait && cmd < cmdYm2612DacWait + 16) wait = cmd - cmdYm2612DacWait;
        ++walk.skipped[cmd];
    }
    return accepted();
}

// From the data's start to the end command; the log's length is the time
// reached there.
LogReadResult walkCommands(const std::vector<uint8_t>& bytes, const VgmHeader& header, VgmWalk& walk) {
    RegisterLog& read = walk.log;
    read.unitsPerSecond = vgmUnitsPerSecond;
    const uint32_t divider = header.chip->clockDivider;
    read.clock = (header.clock + divider / 2) / divider;
    read.waveformSelect = header.chip->waveformSelect;
    size_t at = static_cast<size_t>(header.dataStart);
    for (;;) {
        if (header.loopOffset != 0 && at == header.loopAt) {
            read.loopWrite = read.writes.size();
            read.loopTime = read.length;
        }
        if (at >= bytes.size())
            return refuse("the data breaks off at byte " + hex(at) + " without its end command (truncated)");
        if (bytes[at] == cmdEnd) break;
        size_t length = 0;
        if (LogReadResult r = commandAt(bytes, at, header, walk, length); !r.ok) return r;
        int64_t wait = 0;
        if (LogReadResult r = playCommand(bytes, at, header, walk, wait); !r.ok) return r;
        read.length += wait;
        if (read.length > maxLogSamples)
            return refuse("the data's waits run past " + std::to_string(maxLogSeconds / 60) +
                          " minutes; longer logs are not played");
        at += length;
    }
    walk.end = at;
    return accepted();
}

// The loop point against the data the walk found.
LogReadResult checkLoop(const std::vector<uint8_t>& bytes, const VgmHeader& header, VgmWalk& walk) {
    if (header.loopOffset == 0) return accepted();
    RegisterLog& read = walk.log;
    if (header.loopAt > walk.end)
        return refuse("the loop point " + hex(header.loopAt) + " lies after the end of the data");
    if (read.loopTime >= read.length) return refuse("the loop holds no time (its point is at the end of the data)");
    const uint32_t loopSamples = read32(bytes, loopSamplesField);
    if (loopSamples != read.length - read.loopTime)
        read.notes.push_back("the header gives the loop " + std::to_string(loopSamples) + " samples, the data " +
                             std::to_string(read.length - read.loopTime) + "; played as the data says");
    return accepted();
}

// Where the header and the data disagree, and how its chip is played.
void reportHeader(const VgmHeader& header, VgmWalk& walk) {
    RegisterLog& read = walk.log;
    if (header.total != read.length)
        read.notes.push_back("the header gives " + std::to_string(header.total) + " samples, the data " +
                             std::to_string(read.length) + "; played as the data says");
    const std::string played = header.chip->name;
    if (header.chip->waveformSelect == WaveformSelect::never)
        read.notes.push_back("a " + played + " log: played as a YM3812 without waveform select, which the " + played +
                             " lacks");
    if (header.chip->waveformSelect == WaveformSelect::always)
        read.notes.push_back("a " + played + " (OPL3) log: its first register bank is played as an OPL2, "
                             "with waveform select always on as on the " + played);
    if (walk.secondBank > 0)
        read.notes.push_back("skipped " + count(walk.secondBank, "write") + " to the " + played +
                             "'s second register bank (100-1FF)");
    walk.opl3Mode.addNote(read.notes, vgmUnitsPerSecond);
    int64_t secondChip = 0;
    for (int32_t cmd = 0; cmd < 256; ++cmd)
        if (walk.skipped[cmd] > 0 && chipOfCommand(static_cast<uint8_t>(cmd)) == "a second " + played)
            secondChip += walk.skipped[cmd];
    if ((header.rawClock & dualChipBit) != 0 && secondChip == 0)
        read.notes.push_back("the header names a second " + played + "; only the first is played");
}

// What was left out, by chip.
void reportSkipped(const std::string& played, VgmWalk& walk) {
    std::vector<std::pair<std::string, int64_t>> byChip;
    for (int32_t cmd = 0; cmd < 256; ++cmd) {
        if (walk.skipped[cmd] == 0) continue;
        const std::string name = chipOfCommand(static_cast<uint8_t>(cmd));
        auto found = std::find_if(byChip.begin(), byChip.end(), [&](const auto& c) { return c.first == name; });
        if (found == byChip.end()) byChip.emplace_back(name, walk.skipped[cmd]);
        else found->second += walk.skipped[cmd];
    }
    if (!byChip.empty()) {
        std::string line = "skipped what is not for the " + played + ":";
        for (size_t i = 0; i < byChip.size(); ++i)
            line += (i == 0 ? " " : ", ") + count(byChip[i].second, "command") + " for " + byChip[i].first;
        walk.log.notes.push_back(line);
    }
    if (walk.blocks > 0)
        walk.log.notes.push_back("skipped " + count(walk.blocks, "data block") + " (samples for other chips)");
}

}  // namespace

std::vector<uint8_t> encodeVgm(const RegisterLog& log, const VgmTags& tags) {
    std::vector<uint8_t> out(headerSize, 0);
    const uint8_t ident[] = {'V', 'g', 'm', ' '};
    std::copy(std::begin(ident), std::end(ident), out.begin());
    set32(out, versionField, version151);
    set32(out, dataField, static_cast<uint32_t>(headerSize - dataField));
    set32(out, ym3812Field, log.clock);

    int64_t now = 0;
    size_t loopAt = 0;
    auto markLoop = [&] {
        putWait(out, log.loopTime - now);
        now = log.loopTime;
        loopAt = out.size();
    };
    for (size_t i = 0; i < log.writes.size(); ++i) {
        if (log.loops() && i == log.loopWrite) markLoop();
        const LogWrite& w = log.writes[i];
        putWait(out, w.time - now);
        now = std::max(now, w.time);
        out.push_back(cmdYm3812);
        out.push_back(w.reg);
        out.push_back(w.value);
    }
    if (log.loops() && log.loopWrite >= log.writes.size()) markLoop();
    putWait(out, log.length - now);
    out.push_back(cmdEnd);

    set32(out, totalField, static_cast<uint32_t>(log.length));
    if (log.loops()) {
        set32(out, loopField, static_cast<uint32_t>(loopAt - loopField));
        set32(out, loopSamplesField, static_cast<uint32_t>(log.length - log.loopTime));
    }
    set32(out, gd3Field, static_cast<uint32_t>(out.size() - gd3Field));
    const std::vector<uint8_t> tag = gd3Tag(tags);
    out.insert(out.end(), tag.begin(), tag.end());
    set32(out, eofField, static_cast<uint32_t>(out.size() - eofField));
    return out;
}

LogReadResult decodeVgm(const std::vector<uint8_t>& bytes, RegisterLog& log) {
    VgmHeader header;
    if (LogReadResult r = readHeader(bytes, header); !r.ok) return r;
    VgmWalk walk;
    if (LogReadResult r = walkCommands(bytes, header, walk); !r.ok) return r;
    if (LogReadResult r = checkLoop(bytes, header, walk); !r.ok) return r;
    reportHeader(header, walk);
    reportSkipped(header.chip->name, walk);
    log = std::move(walk.log);
    return accepted();
}

}  // namespace render
