#pragma once
// What the recovery code of every system shares: the copies' names and how a
// found copy is read.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "files/recovery.h"

namespace recovery {

inline constexpr std::string_view namePrefix = "recovery-";
inline constexpr std::string_view nameSuffix = ".pis";

// "recovery-<program>-<pid>.pis" -> program and pid; false for any other name.
bool parseCopyName(std::string_view name, std::string& program, int64_t& pid);
// The copy at `path`, written at `written`, with the song name it keeps.
FoundCopy readFoundCopy(const std::string& path, std::time_t written);

}  // namespace recovery
