#pragma once
// Instrument files: ".ins", the 11 register values of one instrument, the
// same bytes as its record in a module file; or the common SBI layout: the
// marker "SBI" 1A, a 32-byte name and 16 register bytes whose first eleven
// are our eleven values in our order (20, 23, 40, 43, 60, 63, 80, 83, E0,
// E3, C0), 52 bytes in all. Loading goes by content, saving by name (SBI
// for names ending in ".sbi", any case).
#include <cstdint>
#include <string>

#include "files/byte_file.h"
#include "files/instrument_bank.h"

namespace instreditor {

// Replaces bank slot `slot` (1..32) with the file's values, decided by what
// the file holds: exactly eleven bytes are ours; the SBI marker is SBI
// (it must carry all eleven values); a bank of another program, or a
// register log (VGM, VGZ, DRO, RAW by content, IMF by name) with the
// instruments it keys on, fills `bank` and leaves the slot for the caller
// to offer the bank's list (refused without `bank`). Anything else, and a file that cannot be read,
// is refused and changes nothing.
[[nodiscard]] files::FileResult loadInstrumentFile(const std::string& fileName, int32_t slot,
                                                   banks::Bank* bank = nullptr);
// Names the command line opens as an instrument instead of a song: ".ins",
// ".sbi" and the bank formats' extensions, any case. Songs carry no marker
// to tell them by, so the name decides here.
bool isInstrumentFileName(const std::string& fileName);
// Saves slot `slot` through a temporary file renamed over the target. An
// SBI file is named after the file, without folder and extension.
[[nodiscard]] files::FileResult saveInstrumentFile(const std::string& fileName, int32_t slot);

}  // namespace instreditor
