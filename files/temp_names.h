#pragma once
// Names of the temporary files saves write beside their target:
// ".tk<pid>-<n>.tmp", short so that a target of 255 bytes still has room
// beside it, and telling which process made them, so a later save can tidy
// away what a killed one left. The same on every system.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace files::tempnames {

constexpr std::string_view prefix = ".tk";
constexpr std::string_view suffix = ".tmp";
// A process id is a 32-bit number: at most 10 digits.
constexpr size_t maxPidDigits = 10;

// A new name for a file of process `pid`.
inline std::string make(uint32_t pid) {
    static std::atomic<uint32_t> counter{0};
    return std::string(prefix) + std::to_string(pid) + "-" + std::to_string(counter++) + std::string(suffix);
}

inline bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id in a name of ours, 0 for any other name.
inline uint32_t pidIn(std::string_view name) {
    if (name.size() <= prefix.size() + suffix.size()) return 0;
    if (name.substr(0, prefix.size()) != prefix) return 0;
    if (name.substr(name.size() - suffix.size()) != suffix) return 0;
    name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash > maxPidDigits) return 0;
    const std::string_view pid = name.substr(0, dash);
    if (!allDigits(pid) || !allDigits(name.substr(dash + 1))) return 0;
    const unsigned long long value = std::stoull(std::string(pid));
    return value <= UINT32_MAX ? static_cast<uint32_t>(value) : 0;
}

}  // namespace files::tempnames
