#include "render/wav_writer.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace render {

namespace {

constexpr uint16_t formatPcm = 1;
constexpr uint16_t bitsPerSample = 16;
constexpr uint32_t fmtBytes = 16;
constexpr uint32_t ds64Bytes = 28;  // RIFF size, data size, sample count, no table
// A file that might come this close to the limit is started with room for
// RF64: the header and rounding fit well within it.
constexpr uint64_t riffMargin = 4096;
// Samples gather here before they go to the sink, so that a render's many
// short ticks make few writes.
constexpr size_t flushBytes = 256 * 1024;

void put(std::vector<uint8_t>& out, std::string_view tag) { out.insert(out.end(), tag.begin(), tag.end()); }

void put(std::vector<uint8_t>& out, uint64_t value, int32_t bytes) {
    for (int32_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> wavHeader(WavLayout layout, int32_t sampleRate, uint64_t frames) {
    const uint64_t dataBytes = frames * wavBytesPerFrame;
    const size_t headerBytes = layout == WavLayout::plain ? plainWavHeaderBytes : roomyWavHeaderBytes;
    const uint64_t riffBytes = headerBytes - 8 + dataBytes;
    const bool rf64 = layout == WavLayout::rf64;
    std::vector<uint8_t> out;
    out.reserve(headerBytes);
    // RF64 says "look in ds64" with all ones in the 32-bit fields.
    put(out, rf64 ? "RF64" : "RIFF");
    put(out, rf64 ? riffSizeLimit : riffBytes, 4);
    put(out, "WAVE");
    if (layout != WavLayout::plain) {
        put(out, rf64 ? "ds64" : "JUNK");
        put(out, ds64Bytes, 4);
        put(out, rf64 ? riffBytes : 0, 8);
        put(out, rf64 ? dataBytes : 0, 8);
        put(out, rf64 ? frames : 0, 8);
        put(out, 0, 4);  // table length
    }
    put(out, "fmt ");
    put(out, fmtBytes, 4);
    put(out, formatPcm, 2);
    put(out, wavChannels, 2);
    put(out, static_cast<uint64_t>(sampleRate), 4);
    put(out, static_cast<uint64_t>(sampleRate) * wavBytesPerFrame, 4);
    put(out, wavBytesPerFrame, 2);
    put(out, bitsPerSample, 2);
    put(out, "data");
    put(out, rf64 ? riffSizeLimit : dataBytes, 4);
    return out;
}

WavWriter::WavWriter(WavSink sink, int32_t sampleRate, int64_t maxFrames, uint64_t riffLimit)
    : sink(std::move(sink)),
      sampleRate(sampleRate),
      riffLimit(riffLimit),
      mayPassLimit(maxFrames < 0 ||
                   static_cast<uint64_t>(maxFrames) > (riffLimit - std::min(riffLimit, riffMargin)) / wavBytesPerFrame),
      chosen(mayPassLimit ? WavLayout::riffRoomy : WavLayout::plain) {}

bool WavWriter::start() {
    pending = wavHeader(chosen, sampleRate, 0);
    return flush();
}

bool WavWriter::write(const int16_t* stereo, int32_t count) {
    const size_t samples = static_cast<size_t>(count) * wavChannels;
    const size_t at = pending.size();
    pending.resize(at + 2 * samples);
    // Little-endian whatever the machine.
    for (size_t i = 0; i < samples; ++i) {
        const auto sample = static_cast<uint16_t>(stereo[i]);
        pending[at + 2 * i] = static_cast<uint8_t>(sample & 0xFF);
        pending[at + 2 * i + 1] = static_cast<uint8_t>(sample >> 8);
    }
    frames += static_cast<uint64_t>(count);
    return pending.size() < flushBytes || flush();
}

bool WavWriter::flush() {
    if (pending.empty()) return true;
    if (!sink(fileBytes, pending.data(), pending.size())) return false;
    fileBytes += pending.size();
    pending.clear();
    return true;
}

bool WavWriter::finish() {
    if (!flush()) return false;
    if (mayPassLimit && fileBytes - 8 > riffLimit) chosen = WavLayout::rf64;
    const std::vector<uint8_t> header = wavHeader(chosen, sampleRate, frames);
    return sink(0, header.data(), header.size());
}

}  // namespace render
