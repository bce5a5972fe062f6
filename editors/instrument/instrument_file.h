#pragma once
// Instrument files: ".ins", the 11 register values of one instrument, the
// same bytes as its record in a module file; or, for names ending in ".sbi"
// (any case), the common SBI layout: the marker "SBI" 1A, a 32-byte name
// and 16 register bytes whose first eleven are our eleven values in our
// order (20, 23, 40, 43, 60, 63, 80, 83, E0, E3, C0), 52 bytes in all.
#include <cstdint>
#include <string>

#include "files/byte_file.h"

namespace instreditor {

// Replaces bank slot `slot` (1..32) with the file's values. A file that cannot
// be read changes nothing; values missing at the end of a short .ins file
// are 0. An SBI file must carry the marker and all eleven values.
[[nodiscard]] files::FileResult loadInstrumentFile(const std::string& fileName, int32_t slot);
// Saves slot `slot` through a temporary file renamed over the target. An
// SBI file is named after the file, without folder and extension.
[[nodiscard]] files::FileResult saveInstrumentFile(const std::string& fileName, int32_t slot);

}  // namespace instreditor
