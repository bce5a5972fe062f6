#pragma once
// DRO files, version 2.0, for one OPL2: a header with a code map (the
// registers the data uses, each named by its index), then pairs of bytes,
// each a write through the map or a delay in milliseconds. Version 1.0,
// the older captures' (writes and delays as codes of their own), is read.
#include <cstdint>
#include <string>
#include <vector>

#include "render/log_value.h"

namespace render {

// `log` counts in milliseconds. False, with the reason, when it writes to
// more registers than a code map can name.
bool encodeDro(const RegisterLog& log, std::vector<uint8_t>& bytes, std::string& reason);
LogReadResult decodeDro(const std::vector<uint8_t>& bytes, RegisterLog& log);

}  // namespace render
