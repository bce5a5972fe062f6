#include "render/sound_file.h"

#include <cerrno>
#include <cstring>

#include "render/options.h"

namespace render {

namespace {

constexpr int32_t stereo = 2;
constexpr int64_t bytesPerFrame = stereo * 2;
// A RIFF header counts the file's bytes in 32 bits; the rest of the header
// fits well within this margin.
constexpr int64_t maxRiffDataBytes = int64_t{0xFFFFFFFF} - 4096;

// The system's words for a failed system call, the library's for the rest.
std::string libraryError(int code, int systemError) {
    if ((code == SF_ERR_NO_ERROR || code == SF_ERR_SYSTEM) && systemError != 0) return std::strerror(systemError);
    return sf_error_number(code);
}

}  // namespace

SNDFILE* startSoundFile(const std::string& fileName, int32_t sampleRate, int64_t maxFrames,
                        const SoundFileOpener& open) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = stereo;
    const bool mayPassRiffLimit = maxFrames > maxRiffDataBytes / bytesPerFrame;
    const int container = isFlacName(fileName) ? SF_FORMAT_FLAC : mayPassRiffLimit ? SF_FORMAT_RF64 : SF_FORMAT_WAV;
    info.format = container | SF_FORMAT_PCM_16;
    SNDFILE* file = open(info);
    // RF64 or RIFF is decided at the end, when the length is known.
    if (file != nullptr && container == SF_FORMAT_RF64) sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    return file;
}

bool SoundFile::fail(const std::string& what) {
    reason = "cannot write " + target + ": " + what;
    discard();
    return false;
}

bool SoundFile::create(const std::string& fileName, int32_t sampleRate, int64_t maxFrames) {
    discard();
    target = fileName;
    reason.clear();
    const files::FileResult opened = output.open(fileName);
    if (!opened.ok) return fail(opened.reason);

    // The descriptor stays the output's: libsndfile does not close it.
    file = startSoundFile(fileName, sampleRate, maxFrames,
                          [&](SF_INFO& info) { return sf_open_fd(output.fd(), SFM_WRITE, &info, SF_FALSE); });
    if (file == nullptr) return fail(sf_strerror(nullptr));
    return true;
}

bool SoundFile::write(const int16_t* samples, int32_t frames) {
    if (file == nullptr) return false;
    errno = 0;
    if (sf_writef_short(file, samples, frames) == frames) return true;
    return fail(libraryError(sf_error(file), errno));
}

bool SoundFile::commit() {
    if (file == nullptr) return false;
    errno = 0;
    const int closed = sf_close(file);
    file = nullptr;
    if (closed != SF_ERR_NO_ERROR) return fail(libraryError(closed, errno));
    const files::FileResult done = output.commit();
    if (!done.ok) return fail(done.reason);
    return true;
}

void SoundFile::discard() {
    if (file != nullptr) sf_close(file);
    file = nullptr;
    output.discard();
}

}  // namespace render
