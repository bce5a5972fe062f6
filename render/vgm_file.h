#pragma once
// VGM files (version 1.51) of a YM3812: a header with the chip's clock, the
// writes and waits in 44100 Hz samples, a loop point, a GD3 tag.
#include <cstdint>
#include <string>
#include <vector>

#include "render/log_value.h"

namespace render {

// What the GD3 tag names.
struct VgmTags {
    std::string track;      // the song's name
    std::string converter;  // the program and its version
    std::string date;       // "yyyy/mm/dd"
};

// `log` counts in 44100 Hz samples; registers above FF are not in it. It is
// written for a YM3812 at the log's clock.
std::vector<uint8_t> encodeVgm(const RegisterLog& log, const VgmTags& tags);
// Plain (not packed) VGM bytes.
LogReadResult decodeVgm(const std::vector<uint8_t>& bytes, RegisterLog& log);

}  // namespace render
