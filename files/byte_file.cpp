#include "files/byte_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace files {

namespace testing {
int (*beforeRename)(const std::string& tempPath) = nullptr;
}  // namespace testing

namespace {

FileResult failure(int error) { return {false, std::strerror(error)}; }

// The folder part of a path, for syncing it after the rename.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Saving through a symbolic link replaces the file it points to, not the link.
std::string resolveLink(const std::string& fileName) {
    struct stat info {};
    if (lstat(fileName.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return fileName;
    char resolved[PATH_MAX];
    if (realpath(fileName.c_str(), resolved) == nullptr) return fileName;
    return resolved;
}

// Creates a temporary file next to target that no one else uses.
int createTemp(const std::string& target, std::string& tempPath) {
    static std::atomic<uint32_t> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = target + "." + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
        const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int32_t readFileByte(ByteReader& file) {
    if (file.position >= file.bytes.size()) return 0;
    return file.bytes[file.position++];
}

void writeFileByte(ByteWriter& file, int32_t value) {
    file.bytes.push_back(static_cast<uint8_t>(value & 0xFF));
}

FileResult readWholeFile(const std::string& fileName, size_t maxBytes, ByteReader& file) {
    file = ByteReader{};
    const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure(errno);
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    while (bytes.size() < maxBytes) {
        const ssize_t n = read(fd, chunk, std::min(sizeof chunk, maxBytes - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;  // e.g. a folder: EISDIR
            close(fd);
            return failure(error);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    close(fd);
    file.bytes = std::move(bytes);
    return {};
}

FileResult saveAtomically(const std::string& fileName, const std::vector<uint8_t>& bytes) {
    if (fileName.empty()) return {false, "no file name"};
    const std::string target = resolveLink(fileName);
    std::string tempPath;
    int fd = createTemp(target, tempPath);
    if (fd < 0) return failure(errno);

    // A replaced file keeps its permissions.
    struct stat old {};
    if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);

    int error = 0;
    if (!writeAll(fd, bytes) || fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && testing::beforeRename != nullptr) error = testing::beforeRename(tempPath);
    if (error == 0 && rename(tempPath.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        unlink(tempPath.c_str());
        return failure(error);
    }

    // Makes the rename itself survive a crash; the save has succeeded either way.
    const int folder = open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return {};
}

}  // namespace files
