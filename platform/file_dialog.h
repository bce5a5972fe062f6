#pragma once
// What a platform is given to ask for a file name: the desktop's chooser.
#include <functional>
#include <string>

namespace platform {

// What a name is asked for: a file to read, a song or instrument to write
// (asks before replacing a file), or a sound file or register log to export
// (the same question; the formats' filters); an instrument or a bank to
// read (the instrument editor's F4: the banks' filter too).
enum class FileChoice { load, save, exportSound, loadInstrument };

// Whether the name is for writing: the dialog asks before a file is replaced.
inline bool forWriting(FileChoice choice) { return choice == FileChoice::save || choice == FileChoice::exportSound; }

// Runs the desktop's file chooser; the chosen path, or "" when cancelled.
using FileDialog = std::function<std::string(FileChoice choice)>;

}  // namespace platform
