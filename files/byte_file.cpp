#include "files/byte_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>

#include "files/temp_names.h"

namespace files {

namespace testing {
int (*beforeRename)(const std::string& tempPath) = nullptr;
bool namelessTempFiles = true;
}  // namespace testing

namespace {

constexpr const char* notRegularFile = "not a regular file";
// The kernel's own limit of links followed in one path.
constexpr int maxLinkHops = 40;
// Temporary names: ".tk<pid>-<n>.tmp", short whatever the target is called,
// hidden, and telling which process made them.
constexpr int maxNameAttempts = 100;

// Outcomes of the save steps besides 0 and errno values.
constexpr int notRegularError = -1;
constexpr int writeInPlaceInstead = -2;
constexpr int useNamedTemp = -3;

FileResult resultOf(int error) {
    if (error == 0) return {};
    if (error == notRegularError) return {false, notRegularFile};
    return {false, std::strerror(error)};
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A file-size limit (ulimit -f) would end the program with SIGXFSZ in the
// middle of a save; ignored, the write fails with EFBIG and the save says so.
// Only while saves run: the rest of the program keeps the disposition it
// had. The disposition is the process's, and saves run on several threads
// at once (the autosave, an export and its stems' writers): the first save
// to begin sets it and the last to end puts it back, so that one ending
// never lets the signal through while another writes, nor leaves it ignored.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored() {
        const std::lock_guard<std::mutex> guard(holders.lock);
        if (holders.count++ > 0) return;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &holders.previous);
    }
    ~FileSizeSignalIgnored() {
        const std::lock_guard<std::mutex> guard(holders.lock);
        if (--holders.count == 0) sigaction(SIGXFSZ, &holders.previous, nullptr);
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    // The process's one disposition, and the saves that hold it ignored.
    struct Holders {
        std::mutex lock;
        int32_t count = 0;
        struct sigaction previous {};
    };
    static Holders holders;
};
FileSizeSignalIgnored::Holders FileSizeSignalIgnored::holders;

int kindError(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    return S_ISREG(info.st_mode) ? 0 : notRegularError;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that symbolic links at the end of fileName lead to, whether it
// exists or not: saving through a link writes what it names, not the link.
int followLinks(const std::string& fileName, std::string& target) {
    target = fileName;
    for (int hop = 0; hop <= maxLinkHops; ++hop) {
        struct stat info {};
        if (lstat(target.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(info.st_mode)) return 0;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = readlink(target.c_str(), link.data(), link.size());
        if (length < 0) return errno;
        if (static_cast<size_t>(length) >= link.size()) return ENAMETOOLONG;
        link.resize(static_cast<size_t>(length));
        target = link.front() == '/' ? link : folderOf(target) + "/" + link;
    }
    return ELOOP;
}

// Readable where possible, so that it can be listed and synced; the *at
// calls need no more than a path handle.
int openFolder(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES) return fd;
    return open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Removes the temporary files that saves of this user left when their
// process was killed: a name of ours, a regular file we own, a process
// that no longer exists and no lock on the file (a save holds one while
// it runs, which also covers a process id seen from another namespace).
void sweepStaleTemps(int folderFd) {
    const int listFd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* dir = fdopendir(listFd);
    if (dir == nullptr) {
        close(listFd);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        // Beyond pid_t a number would name a process group to kill().
        const uint32_t id = tempnames::pidIn(entry->d_name);
        if (id == 0 || id > static_cast<uint32_t>(std::numeric_limits<pid_t>::max())) continue;
        if (kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH) continue;
        const FileDescriptor fd(openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (fd.get() < 0 || fstat(fd.get(), &info) != 0) continue;
        if (S_ISREG(info.st_mode) && info.st_uid == geteuid() && flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            unlinkat(folderFd, entry->d_name, 0);
    }
    closedir(dir);
}

bool writeAllAt(int fd, const uint8_t* data, size_t size, off_t offset = 0) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// A new file in the folder: nameless where the file system allows it, so
// that nothing is left should the program die; else under a hidden name.
struct TempFile {
    int fd = -1;
    std::string name;  // empty while it has none
};

void discardTemp(int folderFd, TempFile& temp) {
    if (temp.fd >= 0) close(temp.fd);
    if (!temp.name.empty()) unlinkat(folderFd, temp.name.c_str(), 0);
    temp = TempFile{};
}

// The file a save writes, with links followed, and its folder.
struct SaveTarget {
    std::string target;
    std::string folder;
    std::string base;
    bool exists = false;
    struct stat old {};
    int folderFd = -1;

    SaveTarget() = default;
    ~SaveTarget() {
        if (folderFd >= 0) close(folderFd);
    }
    SaveTarget(const SaveTarget&) = delete;
    SaveTarget& operator=(const SaveTarget&) = delete;
    const struct stat* replaced() const { return exists ? &old : nullptr; }
    // A rename would part a file with other hard links from its twins.
    bool hardLinked() const { return exists && old.st_nlink > 1; }
};

bool createTemp(int folderFd, bool nameless, TempFile& temp) {
    if (nameless) {
        temp.fd = openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (temp.fd >= 0) return true;
        // Without support: EISDIR from old kernels, EOPNOTSUPP from the file system.
        if (errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL) return false;
    }
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
        const std::string name = tempnames::make(static_cast<uint32_t>(getpid()));
        temp.fd = openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (temp.fd >= 0) {
            temp.name = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Gives a nameless file its hidden name, the step before the rename.
int linkTemp(int folderFd, TempFile& temp) {
    const std::string self = "/proc/self/fd/" + std::to_string(temp.fd);
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
        const std::string name = tempnames::make(static_cast<uint32_t>(getpid()));
        if (linkat(AT_FDCWD, self.c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            linkat(temp.fd, "", folderFd, name.c_str(), AT_EMPTY_PATH) == 0) {
            temp.name = name;
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// Starts the new file that will take base's place: created, locked against
// sweeps, and given the replaced file's owner, group and permissions.
// 0, an errno value or writeInPlaceInstead.
int startTemp(int folderFd, const struct stat* old, bool nameless, TempFile& temp) {
    if (!createTemp(folderFd, nameless, temp)) {
        const int error = errno;
        return old != nullptr && (error == EACCES || error == EPERM) ? writeInPlaceInstead : error;
    }
    // Tells a sweep in another process that this file is in use.
    flock(temp.fd, LOCK_EX | LOCK_NB);
    if (old == nullptr) return 0;
    // An owner that cannot be given keeps the old file and writes into it instead.
    struct stat made {};
    int outcome = 0;
    if (fstat(temp.fd, &made) != 0) outcome = errno;
    else if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
             fchown(temp.fd, old->st_uid, old->st_gid) != 0)
        outcome = writeInPlaceInstead;
    // After fchown, which clears set-id bits.
    else if (fchmod(temp.fd, old->st_mode & 07777) != 0) outcome = errno;
    if (outcome != 0) discardTemp(folderFd, temp);
    return outcome;
}

// Syncs the complete new file and renames it over base; on failure the file
// is removed. 0, an errno value or useNamedTemp.
int finishTemp(int folderFd, const std::string& folder, const std::string& base, TempFile& temp) {
    int error = fsync(temp.fd) != 0 ? errno : 0;
    if (error == 0 && temp.name.empty() && linkTemp(folderFd, temp) != 0) error = useNamedTemp;
    if (error == 0 && testing::beforeRename != nullptr) error = testing::beforeRename(folder + "/" + temp.name);
    if (error == 0 && renameat(folderFd, temp.name.c_str(), folderFd, base.c_str()) != 0) error = errno;
    if (error != 0) {
        discardTemp(folderFd, temp);
        return error;
    }
    temp.name.clear();
    close(temp.fd);
    temp.fd = -1;
    return 0;
}

// Writes bytes to a new file in the folder and renames it over base.
// 0, an errno value, writeInPlaceInstead or useNamedTemp.
int replaceThroughTemp(const SaveTarget& to, const std::vector<uint8_t>& bytes, bool nameless) {
    TempFile temp;
    if (const int outcome = startTemp(to.folderFd, to.replaced(), nameless, temp)) return outcome;
    if (!writeAllAt(temp.fd, bytes.data(), bytes.size())) {
        const int error = errno;
        discardTemp(to.folderFd, temp);
        return error;
    }
    return finishTemp(to.folderFd, to.folder, to.base, temp);
}

// Copies the whole of file `from` to the start of `to`.
bool copyAll(int from, int to, off_t size) {
    std::vector<uint8_t> chunk(size_t{1} << 16);
    for (off_t done = 0; done < size;) {
        const ssize_t n = pread(from, chunk.data(), static_cast<size_t>(std::min<off_t>(size - done, chunk.size())),
                                done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // the staged file is shorter than it was
            return false;
        }
        if (!writeAllAt(to, chunk.data(), static_cast<size_t>(n), done)) return false;
        done += n;
    }
    return true;
}

// Writes over the target itself: size bytes that `fill` writes into the
// descriptor. Room for them is reserved first, so a full disk or a
// file-size limit fails before the old content is touched.
int writeInPlace(const std::string& target, off_t size, const std::function<bool(int)>& fill) {
    const FileDescriptor fd(open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return errno;
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) return errno;
    if (const int error = kindError(info)) return error;
    if (size > 0 && fallocate(fd.get(), 0, 0, size) != 0 && errno != EOPNOTSUPP) return errno;
    if (!fill(fd.get()) || ftruncate(fd.get(), size) != 0 || fsync(fd.get()) != 0) return errno;
    return 0;
}

// Where the bytes of a file written in place wait until they are complete:
// a nameless file in the temporary folder, gone with the descriptor.
std::string stagingFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

int stagingFile() {
    const std::string folder = stagingFolder();
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL)) return fd;
    std::string pattern = folder + "/.tk-staged-XXXXXX";
    const int named = mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0) unlink(pattern.c_str());
    return named;
}

// Follows the links of fileName and checks what it leads to: nothing yet,
// or a regular file this process may write; opens its folder.
int findSaveTarget(const std::string& fileName, SaveTarget& to) {
    if (const int error = followLinks(fileName, to.target)) return error;
    to.base = nameOf(to.target);
    if (to.base.empty()) return EISDIR;  // "folder/"
    to.exists = lstat(to.target.c_str(), &to.old) == 0;
    if (!to.exists && errno != ENOENT) return errno;
    if (to.exists) {
        if (const int error = kindError(to.old)) return error;
        // The rename would replace a write-protected file without asking.
        if (faccessat(AT_FDCWD, to.target.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    }
    to.folder = folderOf(to.target);
    to.folderFd = openFolder(to.folder);
    if (to.folderFd < 0) return errno;
    sweepStaleTemps(to.folderFd);
    return 0;
}

}  // namespace

FileResult readWholeFile(const std::string& fileName, size_t maxBytes, ByteReader& file) {
    file = ByteReader{};
    // Looked at before opening: opening a device can do things of its own.
    struct stat info {};
    if (stat(fileName.c_str(), &info) != 0) return resultOf(errno);
    if (const int error = kindError(info)) return resultOf(error);
    // Should the name have become a pipe meanwhile, O_NONBLOCK keeps the
    // open from waiting for a writer, and fstat then refuses it.
    const FileDescriptor fd(open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return resultOf(errno);
    if (fstat(fd.get(), &info) != 0) return resultOf(errno);
    if (const int error = kindError(info)) return resultOf(error);

    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    while (bytes.size() < maxBytes) {
        const ssize_t n = read(fd.get(), chunk, std::min(sizeof chunk, maxBytes - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return resultOf(errno);
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    file.bytes = std::move(bytes);
    return {};
}

FileResult saveAtomically(const std::string& fileName, const std::vector<uint8_t>& bytes) {
    if (fileName.empty()) return {false, "no file name"};
    const FileSizeSignalIgnored sizeLimitGivesAnError;
    SaveTarget to;
    if (const int error = findSaveTarget(fileName, to)) return resultOf(error);
    int outcome = to.hardLinked() ? writeInPlaceInstead : replaceThroughTemp(to, bytes, testing::namelessTempFiles);
    if (outcome == useNamedTemp) outcome = replaceThroughTemp(to, bytes, false);
    if (outcome == writeInPlaceInstead)
        outcome = writeInPlace(to.target, static_cast<off_t>(bytes.size()),
                               [&](int fd) { return writeAllAt(fd, bytes.data(), bytes.size()); });
    if (outcome != 0) return resultOf(outcome);

    // Makes the new name survive a crash; the save has succeeded either way.
    fsync(to.folderFd);
    return {};
}

struct OutputFile::State {
    // From open to the end of commit or discard: the writer's own writes
    // to fd() too meet the file-size limit as an error.
    FileSizeSignalIgnored sizeLimitGivesAnError;
    SaveTarget to;
    TempFile temp;     // the new file, in the target's folder
    int staged = -1;   // or the bytes of a file written in place
};

OutputFile::OutputFile() = default;
OutputFile::~OutputFile() { discard(); }

FileResult OutputFile::open(const std::string& fileName) {
    discard();
    if (fileName.empty()) return {false, "no file name"};
    state = std::make_unique<State>();
    SaveTarget& to = state->to;
    int outcome = findSaveTarget(fileName, to);
    if (outcome == 0)
        outcome = to.hardLinked() ? writeInPlaceInstead
                                  : startTemp(to.folderFd, to.replaced(), testing::namelessTempFiles, state->temp);
    if (outcome == writeInPlaceInstead) {
        state->staged = stagingFile();
        if (state->staged < 0) {
            // The target is fine; say which folder failed, or the reason reads as if it were missing.
            const int error = errno;
            discard();
            return {false, "a file with other hard links is written through the temporary folder " +
                               stagingFolder() + ": " + std::strerror(error)};
        }
        outcome = 0;
    }
    if (outcome != 0) {
        discard();
        return resultOf(outcome);
    }
    return {};
}

FileResult OutputFile::writeAt(uint64_t offset, const uint8_t* bytes, size_t count) {
    if (!state) return {false, "no file open"};
    if (!writeAllAt(fd(), bytes, count, static_cast<off_t>(offset))) return resultOf(errno);
    return {};
}

int OutputFile::fd() const {
    if (!state) return -1;
    return state->staged >= 0 ? state->staged : state->temp.fd;
}

FileResult OutputFile::commit() {
    if (!state) return {false, "no file open"};
    SaveTarget& to = state->to;
    struct stat written {};
    int outcome = fstat(fd(), &written) != 0 ? errno : 0;
    if (outcome == 0 && state->staged >= 0) {
        outcome = writeInPlace(to.target, written.st_size,
                               [&](int target) { return copyAll(state->staged, target, written.st_size); });
    } else if (outcome == 0) {
        // Where a nameless file cannot be given a name, a named one gets a copy.
        const int from = dup(state->temp.fd);
        outcome = finishTemp(to.folderFd, to.folder, to.base, state->temp);
        if (outcome == useNamedTemp) {
            outcome = from < 0 ? errno : startTemp(to.folderFd, to.replaced(), false, state->temp);
            if (outcome == 0 && !copyAll(from, state->temp.fd, written.st_size)) outcome = errno;
            if (outcome == 0) outcome = finishTemp(to.folderFd, to.folder, to.base, state->temp);
            if (outcome == writeInPlaceInstead)
                outcome = writeInPlace(to.target, written.st_size,
                                       [&](int target) { return copyAll(from, target, written.st_size); });
        }
        if (from >= 0) close(from);
    }
    if (outcome == 0) fsync(to.folderFd);
    discard();
    return resultOf(outcome);
}

void OutputFile::discard() {
    if (!state) return;
    discardTemp(state->to.folderFd, state->temp);
    if (state->staged >= 0) close(state->staged);
    state.reset();
}

}  // namespace files
