// The Windows build's byte files: the same promises as byte_file.cpp with
// Windows' calls. A save writes a new file next to the target, flushes it to
// disk and moves it over the target in one step (MoveFileExW, write-through),
// so the target is either the old file or the whole new one.
#include "files/byte_file.h"
#include "files/temp_names.h"
#include "platform/wide_names_win32.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>

namespace files {

namespace testing {
int (*beforeRename)(const std::string& tempPath) = nullptr;
}  // namespace testing

namespace {

using platform::narrow;
using platform::wide;

constexpr const char* notRegularFile = "not a regular file";
constexpr int maxNameAttempts = 100;
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Outcomes of the save steps besides 0 and errno values.
constexpr int notRegularError = -1;
constexpr int writeInPlaceInstead = -2;

// The status line says what Linux would say for the same trouble.
int errnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
        return EINVAL;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}

int lastError() { return errnoOf(GetLastError()); }

FileResult resultOf(int error) {
    if (error == 0) return {};
    if (error == notRegularError) return {false, notRegularFile};
    return {false, std::strerror(error)};
}

class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (valid()) CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_;
};

size_t lastSeparator(const std::string& path) { return path.find_last_of(folderSeparators); }

// The folder as written, with the separator that follows it ("" for a bare name).
std::string folderPrefixOf(const std::string& path) {
    const size_t slash = lastSeparator(path);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
    const size_t slash = lastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only files on a disk are read or replaced: not NUL, CON, COM1 or a pipe.
int kindError(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK) return notRegularError;
    if (!GetFileInformationByHandle(file, &info)) return lastError();
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EISDIR : 0;
}

bool processGone(DWORD pid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    // Access denied: it runs, as another user.
    if (process == nullptr) return GetLastError() != ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool exited = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return exited;
}

// Removes the temporary files that killed saves left in the folder: a name
// of ours whose process is gone. A running save holds its file open without
// sharing, so deleting it fails.
void sweepStaleTemps(const std::string& folderPrefix) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(wide(folderPrefix + std::string(tempnames::prefix) + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = narrow(found.cFileName);
        const DWORD pid = tempnames::pidIn(name);
        if (pid == 0 || (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
            continue;
        if (processGone(pid)) DeleteFileW(wide(folderPrefix + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

bool writeAll(HANDLE file, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD part = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, part, &written, nullptr)) return false;
        done += written;
    }
    return true;
}

// The file a save writes: links followed, and whether it is there already.
struct SaveTarget {
    std::string target;
    std::string folderPrefix;
    bool exists = false;
    DWORD attributes = 0;
    DWORD links = 0;
};

// A symbolic link is followed: the file it names is written and the link stays.
std::string finalPath(const std::string& fileName, HANDLE file) {
    const DWORD length = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
    if (length == 0) return fileName;
    std::wstring path(length, L'\0');
    const DWORD written = GetFinalPathNameByHandleW(file, path.data(), length, FILE_NAME_NORMALIZED);
    if (written == 0 || written >= length) return fileName;
    path.resize(written);
    return narrow(path);
}

int findSaveTarget(const std::string& fileName, SaveTarget& to) {
    to.target = fileName;
    if (nameOf(fileName).empty()) return EISDIR;  // "folder\"
    const DWORD attributes = GetFileAttributesW(wide(fileName).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return errnoOf(error);
    } else {
        const Handle existing(CreateFileW(wide(fileName).c_str(), 0, shareAll, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!existing.valid()) return lastError();
        if (const int error = kindError(existing.get())) return error;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) to.target = finalPath(fileName, existing.get());
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(existing.get(), &info)) return lastError();
        to.exists = true;
        to.attributes = info.dwFileAttributes;
        to.links = info.nNumberOfLinks;
        // The move would replace a write-protected file without asking.
        if ((to.attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
    }
    to.folderPrefix = folderPrefixOf(to.target);
    sweepStaleTemps(to.folderPrefix);
    return 0;
}

// Writes over the target itself, for a file with other hard links, which a
// move would part from its twins: `size` bytes that `fill` writes from the
// start. Room for them is reserved first, so a full disk fails before the
// old content is touched.
int writeInPlace(const std::string& target, uint64_t size, const std::function<bool(HANDLE)>& fill) {
    const Handle file(CreateFileW(wide(target).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return lastError();
    if (const int error = kindError(file.get())) return error;
    LARGE_INTEGER oldSize{};
    if (!GetFileSizeEx(file.get(), &oldSize)) return lastError();
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    if (end.QuadPart > oldSize.QuadPart) {
        if (!SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get())) return lastError();
    }
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) || !fill(file.get()) ||
        !SetEndOfFile(file.get()) || !FlushFileBuffers(file.get()))
        return lastError();
    return 0;
}

// The new file next to the target, under a name of ours.
int createTemp(const SaveTarget& to, DWORD access, std::string& tempPath, Handle& temp) {
    for (int attempt = 0; attempt < maxNameAttempts && !temp.valid(); ++attempt) {
        tempPath = to.folderPrefix + tempnames::make(GetCurrentProcessId());
        // No sharing: a sweep in another process cannot delete it while it is written.
        temp.reset(CreateFileW(wide(tempPath).c_str(), access, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!temp.valid() && GetLastError() != ERROR_FILE_EXISTS) return lastError();
    }
    return temp.valid() ? 0 : EEXIST;
}

// Flushes the new file and moves it over the target; on any failure (`error`
// already, or one here) the new file is removed and the target kept.
int moveTempOver(const SaveTarget& to, const std::string& tempPath, Handle& temp, int error) {
    if (error == 0 && !FlushFileBuffers(temp.get())) error = lastError();
    temp.reset();
    if (error == 0 && testing::beforeRename != nullptr) error = testing::beforeRename(tempPath);
    // The replaced file's hidden, system and archive marks stay with the name.
    const DWORD kept = to.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    if (error == 0 && kept != 0) SetFileAttributesW(wide(tempPath).c_str(), kept);
    if (error == 0 && !MoveFileExW(wide(tempPath).c_str(), wide(to.target).c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = lastError();
    if (error != 0) DeleteFileW(wide(tempPath).c_str());
    return error;
}

// Writes bytes to a new file next to the target, flushed, and moves it over
// the target; on any failure the new file is removed and the target kept.
int replaceThroughTemp(const SaveTarget& to, const std::vector<uint8_t>& bytes) {
    std::string tempPath;
    Handle temp;
    if (const int error = createTemp(to, GENERIC_WRITE, tempPath, temp)) return error;
    return moveTempOver(to, tempPath, temp, writeAll(temp.get(), bytes) ? 0 : lastError());
}

// Copies `size` bytes of `from`, from its start, to where `to` stands.
bool copyAll(HANDLE from, HANDLE to, uint64_t size) {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(from, start, nullptr, FILE_BEGIN)) return false;
    std::vector<uint8_t> chunk(1 << 20);
    for (uint64_t done = 0; done < size;) {
        DWORD n = 0;
        const auto wanted = static_cast<DWORD>(std::min<uint64_t>(chunk.size(), size - done));
        if (!ReadFile(from, chunk.data(), wanted, &n, nullptr)) return false;
        if (n == 0) {
            SetLastError(ERROR_HANDLE_EOF);
            return false;
        }
        chunk.resize(n);
        if (!writeAll(to, chunk)) return false;
        chunk.resize(1 << 20);
        done += n;
    }
    return true;
}

}  // namespace

FileResult readWholeFile(const std::string& fileName, size_t maxBytes, ByteReader& file) {
    file = ByteReader{};
    const Handle in(CreateFileW(wide(fileName).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!in.valid()) return resultOf(lastError());
    if (const int error = kindError(in.get())) return resultOf(error);

    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    while (bytes.size() < maxBytes) {
        DWORD n = 0;
        const DWORD wanted = static_cast<DWORD>(std::min(sizeof chunk, maxBytes - bytes.size()));
        if (!ReadFile(in.get(), chunk, wanted, &n, nullptr)) return resultOf(lastError());
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    file.bytes = std::move(bytes);
    return {};
}

FileResult saveAtomically(const std::string& fileName, const std::vector<uint8_t>& bytes) {
    if (fileName.empty()) return {false, "no file name"};
    SaveTarget to;
    if (const int error = findSaveTarget(fileName, to)) return resultOf(error);
    const bool hardLinked = to.exists && to.links > 1;
    return resultOf(hardLinked ? writeInPlace(to.target, bytes.size(), [&](HANDLE file) { return writeAll(file, bytes); })
                               : replaceThroughTemp(to, bytes));
}

struct OutputFile::State {
    SaveTarget to;
    std::string tempPath;
    Handle temp;
};

OutputFile::OutputFile() = default;
OutputFile::~OutputFile() { discard(); }

FileResult OutputFile::open(const std::string& fileName) {
    discard();
    if (fileName.empty()) return {false, "no file name"};
    state = std::make_unique<State>();
    int error = findSaveTarget(fileName, state->to);
    // Readable too: a target with other hard links gets a copy of it at commit.
    if (error == 0) error = createTemp(state->to, GENERIC_READ | GENERIC_WRITE, state->tempPath, state->temp);
    if (error != 0) {
        state.reset();
        return resultOf(error);
    }
    return {};
}

FileResult OutputFile::writeAt(uint64_t offset, const uint8_t* bytes, size_t count) {
    if (!state) return {false, "no file open"};
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    size_t done = 0;
    if (!SetFilePointerEx(state->temp.get(), at, nullptr, FILE_BEGIN)) return resultOf(lastError());
    while (done < count) {
        const DWORD part = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(state->temp.get(), bytes + done, part, &written, nullptr)) return resultOf(lastError());
        done += written;
    }
    return {};
}

FileResult OutputFile::commit() {
    if (!state) return {false, "no file open"};
    SaveTarget& to = state->to;
    int error = 0;
    if (to.exists && to.links > 1) {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(state->temp.get(), &size)) error = lastError();
        if (error == 0)
            error = writeInPlace(to.target, static_cast<uint64_t>(size.QuadPart), [&](HANDLE file) {
                return copyAll(state->temp.get(), file, static_cast<uint64_t>(size.QuadPart));
            });
        discard();
        return resultOf(error);
    }
    error = moveTempOver(to, state->tempPath, state->temp, 0);
    state.reset();
    return resultOf(error);
}

void OutputFile::discard() {
    if (!state) return;
    state->temp.reset();
    DeleteFileW(wide(state->tempPath).c_str());
    state.reset();
}

}  // namespace files
