#pragma once
// What an export may write over. An export (a sound file, a register log or
// a log's instruments) replaces its target; a target that holds work of the
// musician's is refused, judged by what the file is, not by its name.
//
//   const std::string refusal = files::exportTargetRefusal(name);
//   if (!refusal.empty()) say("cannot write " + name + ": " + refusal);
#include <string>

namespace files {

// Why an export must not be written over `path`, "" when it may be. The file
// there is read as the program's readers read it, after following links (a
// link to a song is the song): a song of ours, a RAD song, an instrument
// (ours or SBI), an instrument bank or a register log is refused, e.g.
// "it is a song; an export never replaces one". Nothing there, an empty
// file or one no reader takes (an earlier export's WAV or FLAC) may be
// replaced; so may what is not a regular file: writing there fails with its
// own reason.
std::string exportTargetRefusal(const std::string& path);

}  // namespace files
