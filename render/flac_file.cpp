#include "render/flac_file.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>

namespace render {

namespace {

// The system's words for a failed system call, the library's for the rest.
std::string libraryError(int code, int systemError) {
    if ((code == SF_ERR_NO_ERROR || code == SF_ERR_SYSTEM) && systemError != 0) return std::strerror(systemError);
    return sf_error_number(code);
}

}  // namespace

FlacFile::~FlacFile() {
    if (file != nullptr) sf_close(file);
}

std::string FlacFile::start(files::OutputFile& output, const std::string& fileName, int32_t sampleRate) {
    const files::FileResult opened = output.open(fileName);
    if (!opened.ok) return opened.reason;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    // The descriptor stays the output's: libsndfile does not close it.
    file = sf_open_fd(output.fd(), SFM_WRITE, &info, SF_FALSE);
    return file == nullptr ? sf_strerror(nullptr) : "";
}

std::string FlacFile::write(const int16_t* stereo, int32_t frames) {
    errno = 0;
    if (sf_writef_short(file, stereo, frames) == frames) return {};
    return libraryError(sf_error(file), errno);
}

std::string FlacFile::finish() {
    errno = 0;
    const int closed = sf_close(file);
    file = nullptr;
    return closed == SF_ERR_NO_ERROR ? "" : libraryError(closed, errno);
}

}  // namespace render
