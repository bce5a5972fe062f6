#pragma once
// Instrument files (".ins"): the 11 register values of one instrument.
#include <string>

#include "files/module_file.h"

namespace instreditor {

files::FileResult loadInstrumentFile(const std::string& fileName, int32_t slot);
files::FileResult saveInstrumentFile(const std::string& fileName, int32_t slot);

}  // namespace instreditor
