#pragma once
// A sound file being written: 16-bit stereo, FLAC or WAV by its name. It is
// written as the editors save their songs (files::OutputFile): the target
// changes only once the file is complete, so a failed or interrupted render
// leaves nothing half-written behind.
#include <cstdint>
#include <functional>
#include <string>

#include <sndfile.h>

#include "files/byte_file.h"

namespace render {

// Starts libsndfile on a file of this name through `open`, which gets the
// format to write (the caller says where the bytes go). `maxFrames` is the
// most the file can receive: a WAV file that may pass 4 GiB, where a RIFF
// header's sizes wrap, is written as RF64 with libsndfile's automatic
// downgrade (a RIFF file after all, if it stays short); others as plain WAV.
using SoundFileOpener = std::function<SNDFILE*(SF_INFO& info)>;
SNDFILE* startSoundFile(const std::string& fileName, int32_t sampleRate, int64_t maxFrames,
                        const SoundFileOpener& open);

class SoundFile {
public:
    SoundFile() = default;
    ~SoundFile() { discard(); }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // False with the reason in error() when the file cannot be started.
    // `maxFrames`: the most that write() will be given, as for startSoundFile.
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
    SNDFILE* file = nullptr;
    std::string reason;
};

}  // namespace render
