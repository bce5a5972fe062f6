#pragma once
// Module files (".pis"): one song, every value one byte, "K.W." at the end.
#include <cstdint>
#include <string>
#include <vector>

#include "files/byte_file.h"

namespace files {

// Saves through a temporary file renamed over the target: a failed save
// leaves an existing file as it was.
[[nodiscard]] FileResult saveModule(const std::string& fileName);
// Checks the whole file before touching the song; a rejected file changes nothing.
[[nodiscard]] FileResult loadModule(const std::string& fileName);
// The same load and save without the file system: from bytes already in
// memory, and the bytes a save would write.
[[nodiscard]] FileResult loadModuleBytes(const std::vector<uint8_t>& bytes);
[[nodiscard]] FileResult encodeModule(std::vector<uint8_t>& bytes);

}  // namespace files
