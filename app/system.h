#pragma once
// What the programs do differently on each system: the command line's
// encoding, where --help and --version print, the window, MIDI input, and
// how the system asks a running program to end. One source per system
// (system_posix.cpp, system_win32.cpp), built into the programs only.
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace appsystem {

// The arguments after the program's path, as UTF-8. On Windows a program
// started without arguments in its own folder moves to the user's
// Documents first, where a standard user can save.
std::vector<std::string> arguments(int argc, char** argv);
// Whether MIDI input can be opened at all; without it --midi opens nothing.
extern const bool hasMidi;

// The program's window; `fileNameMode` 0 asks for names with the system's
// file dialog.
std::unique_ptr<platform::Platform> makeWindow(int fileNameMode);
// The name the running program goes by in its title and its recovery
// copies: the name it was started under.
std::string runningName(const char* buildName);

// Notes from MIDI sources whose name contains `filter` ("" takes all).
void openMidi(const char* clientName, const std::string& filter);
// Before the window goes: no source thread may wake it then.
void closeMidi();

// From now on until stopWatchingEndRequests, an end asked by the system
// (a signal; a console's Ctrl+C or closing; logging off) leaves as the
// close button does, and unsaved changes go to the recovery copy.
void watchEndRequests(platform::Platform& window);
// The run is over and its recovery copy written.
void stopWatchingEndRequests();

}  // namespace appsystem
