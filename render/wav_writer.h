#pragma once
// 16-bit stereo PCM in a WAV file, written through a sink that can go back
// to patch the header once the length is known.
//
//   WavWriter wav(sink, 44100, maxFrames);
//   if (!wav.start()) ...;            // the header, with sizes still unknown
//   wav.write(samples, frames) ...;   // interleaved left, right
//   if (!wav.finish()) ...;           // the real sizes go into the header
//
// A RIFF header counts the file's bytes in 32 bits. A file that can never
// pass that gets the plain 44-byte header. One that might is started with
// room for an RF64 ds64 chunk (64-bit sizes) and decided at the end: a
// RIFF file with that room as a JUNK chunk if it stayed short, else RF64.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace render {

// Writes `count` bytes at `offset` of the file; false when it cannot.
using WavSink = std::function<bool(uint64_t offset, const uint8_t* bytes, size_t count)>;

// The most a RIFF header's size field can say: the file's bytes after it.
constexpr uint64_t riffSizeLimit = 0xFFFFFFFF;

constexpr int32_t wavChannels = 2;
constexpr int32_t wavBytesPerFrame = wavChannels * 2;
constexpr size_t plainWavHeaderBytes = 44;
// RIFF, WAVE, ds64 (or JUNK) with its 28 bytes, fmt with its 16, data.
constexpr size_t roomyWavHeaderBytes = 12 + 36 + 24 + 8;

enum class WavLayout {
    plain,       // RIFF header of 44 bytes
    riffRoomy,   // RIFF with a JUNK chunk where the ds64 would have gone
    rf64,        // RF64 with its ds64 chunk
};

// The header of a file of `frames` frames in `layout`.
std::vector<uint8_t> wavHeader(WavLayout layout, int32_t sampleRate, uint64_t frames);

class WavWriter {
public:
    // `maxFrames`: the most write() will be given. `riffLimit` stands for
    // riffSizeLimit in the tests, which cannot write 4 GiB.
    WavWriter(WavSink sink, int32_t sampleRate, int64_t maxFrames, uint64_t riffLimit = riffSizeLimit);

    [[nodiscard]] bool start();
    [[nodiscard]] bool write(const int16_t* stereo, int32_t frames);
    [[nodiscard]] bool finish();

    WavLayout layout() const { return chosen; }

private:
    bool flush();

    WavSink sink;
    int32_t sampleRate;
    uint64_t riffLimit;
    bool mayPassLimit;
    WavLayout chosen;
    uint64_t frames = 0;
    uint64_t fileBytes = 0;  // flushed to the sink
    std::vector<uint8_t> pending;
};

}  // namespace render
