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

#include "files/recovery_names.h"

namespace recovery {

namespace {

// The kernel keeps a process name in 16 bytes with the terminating zero.
constexpr size_t keptNameLength = 15;
constexpr mode_t privateFolder = 0700;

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
        found.push_back(readFoundCopy(path, info.st_mtime));
    }
    closedir(dir);
    return found;
}

std::string timeText(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) return {};
    return text;
}

}  // namespace recovery
