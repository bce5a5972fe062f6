#pragma once
// What the recovery code of every system shares: the copies' names and how a
// found copy is read.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace recovery {

// A copy left by a run that ended without saving.
struct FoundCopy {
    std::string path;
    std::time_t written = 0;
    std::string songPath;  // the song's file name kept with it
};

inline constexpr std::string_view namePrefix = "recovery-";
inline constexpr std::string_view nameSuffix = ".pis";

// "recovery-<program>-<pid>.pis" -> program and pid; false for any other name.
bool parseCopyName(std::string_view name, std::string& program, int64_t& pid);
// The copy at `path`, written at `written`, with the song name it keeps.
FoundCopy readFoundCopy(const std::string& path, std::time_t written);

}  // namespace recovery
