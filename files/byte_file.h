#pragma once
// Files of one-byte values. A file is read whole into memory before anything
// looks at it, and written whole through a temporary file that is renamed over
// the target, so a failed save never leaves a half-written file behind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/module_file.h"

namespace files {

// A file being read: its bytes and the read position.
struct ByteReader {
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

// A file being written, built in memory first.
struct ByteWriter {
    std::vector<uint8_t> bytes;
};

// The next byte, 0..255; 0 once the file has no more bytes.
int32_t readFileByte(ByteReader& file);
// Appends the low 8 bits of value.
void writeFileByte(ByteWriter& file, int32_t value);

// Reads at most maxBytes of the named file into file.bytes (position 0).
FileResult readWholeFile(const std::string& fileName, size_t maxBytes, ByteReader& file);
// Writes bytes to "<fileName>.<unique suffix>" in the same folder, flushes it
// to disk and renames it over fileName. On any failure the temporary file is
// removed, an existing fileName is left as it was, and the reason is returned.
FileResult saveAtomically(const std::string& fileName, const std::vector<uint8_t>& bytes);

namespace testing {
// Called after the temporary file is written and closed, before the rename,
// with its path. Returning an errno value makes the save fail there.
extern int (*beforeRename)(const std::string& tempPath);
}  // namespace testing

}  // namespace files
