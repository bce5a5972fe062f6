#pragma once
// Files of one-byte values. A file is read whole into memory before anything
// looks at it, and written whole: through a new file that takes the target's
// place, so a failed save never leaves a half-written file behind, or, where
// the target cannot be replaced without losing something, over the target
// itself once its room on disk is secured.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace files {

// What ends a folder's name in a path: Windows takes either slash.
#ifdef _WIN32
inline constexpr std::string_view folderSeparators = "/\\";
#else
inline constexpr std::string_view folderSeparators = "/";
#endif

// ASCII letters in lower case, for comparing a file name's ending.
inline std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The file's name without its folder.
inline std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of(folderSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct FileResult {
    bool ok = true;
    std::string reason;  // why it failed, for the status line
    std::string notice;  // it worked, but the user should know this
    bool imported = false;  // another program's song, converted: not saved as it stands

    FileResult(bool succeeded = true, std::string why = {}) : ok(succeeded), reason(std::move(why)) {}
};

// A file being read: its bytes and the read position.
struct ByteReader {
    std::vector<uint8_t> bytes;
    size_t position = 0;
    bool readPastEnd = false;  // a read found no byte left and gave 0
};

// A file being written, built in memory first.
struct ByteWriter {
    std::vector<uint8_t> bytes;
};

// The next byte, 0..255; 0 once the file has no more bytes.
inline int32_t readFileByte(ByteReader& file) {
    if (file.position >= file.bytes.size()) {
        file.readPastEnd = true;
        return 0;
    }
    return file.bytes[file.position++];
}
// Appends the low 8 bits of value.
inline void writeFileByte(ByteWriter& file, int32_t value) { file.bytes.push_back(static_cast<uint8_t>(value & 0xFF)); }

// Reads at most maxBytes of the named file into file.bytes (position 0).
// Only regular files are read: a pipe, a device or a socket is refused at
// once ("not a regular file") instead of waiting for bytes that may never come.
[[nodiscard]] FileResult readWholeFile(const std::string& fileName, size_t maxBytes, ByteReader& file);

// Saves bytes under fileName; on failure returns the reason and leaves an
// existing file as it was.
// - A symbolic link is followed, also when it dangles: the file it names is
//   written and the link stays. A loop is refused (ELOOP).
// - Only a regular file is replaced, and only one this process may write
//   (EACCES for a write-protected file).
// - Normally the bytes go to a nameless file in the target's folder (or a
//   short hidden name where the file system has no nameless files), synced,
//   given the target's owner, group and permissions, renamed over the target,
//   and the folder is synced.
// - A target with other hard links, an owner the new file cannot be given,
//   or a folder that takes no new file is written in place instead: room for
//   the bytes is reserved first, so a full disk or a file-size limit fails
//   before anything changes.
// - A file-size limit gives EFBIG, not the end of the program.
// - Temporary files that a killed save left in the folder are removed.
[[nodiscard]] FileResult saveAtomically(const std::string& fileName, const std::vector<uint8_t>& bytes);

// A file too large to build in memory, written in parts under the same rules
// as saveAtomically: links followed, only a regular file this process may
// write is replaced, and the target changes only at commit(). Until then the
// bytes go to a new nameless file in the target's folder (or, where the
// target must be written in place, to one in the temporary folder, copied
// over it at commit), so a failed or interrupted write leaves nothing behind.
// While it is open a file-size limit (ulimit -f) makes writes fail with EFBIG
// instead of ending the process. On Windows the new file is a hidden one in
// the target's folder, moved over the target at commit (or, for a target
// with other hard links, copied over it).
class OutputFile {
public:
    OutputFile();
    ~OutputFile();  // discards what was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the target and starts the new file; the reason when it cannot.
    [[nodiscard]] FileResult open(const std::string& fileName);
    // Writes bytes at `offset` of the new file, which starts empty.
    [[nodiscard]] FileResult writeAt(uint64_t offset, const uint8_t* bytes, size_t count);
#ifndef _WIN32
    // Where the bytes go while the file is open: readable, writable and
    // seekable, starting empty; -1 when not open. Owned by this object.
    int fd() const;
#endif
    // Gives the complete file its name (or writes it over the target), synced.
    [[nodiscard]] FileResult commit();
    // Drops the new file; the target stays as it was.
    void discard();

private:
    struct State;
    std::unique_ptr<State> state;
};

namespace testing {
// Called when the new file is complete, synced and has its hidden name, just
// before it is renamed over the target, with that name. Returning an errno
// value makes the save fail there. Not called for saves written in place.
extern int (*beforeRename)(const std::string& tempPath);
#ifndef _WIN32
// false: never use nameless files, as on a file system without them.
extern bool namelessTempFiles;
#endif
}  // namespace testing

}  // namespace files
