#pragma once
// Recovery copies: module files of a song with unsaved changes, kept in the
// user's state folder so that a crash, a kill or a power cut loses little.
// Each running program writes its own copy, named for its program name and
// process id ("recovery-tracker-4242.pis"); a copy whose program no longer
// runs is abandoned and may be offered for restoring.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "files/byte_file.h"
#include "files/recovery_names.h"
#include "shell/song.h"

namespace recovery {

// $XDG_STATE_HOME/tracker, else $HOME/.local/state/tracker; "" when neither
// variable names a folder.
std::string defaultFolder();
// Where program `program` running as process `pid` keeps its copy.
std::string copyPath(const std::string& folder, const std::string& program, int64_t pid);

// A copy is a module file that keeps every track and instrument holding
// anything, followed by the song's file name ("" for a song never loaded or
// saved). Module readers stop at the module's end marker and never see the
// name; a copy without one (written before names were kept) reads as
// untitled.
[[nodiscard]] files::FileResult encodeCopy(const song::Song& song, const std::string& songPath, std::vector<uint8_t>& bytes);
// Loads the song of a copy as files::loadModule does; songPath gets the name.
[[nodiscard]] files::FileResult loadCopy(song::Song& song, const std::string& path, std::string& songPath);
// The song name kept at the end of a copy's bytes ("" when there is none).
std::string songPathOfCopy(const std::vector<uint8_t>& bytes);

// Writes the copy through files::saveAtomically, making missing folders
// first (readable by the owner only: a song is private work).
[[nodiscard]] files::FileResult writeCopy(const std::string& path, const std::vector<uint8_t>& bytes);
// Removes a copy; one that is not there is fine.
void removeCopy(const std::string& path);

// The copies in `folder` whose programs no longer run, and the newest of them.
std::vector<FoundCopy> abandonedCopies(const std::string& folder);
std::optional<FoundCopy> findAbandonedCopy(const std::string& folder);
// Whether process `pid` exists and runs program `program` (compared as the
// system keeps the name: at most 15 characters).
bool programRuns(int64_t pid, const std::string& program);
// Local time as "2026-12-17 08:30".
std::string timeText(std::time_t t);

}  // namespace recovery
