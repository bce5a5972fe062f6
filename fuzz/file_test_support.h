#pragma once
// Shared by the file tests and the fuzzers: a snapshot of every value a load
// may change, a private temporary folder, and whole-file byte access.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/song.h"
#include "sound/voice.h"

namespace filetest {

using Bytes = std::vector<uint8_t>;

// Flattened, so a rejected file can be checked to have left the song alone.
inline std::vector<int32_t> snapshotSong() {
    std::vector<int32_t> values;
    values.reserve(song::trackData.size() + song::orderTable.size() + 4000);
    for (const auto& v : song::trackData) values.push_back(v);
    for (const auto& v : song::orderTable) values.push_back(v);
    values.push_back(song::songLength);
    for (const auto& slot : song::instrumentBank)
        for (const auto& v : slot) values.push_back(v);
    for (const auto& plane : song::editBuffer)
        for (const auto& v : plane) values.push_back(v);
    for (const auto& v : song::currentTrackBase) values.push_back(v);
    for (const auto& v : sound::channelInstrument) values.push_back(v);
    values.push_back(song::currentPosition);
    values.push_back(song::currentRow);
    values.push_back(song::speed);
    return values;
}

// A folder of its own, removed with everything in it at the end.
class TempFolder {
public:
    explicit TempFolder(const std::string& parent) {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::path(parent) /
                ("tracker-files-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }
    // Names of everything in the folder, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace filetest
