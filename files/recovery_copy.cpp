// The contents of recovery copies and the choice among them: the same on
// every system.
#include "files/recovery.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "files/module_file.h"
#include "files/recovery_names.h"

namespace recovery {

namespace {

// After the module: the name's bytes, their count in two bytes (low first)
// and this mark, so the name is found from the end of the file.
constexpr std::string_view nameMark = "TRKN";
constexpr std::string_view moduleEnd = "K.W.";
// A song of the new vocabulary has its tag and tempo after the marker.
constexpr std::string_view extendedTag = "XVO1";
constexpr size_t extendedTrailer = extendedTag.size() + 1;
constexpr size_t maxNameBytes = 4096;
// A copy is a little over 42,000 bytes with every track and instrument.
constexpr size_t maxCopyBytes = 65536;

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

bool parseCopyName(std::string_view name, std::string& program, int64_t& pid) {
    if (name.size() <= namePrefix.size() + nameSuffix.size()) return false;
    if (name.substr(0, namePrefix.size()) != namePrefix) return false;
    if (name.substr(name.size() - nameSuffix.size()) != nameSuffix) return false;
    const std::string_view middle = name.substr(namePrefix.size(), name.size() - namePrefix.size() - nameSuffix.size());
    const size_t dash = middle.rfind('-');
    if (dash == std::string_view::npos || dash == 0) return false;
    const std::string_view digits = middle.substr(dash + 1);
    if (!allDigits(digits) || digits.size() > 18) return false;
    program = std::string(middle.substr(0, dash));
    pid = std::stoll(std::string(digits));
    return pid > 0;
}

files::FileResult encodeCopy(const song::Song& song, const std::string& songPath, std::vector<uint8_t>& bytes) {
    const files::FileResult result = files::encodeModule(song, bytes, files::ModuleContent::everything);
    if (!result.ok) return result;
    const std::string name = songPath.size() <= maxNameBytes ? songPath : std::string();
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(static_cast<uint8_t>(name.size() & 0xFF));
    bytes.push_back(static_cast<uint8_t>(name.size() >> 8));
    bytes.insert(bytes.end(), nameMark.begin(), nameMark.end());
    return result;
}

std::string songPathOfCopy(const std::vector<uint8_t>& bytes) {
    const size_t tail = 2 + nameMark.size();
    if (bytes.size() < moduleEnd.size() + tail) return {};
    if (!std::equal(nameMark.begin(), nameMark.end(), bytes.end() - nameMark.size())) return {};
    const size_t count = bytes[bytes.size() - tail] | static_cast<size_t>(bytes[bytes.size() - tail + 1]) << 8;
    if (count > maxNameBytes || count + tail + moduleEnd.size() > bytes.size()) return {};
    const auto name = bytes.end() - static_cast<std::ptrdiff_t>(tail + count);
    const auto endsModuleAt = [&](std::vector<uint8_t>::const_iterator at, size_t before) {
        return static_cast<size_t>(at - bytes.begin()) >= before + moduleEnd.size() &&
               std::equal(moduleEnd.begin(), moduleEnd.end(), at - static_cast<std::ptrdiff_t>(before + moduleEnd.size()));
    };
    // The module's end marker comes right before the name, or before the
    // new vocabulary's tag and tempo.
    const auto trailer = name - static_cast<std::ptrdiff_t>(extendedTrailer);
    const bool extended = endsModuleAt(name, extendedTrailer) && std::equal(extendedTag.begin(), extendedTag.end(), trailer);
    if (!endsModuleAt(name, 0) && !extended) return {};
    return std::string(name, name + static_cast<std::ptrdiff_t>(count));
}

files::FileResult loadCopy(song::Song& song, const std::string& path, std::string& songPath) {
    files::ByteReader file;
    const files::FileResult read = files::readWholeFile(path, maxCopyBytes, file);
    if (!read.ok) return read;
    const files::FileResult loaded = files::loadModuleBytes(song, file.bytes);
    if (loaded.ok) songPath = songPathOfCopy(file.bytes);
    return loaded;
}

FoundCopy readFoundCopy(const std::string& path, std::time_t written) {
    files::ByteReader file;
    const std::string songPath =
        files::readWholeFile(path, maxCopyBytes, file).ok ? songPathOfCopy(file.bytes) : std::string();
    return FoundCopy{path, written, songPath};
}

std::optional<FoundCopy> findAbandonedCopy(const std::string& folder) {
    std::optional<FoundCopy> newest;
    for (FoundCopy& copy : abandonedCopies(folder))
        if (!newest || copy.written > newest->written) newest = std::move(copy);
    return newest;
}

}  // namespace recovery
