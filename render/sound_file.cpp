#include "render/sound_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "render/options.h"

namespace render {

namespace {

constexpr int32_t stereo = 2;

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

std::string temporaryPattern(const std::string& fileName) {
    const size_t slash = fileName.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    return folder + "." + base + ".XXXXXX";
}

// The system's words for a failed system call, the library's for the rest.
std::string libraryError(int code, int systemError) {
    if ((code == SF_ERR_NO_ERROR || code == SF_ERR_SYSTEM) && systemError != 0) return std::strerror(systemError);
    return sf_error_number(code);
}

}  // namespace

bool SoundFile::fail(const std::string& what) {
    reason = "cannot write " + target + ": " + what;
    discard();
    return false;
}

bool SoundFile::create(const std::string& fileName, int32_t sampleRate) {
    discard();
    target = fileName;
    reason.clear();
    std::string pattern = temporaryPattern(fileName);
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    const int fd = mkstemp(path.data());
    if (fd < 0) return fail(std::strerror(errno));
    temporary = path.data();
    // mkstemp makes the file private; the finished file gets the usual mode.
    if (fchmod(fd, 0666 & ~currentUmask()) != 0) {
        const int error = errno;
        close(fd);
        return fail(std::strerror(error));
    }

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = stereo;
    info.format = (isFlacName(fileName) ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    // libsndfile owns the descriptor from here, also when it fails.
    file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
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
    sf_write_sync(file);
    errno = 0;
    const int closed = sf_close(file);
    file = nullptr;
    if (closed != SF_ERR_NO_ERROR) return fail(libraryError(closed, errno));
    if (std::rename(temporary.c_str(), target.c_str()) != 0) return fail(std::strerror(errno));
    temporary.clear();
    return true;
}

void SoundFile::discard() {
    if (file != nullptr) sf_close(file);
    file = nullptr;
    if (!temporary.empty()) unlink(temporary.c_str());
    temporary.clear();
}

}  // namespace render
