#pragma once
// A sound file being written: 16-bit stereo, FLAC or WAV by its name. The
// samples go to a temporary file in the same folder, which takes the real
// name only once it is complete, so a failed or interrupted render leaves
// nothing half-written behind.
#include <cstdint>
#include <string>

#include <sndfile.h>

namespace render {

class SoundFile {
public:
    SoundFile() = default;
    ~SoundFile() { discard(); }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // False with the reason in error() when the file cannot be started.
    [[nodiscard]] bool create(const std::string& fileName, int32_t sampleRate);
    [[nodiscard]] bool write(const int16_t* stereo, int32_t frames);
    // Completes the file, syncs it and gives it its name.
    [[nodiscard]] bool commit();
    // Removes the temporary file, if any.
    void discard();

    const std::string& error() const { return reason; }
    const std::string& name() const { return target; }

private:
    bool fail(const std::string& what);

    std::string target;
    std::string temporary;
    SNDFILE* file = nullptr;
    std::string reason;
};

}  // namespace render
