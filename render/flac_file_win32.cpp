/*
 * Implements FlacFile without libsndfile: start(), write() and finish() each return the same fixed
 * reason, so a caller fails at the first step.
 */
#include "render/flac_file.h"

namespace render {

namespace {
constexpr const char* noFlac = "FLAC is not available on Windows; write a .wav";
}  // namespace

FlacFile::~FlacFile() = default;

// Refused before anything is opened.
std::string FlacFile::start(files::OutputFile&, const std::string&, int32_t) { return noFlac; }
std::string FlacFile::write(const int16_t*, int32_t) { return noFlac; }
std::string FlacFile::finish() { return noFlac; }

}  // namespace render
