#pragma once
// F4 and F5 of the pattern editor: the song's file asked for, then read or
// written; the load or save is told to the session (undo, title, recovery).
#include <string>

namespace songfile {

// Each run of the pattern editor starts with the offered name, or none.
void beginRun();
// The name F4 and F5 offer in the next run of the pattern editor (a song
// loaded at start-up).
void offer(const std::string& fileName);
// After an undo or a redo: F4 and F5 offer the song's file as it is now
// ("" leaves the name as it is).
void follow(const std::string& songPath);
// Ask for a name and load or save the song. What the bottom line should say
// afterwards ("" for nothing): the caller redraws the screen first.
std::string load();
std::string save();

}  // namespace songfile
