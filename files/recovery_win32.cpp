// The Windows build's recovery copies: the same names and rules as
// recovery.cpp, kept under %LOCALAPPDATA%\tracker.
#include "files/recovery.h"
#include "files/recovery_names.h"
#include "platform/wide_names_win32.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <cwctype>
#include <string_view>

namespace recovery {

namespace {

constexpr std::wstring_view programSuffix = L".exe";
// 100 ns ticks from 1601 to 1970.
constexpr int64_t fileTimeAtEpoch = 116444736000000000;
constexpr int64_t fileTimeTicksPerSecond = 10000000;

using platform::narrow;
using platform::wide;

bool isFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Every missing folder on the way. The user's own application data folder
// is private already: the new folders inherit its access rules.
bool makeFolders(const std::string& folder) {
    for (size_t slash = folder.find_first_of(files::folderSeparators, 1);;
         slash = folder.find_first_of(files::folderSeparators, slash + 1)) {
        const std::string part = folder.substr(0, slash);
        // "C:" and "\\server\share" are not folders to make.
        if (!part.empty() && part.back() != ':' && !isFolder(part) && !CreateDirectoryW(wide(part).c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS && !isFolder(part)) {
            errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
            return false;
        }
        if (slash == std::string::npos) return true;
    }
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of(files::folderSeparators);
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool sameNameIgnoringCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return true;
}

}  // namespace

std::string defaultFolder() {
    // From the wide environment: the C runtime's copy is in the ANSI code
    // page, which may not hold the user's name.
    std::wstring value(MAX_PATH, L'\0');
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), static_cast<DWORD>(value.size()));
    if (length >= value.size()) {
        value.resize(length);
        length = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), static_cast<DWORD>(value.size()));
    }
    if (length == 0 || length >= value.size()) return {};
    value.resize(length);
    const std::string local = narrow(value);
    // Only a full path: "C:\..." or "\\server\...".
    if (local.size() < 3) return {};
    const bool drive = local[1] == ':' && (local[2] == '\\' || local[2] == '/');
    const bool share = local[0] == '\\' && local[1] == '\\';
    if (!drive && !share) return {};
    return local + "\\tracker";
}

std::string copyPath(const std::string& folder, const std::string& program, int64_t pid) {
    return folder + "\\" + std::string(namePrefix) + program + "-" + std::to_string(pid) + std::string(nameSuffix);
}

files::FileResult writeCopy(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (!makeFolders(folderOf(path))) return {false, std::strerror(errno)};
    return files::saveAtomically(path, bytes);
}

void removeCopy(const std::string& path) {
    if (!path.empty()) DeleteFileW(wide(path).c_str());
}

bool programRuns(int64_t pid, const std::string& program) {
    if (pid <= 0 || pid > MAXDWORD) return false;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // Access denied: it exists but belongs to someone else.
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    bool runs = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    wchar_t image[MAX_PATH * 4];
    DWORD length = static_cast<DWORD>(std::size(image));
    // A process id reused by another program does not count; where the name
    // cannot be read, nothing tells them apart: count it as running.
    if (runs && QueryFullProcessImageNameW(process, 0, image, &length)) {
        std::wstring_view name(image, length);
        name = name.substr(name.find_last_of(L"/\\") + 1);
        if (name.size() > programSuffix.size() && sameNameIgnoringCase(name.substr(name.size() - programSuffix.size()),
                                                                         programSuffix))
            name.remove_suffix(programSuffix.size());
        runs = sameNameIgnoringCase(name, wide(program));
    }
    CloseHandle(process);
    return runs;
}

std::vector<FoundCopy> abandonedCopies(const std::string& folder) {
    std::vector<FoundCopy> copies;
    if (folder.empty()) return copies;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(wide(folder + "\\" + std::string(namePrefix) + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return copies;
    do {
        const std::string name = narrow(found.cFileName);
        std::string program;
        int64_t pid = 0;
        if (!parseCopyName(name, program, pid)) continue;
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
        if (programRuns(pid, program)) continue;
        const int64_t ticks =
            (static_cast<int64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) | found.ftLastWriteTime.dwLowDateTime;
        const std::time_t written = static_cast<std::time_t>((ticks - fileTimeAtEpoch) / fileTimeTicksPerSecond);
        copies.push_back(readFoundCopy(folder + "\\" + name, written));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return copies;
}

std::string timeText(std::time_t t) {
    std::tm local{};
    if (localtime_s(&local, &t) != 0) return {};
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) return {};
    return text;
}

}  // namespace recovery
