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
#include "editors/desk/desk.h"
#include "sound/voice.h"

namespace filetest {

using Bytes = std::vector<uint8_t>;

// Calls f with every value a load may change, always in the same order.
template <typename F>
void forEachSongValue(F&& f) {
    for (const auto& v : desk::doc().song.trackData) f(v.load());
    for (const auto& v : desk::doc().song.orderTable) f(v.load());
    f(desk::doc().song.songLength.load());
    for (const auto& slot : desk::doc().song.instrumentBank)
        for (const auto& v : slot) f(v.load());
    for (const auto& plane : desk::doc().editBuffer)
        for (const auto& v : plane) f(v.load());
    for (const auto& v : desk::doc().currentTrackBase) f(v.load());
    for (int32_t c = 0; c < song::channelCount; ++c) f(sound::heldInstrument(desk::player().voices, c));
    f(desk::doc().shared.currentPosition.load());
    f(desk::doc().shared.currentRow.load());
    f(desk::doc().shared.speed.load());
}

// Flattened, so a rejected file can be checked to have left the song alone.
// Refills `values`, keeping its storage (the fuzzers call this per input).
inline void snapshotSongInto(std::vector<int32_t>& values) {
    size_t count = 0;
    forEachSongValue([&](int32_t) { ++count; });
    values.resize(count);
    int32_t* out = values.data();
    forEachSongValue([&](int32_t v) { *out++ = v; });
}

// Whether the song still holds exactly the values of an earlier snapshot.
inline bool songEquals(const std::vector<int32_t>& values) {
    size_t i = 0;
    bool same = true;
    forEachSongValue([&](int32_t v) { same = same && i < values.size() && values[i] == v; ++i; });
    return same && i == values.size();
}

inline std::vector<int32_t> snapshotSong() {
    std::vector<int32_t> values;
    snapshotSongInto(values);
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

    // Names are UTF-8, also on Windows, where a plain string means the ANSI code page.
    std::string file(const std::string& name) const { return (path_ / std::filesystem::u8path(name)).u8string(); }
    const std::filesystem::path& path() const { return path_; }
    // Names of everything in the folder, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().u8string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline Bytes readBytes(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace filetest
