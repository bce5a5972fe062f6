// Placeholder until instrument files land.
#include "editors/instrument/instrument_file.h"

namespace instreditor {

files::FileResult loadInstrumentFile(const std::string&, int32_t) { return {false, "not available yet"}; }
files::FileResult saveInstrumentFile(const std::string&, int32_t) { return {false, "not available yet"}; }

}  // namespace instreditor
