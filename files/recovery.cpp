#include "files/recovery.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string_view>

#include "files/module_file.h"

namespace recovery {

namespace {

constexpr std::string_view namePrefix = "recovery-";
constexpr std::string_view nameSuffix = ".pis";
// The kernel keeps a process name in 16 bytes with the terminating zero.
constexpr size_t keptNameLength = 15;
constexpr mode_t privateFolder = 0700;
// After the module: the name's bytes, their count in two bytes (low first)
// and this mark, so the name is found from the end of the file.
constexpr std::string_view nameMark = "TRKN";
constexpr std::string_view moduleEnd = "K.W.";
constexpr size_t maxNameBytes = 4096;
// A copy is a little over 42,000 bytes with every track and instrument.
constexpr size_t maxCopyBytes = 65536;

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// "recovery-<program>-<pid>.pis" -> program and pid; false for any other name.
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

// Every missing folder on the way, each made private.
bool makeFolders(const std::string& folder) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), privateFolder) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

std::string defaultFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // The base directory rules ignore a relative path.
    if (state != nullptr && state[0] == '/') return std::string(state) + "/tracker";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/tracker";
    return {};
}

std::string copyPath(const std::string& folder, const std::string& program, int64_t pid) {
    return folder + "/" + std::string(namePrefix) + program + "-" + std::to_string(pid) + std::string(nameSuffix);
}

files::FileResult encodeCopy(const std::string& songPath, std::vector<uint8_t>& bytes) {
    const files::FileResult result = files::encodeModule(bytes, files::ModuleContent::everything);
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
    // The module's end marker comes right before the name.
    if (!std::equal(moduleEnd.begin(), moduleEnd.end(), name - static_cast<std::ptrdiff_t>(moduleEnd.size())))
        return {};
    return std::string(name, name + static_cast<std::ptrdiff_t>(count));
}

files::FileResult loadCopy(const std::string& path, std::string& songPath) {
    files::ByteReader file;
    const files::FileResult read = files::readWholeFile(path, maxCopyBytes, file);
    if (!read.ok) return read;
    const files::FileResult loaded = files::loadModuleBytes(file.bytes);
    if (loaded.ok) songPath = songPathOfCopy(file.bytes);
    return loaded;
}

files::FileResult writeCopy(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (!makeFolders(folderOf(path))) return {false, std::strerror(errno)};
    return files::saveAtomically(path, bytes);
}

void removeCopy(const std::string& path) {
    if (!path.empty()) unlink(path.c_str());
}

bool programRuns(int64_t pid, const std::string& program) {
    if (pid <= 0) return false;
    // EPERM: it exists but belongs to someone else.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    // Without /proc nothing tells a reused process id apart: count it as running.
    if (!comm || !std::getline(comm, name)) return true;
    return name == program.substr(0, keptNameLength);
}

std::vector<FoundCopy> abandonedCopies(const std::string& folder) {
    std::vector<FoundCopy> found;
    if (folder.empty()) return found;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return found;
    while (const dirent* entry = readdir(dir)) {
        std::string program;
        int64_t pid = 0;
        if (!parseCopyName(entry->d_name, program, pid)) continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) continue;
        if (programRuns(pid, program)) continue;
        files::ByteReader file;
        const std::string songPath =
            files::readWholeFile(path, maxCopyBytes, file).ok ? songPathOfCopy(file.bytes) : std::string();
        found.push_back(FoundCopy{path, info.st_mtime, songPath});
    }
    closedir(dir);
    return found;
}

std::optional<FoundCopy> findAbandonedCopy(const std::string& folder) {
    std::optional<FoundCopy> newest;
    for (FoundCopy& copy : abandonedCopies(folder))
        if (!newest || copy.written > newest->written) newest = std::move(copy);
    return newest;
}

std::string timeText(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) return {};
    return text;
}

}  // namespace recovery
