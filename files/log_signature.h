#pragma once
// Register logs (VGM, VGZ, DRO, RAW) by their first bytes. They are not songs,
// yet they get opened as one: the module reader names them instead of
// quoting their header as a bad song, and the renderer, which plays them,
// tells them apart by the same bytes.
#include <cstdint>
#include <vector>

namespace files {

// A gzip stream is not unpacked to look: among the files opened here, a
// packed one is a VGZ, and what the renderer finds inside decides.
enum class LogSignature { none, vgm, gzip, dro, raw };

LogSignature logSignatureOf(const std::vector<uint8_t>& bytes);
// "VGM", "VGZ", "DRO" or "RAW"; "" for none.
const char* logFormatName(LogSignature signature);

}  // namespace files
