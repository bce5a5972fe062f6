#pragma once
// Instrument files (".ins"): the 11 register values of one instrument, the
// same bytes as its record in a module file.
#include <cstdint>
#include <string>

#include "files/byte_file.h"

namespace instreditor {

// Replaces bank slot `slot` (1..32) with the file's values. A file that cannot
// be read changes nothing; values missing at the end of a short file are 0.
[[nodiscard]] files::FileResult loadInstrumentFile(const std::string& fileName, int32_t slot);
// Saves slot `slot` through a temporary file renamed over the target.
[[nodiscard]] files::FileResult saveInstrumentFile(const std::string& fileName, int32_t slot);

}  // namespace instreditor
