#pragma once
// FLAC, through libsndfile, where the system has it: Linux. The Windows
// build has no libsndfile, and so no FLAC (flac_file_win32.cpp refuses it).
#include <cstdint>
#include <string>

#include "files/byte_file.h"

struct sf_private_tag;

namespace render {

class FlacFile {
public:
    FlacFile() = default;
    ~FlacFile();
    FlacFile(const FlacFile&) = delete;
    FlacFile& operator=(const FlacFile&) = delete;

    // Each returns "" when it worked, else the reason. start() opens
    // `output` on the file name; it stays open for the caller to commit.
    std::string start(files::OutputFile& output, const std::string& fileName, int32_t sampleRate);
    std::string write(const int16_t* stereo, int32_t frames);
    std::string finish();

private:
    sf_private_tag* file = nullptr;
};

}  // namespace render
