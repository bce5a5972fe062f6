#pragma once
// A sound file being written: 16-bit stereo, FLAC or WAV by its name. It is
// written as the editors save their songs (files::OutputFile): the target
// changes only once the file is complete, so a failed or interrupted render
// leaves nothing half-written behind.
#include <cstdint>
#include <memory>
#include <string>

#include "files/byte_file.h"
#include "render/flac_file.h"
#include "render/wav_writer.h"

namespace render {

class SoundFile {
public:
    SoundFile() = default;
    ~SoundFile() { discard(); }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // False with the reason in error() when the file cannot be started.
    // `maxFrames`: the most that write() will be given; a WAV file that may
    // pass 4 GiB is decided RIFF or RF64 at the end (WavWriter).
    [[nodiscard]] bool create(const std::string& fileName, int32_t sampleRate, int64_t maxFrames);
    [[nodiscard]] bool write(const int16_t* stereo, int32_t frames);
    // Completes the file, syncs it and gives it its name.
    [[nodiscard]] bool commit();
    // Drops what was written; the target stays as it was.
    void discard();

    const std::string& error() const { return reason; }
    const std::string& name() const { return target; }

private:
    bool fail(const std::string& what);

    std::string target;
    files::OutputFile output;
    std::unique_ptr<WavWriter> wav;
    std::unique_ptr<FlacFile> flac;
    std::string writeError;  // the output's reason when the WAV sink failed
    std::string reason;
};

}  // namespace render
