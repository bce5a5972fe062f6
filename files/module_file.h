#pragma once
// Module files (".pis"): one song, every value one byte, "K.W." at the end.
#include <cstdint>
#include <string>
#include <vector>

#include "files/byte_file.h"
#include "shell/song.h"

namespace files {

// What a module file holds: the tracks the order uses and the instruments
// those tracks use; or, for our own recovery copies, every track and
// instrument that holds anything as well (the layout is the same, the lists
// only name more of them, so any module reader takes such a file).
enum class ModuleContent { used, everything };

// Saves through a temporary file renamed over the target: a failed save
// leaves an existing file as it was. What the song holds but the file
// cannot keep (tracks outside the order, instruments no saved track uses)
// is named in the result's notice.
[[nodiscard]] FileResult saveModule(const song::Song& song, const std::string& fileName);
// Reads into `song`, checking the whole file before touching it: a rejected
// file changes nothing. Tracks and instruments 1..31 are replaced; the
// clipboard slot stays. A Reality AdLib Tracker 1.x song is converted
// (result.imported).
[[nodiscard]] FileResult loadModule(song::Song& song, const std::string& fileName);
// The same load and save without the file system: from bytes already in
// memory, and the bytes a save would write.
[[nodiscard]] FileResult loadModuleBytes(song::Song& song, const std::vector<uint8_t>& bytes);
[[nodiscard]] FileResult encodeModule(const song::Song& song, std::vector<uint8_t>& bytes, ModuleContent content = ModuleContent::used);

// Whether the module reader takes `bytes` for a song of ours: one that loads,
// whole or with the warning that its file ends early.
bool isModule(const std::vector<uint8_t>& bytes);

// The name an imported song is saved under: `fileName` with ".pis" for its
// extension.
std::string moduleNameFor(const std::string& fileName);

// Tracks and instruments that hold something a module file leaves out
// (ascending numbers), and the line that names them ("" when none).
struct LeftOut {
    std::vector<int32_t> tracks;
    std::vector<int32_t> instruments;
};
LeftOut leftOutOfModule(const song::Song& song);
std::string leftOutText(const LeftOut& left);

}  // namespace files
