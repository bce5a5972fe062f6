#pragma once
// What a platform is given to ask for a file name: the desktop's chooser.
#include <functional>
#include <string>

namespace platform {

// What a name is asked for: a file to read, a song or instrument to write
// (asks before replacing a file), or a sound file or register log to export
// (the same question; the formats' filters).
enum class FileChoice { load, save, exportSound };

// Runs the desktop's file chooser; the chosen path, or "" when cancelled.
using FileDialog = std::function<std::string(FileChoice choice)>;

}  // namespace platform
