/*
 * Recognises a register log by its first bytes, unpacks it when it is gzip, and hands it to the
 * decoder of its format; the name decides only for an IMF, when no signature matches. The size is
 * checked before decoding and again while unpacking. Also here are the gzip packing, the cutting
 * of same-time writes to those that still matter, and the watch for OPL3 mode, which is fed writes
 * first and asked for its note afterwards.
 */
#include "render/register_log.h"

#if TRACKER_ZLIB
#include <zlib.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "files/byte_file.h"
#include "files/log_signature.h"
#include "render/dro_file.h"
#include "render/imf_file.h"
#include "render/raw_file.h"
#include "render/vgm_file.h"

namespace render {

namespace {

#if TRACKER_ZLIB
constexpr int32_t gzipWindowBits = 15 + 16;  // zlib's window, gzip framing
constexpr int gzipUnknownSystem = 255;
constexpr int32_t zlibMemoryLevel = 8;
constexpr size_t inflateChunk = 64 * 1024;
#endif

using files::LogSignature;
using files::logSignatureOf;

#if TRACKER_ZLIB
// What gzip itself ignores after the last member: padding to a block.
bool onlyZeros(const Bytef* bytes, uInt count) {
    return std::all_of(bytes, bytes + count, [](Bytef b) { return b == 0; });
}
#endif

// ".vgm" for "Song.VGM"; "" when the name has none.
std::string extensionOf(const std::string& fileName) {
    const size_t slash = fileName.find_last_of(files::folderSeparators);
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = fileName.rfind('.');
    // A dot before the base name belongs to a folder, and one that opens the name starts no
    // extension: "a.b/song" and ".vgm" both give an empty string.
    if (dot == std::string::npos || dot <= base) return {};
    return files::lowerCase(fileName.substr(dot));
}

}  // namespace

LogFormat logFormatOfName(const std::string& fileName) {
    const std::string extension = extensionOf(fileName);
    if (extension == ".vgm") return LogFormat::vgm;
    if (extension == ".vgz") return LogFormat::vgz;
    if (extension == ".dro") return LogFormat::dro;
    if (extension == ".imf" || extension == ".wlf") return LogFormat::imf;
    if (extension == ".raw") return LogFormat::raw;
    return LogFormat::none;
}

LogReadOptions logReadOptionsOf(const std::string& fileName, int32_t imfRate) {
    LogReadOptions options;
    options.named = logFormatOfName(fileName);
    options.imfRate = imfRate != 0 ? imfRate : extensionOf(fileName) == ".wlf" ? wlfDefaultRate : imfDefaultRate;
    return options;
}

#if TRACKER_ZLIB
std::vector<uint8_t> gzipBytes(const std::vector<uint8_t>& bytes) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, gzipWindowBits, zlibMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // zlib marks the system it was built for; the same log packs to the
    // same bytes on every system when that says "unknown".
    gz_header header{};
    header.os = gzipUnknownSystem;
    deflateSetHeader(&z, &header);
    // Sized by deflateBound after the header is set, so the single Z_FINISH call below has room
    // for the whole stream. Any status but Z_STREAM_END empties the result, which callers can tell
    // from success because even empty input packs to a header and trailer.
    std::vector<uint8_t> packed(deflateBound(&z, static_cast<uLong>(bytes.size())));
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    const int status = deflate(&z, Z_FINISH);
    packed.resize(status == Z_STREAM_END ? z.total_out : 0);
    deflateEnd(&z);
    return packed;
}

bool gunzipBytes(const std::vector<uint8_t>& packed, std::vector<uint8_t>& bytes, std::string& reason) {
    z_stream z{};
    if (inflateInit2(&z, gzipWindowBits) != Z_OK) {
        reason = "cannot unpack: out of memory";
        return false;
    }
    bytes.clear();
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    std::vector<uint8_t> chunk(inflateChunk);
    bool ok = false;
    for (;;) {
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        const int status = inflate(&z, Z_NO_FLUSH);
        const size_t produced = chunk.size() - z.avail_out;
        // A few bytes can unpack to gigabytes: stop at the largest log read.
        if (bytes.size() + produced > maxLogBytes) {
            reason = "the gzip data unpacks to more than " + std::to_string(maxLogBytes / (1024 * 1024)) + " MiB";
            break;
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced));
        if (status == Z_STREAM_END) {
            if (z.avail_in == 0 || onlyZeros(z.next_in, z.avail_in)) {
                ok = true;
                break;
            }
            // Another gzip member follows: it continues the same data.
            if (inflateReset(&z) != Z_OK) {
                reason = "damaged gzip data";
                break;
            }
            // inflateReset keeps the input position, so the next pass reads on at the following
            // member's header; trailing bytes that are not gzip are refused there.
            continue;
        }
        // Z_OK means progress was made. Once the input is used up short of a member's end, a
        // further call can do nothing and returns Z_BUF_ERROR, which ends the loop as truncated.
        if (status == Z_OK) continue;
        const std::string detail = z.msg != nullptr ? ": " + std::string(z.msg) : "";
        reason = status == Z_BUF_ERROR ? "the gzip data breaks off (truncated)" : "damaged gzip data" + detail;
        break;
    }
    inflateEnd(&z);
    // Chunks unpacked before the error are dropped, so no partial log is passed on.
    if (!ok) bytes.clear();
    return ok;
}
#else
// A build without zlib (the Windows editor) reads no VGZ.
std::vector<uint8_t> gzipBytes(const std::vector<uint8_t>&) { return {}; }

bool gunzipBytes(const std::vector<uint8_t>&, std::vector<uint8_t>& bytes, std::string& reason) {
    bytes.clear();
    reason = "VGZ (gzip) files are not read by this build";
    return false;
}
#endif

LogReadResult readRegisterLog(const std::vector<uint8_t>& bytes, RegisterLog& log, const LogReadOptions& options) {
    if (bytes.size() > maxLogBytes)
        return {false, "larger than " + std::to_string(maxLogBytes / (1024 * 1024)) + " MiB"};
    const LogSignature signature = logSignatureOf(bytes);
    if (signature == LogSignature::gzip) {
        std::vector<uint8_t> unpacked;
        std::string reason;
        if (!gunzipBytes(bytes, unpacked, reason)) return {false, reason};
        // Only a VGM or DRO is taken from inside gzip: a RAW, an IMF or a second gzip layer is
        // refused, whatever the name.
        const LogSignature inside = logSignatureOf(unpacked);
        if (inside == LogSignature::vgm) return decodeVgm(unpacked, log);
        if (inside == LogSignature::dro) return decodeDro(unpacked, log);
        return {false, "the gzip data holds neither a VGM nor a DRO file"};
    }
    if (signature == LogSignature::vgm) return decodeVgm(bytes, log);
    if (signature == LogSignature::dro) return decodeDro(bytes, log);
    if (signature == LogSignature::raw) return decodeRaw(bytes, log);
    if (options.named == LogFormat::imf) return decodeImf(bytes, options.imfRate, log);
    return {false, "not a VGM, VGZ, DRO, RAW or IMF file"};
}

namespace {

// What a write reads of other registers at the moment it is made (beyond
// values the chip works out again from the registers as they end up).
constexpr uint8_t noteSelectRegister = 0x08;
constexpr uint8_t characterBase = 0x20, attackDecayBase = 0x60, fnumberBase = 0xA0, keyBase = 0xB0;
constexpr uint8_t rhythmRegister = 0xBD;
constexpr int32_t channels = 9;
constexpr int32_t firstRhythmChannel = 6;
constexpr std::array<uint8_t, channels> modulatorOffset{0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
constexpr uint8_t carrierDistance = 3;

bool keys(uint8_t reg) { return (reg >= keyBase && reg < keyBase + channels) || reg == rhythmRegister; }

// A key write's edge reads the attack rate, key scale rate and pitch of
// the channel's operators.
template <typename Mark>
void channelEdgeReads(int32_t channel, Mark mark) {
    // The carrier lies 3 above the modulator. Channel 4 has operators 09 and 0C, so this marks 29,
    // 69, 2C and 6C, then A4 and 08 (all hex).
    for (const uint8_t op : {modulatorOffset[channel], static_cast<uint8_t>(modulatorOffset[channel] + carrierDistance)}) {
        mark(static_cast<uint8_t>(characterBase + op));
        mark(static_cast<uint8_t>(attackDecayBase + op));
    }
    mark(static_cast<uint8_t>(fnumberBase + channel));
    mark(noteSelectRegister);
}

// Calls `mark` with the registers whose current values a write to `reg` uses; a register that is
// not key, rhythm or pitch marks none.
template <typename Mark>
void readsOf(uint8_t reg, Mark mark) {
    if (reg >= keyBase && reg < keyBase + channels) {
        channelEdgeReads(reg - keyBase, mark);
    } else if (reg == rhythmRegister) {
        // The rhythm register can key the operators of channels 6 to 8, so the reads of all three
        // are marked whichever bits the write sets.
        for (int32_t c = firstRhythmChannel; c < channels; ++c) channelEdgeReads(c, mark);
    } else if (reg >= fnumberBase && reg < fnumberBase + channels) {
        mark(noteSelectRegister);
    }
}

}  // namespace

// Takes one group of equal times after another, which needs `writes` in time order. Each group is
// walked backwards to decide what stays, then forwards to copy it in write order. A `from` at or
// past the end gives an empty result.
std::vector<LogWrite> collapsedWrites(const std::vector<LogWrite>& writes, size_t from) {
    std::vector<LogWrite> out;
    std::vector<bool> kept;
    for (size_t start = from; start < writes.size();) {
        size_t end = start;
        while (end < writes.size() && writes[end].time == writes[start].time) ++end;
        // Back from the group's last write: a register written later in the
        // group, with nothing between that reads it, needs no earlier write.
        std::array<bool, 256> writtenLater{};
        kept.assign(end - start, false);
        for (size_t i = end; i-- > start;) {
            const uint8_t reg = writes[i].reg;
            // Decided before this write marks its own register. With A0=10, A0=20, a B0 write and
            // A0=30 at one time, the last A0 stays; B0 reads A0, so A0=20 stays too, and A0=10
            // goes.
            kept[i - start] = keys(reg) || !writtenLater[reg];
            readsOf(reg, [&](uint8_t read) { writtenLater[read] = false; });
            writtenLater[reg] = true;
        }
        const size_t groupStart = out.size();
        for (size_t i = start; i < end; ++i) {
            if (!kept[i - start]) continue;
            // Compares with the last write kept, so equal writes with only dropped ones between
            // them merge as well. `groupStart` keeps this within one time: the same write at a
            // later time stays.
            const bool repeat = out.size() > groupStart && out.back().reg == writes[i].reg &&
                                out.back().value == writes[i].value;
            if (!repeat) out.push_back(writes[i]);
        }
        start = end;
    }
    return out;
}

void Opl3ModeWatch::secondBankWrite(int64_t now, uint8_t reg, uint8_t value) {
    constexpr uint8_t modeRegister = 0x05;  // 105 in the second bank
    constexpr uint8_t modeBit = 0x01;
    // Once `time` is set, later switches cannot move it.
    if (time < 0 && reg == modeRegister && (value & modeBit) != 0) time = now;
}

void Opl3ModeWatch::addNote(std::vector<std::string>& notes, int32_t unitsPerSecond) const {
    if (time < 0) return;
    char seconds[32];
    // `unitsPerSecond` must be the unit `time` was taken in: a switch at 596590 with 1193180 units
    // a second prints as 0.500 s.
    std::snprintf(seconds, sizeof seconds, "%.3f s", static_cast<double>(time) / unitsPerSecond);
    notes.push_back(std::string("switches the YMF262's OPL3 mode on at ") + seconds +
                    " (register 105 bit 0); a real one sounds otherwise from there (stereo bits, more waveforms, "
                    "four-operator voices), here it stays an OPL2");
}

}  // namespace render
