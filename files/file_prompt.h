#pragma once
// Asking for a file name: the desktop's file dialog (tracker) or a name
// typed on the bottom line (tracker_prompt).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_dialog.h"

namespace files {

// 0: file dialog, 1: typed on the bottom line. Set once at start-up.
extern int32_t fileNameMode;

// True with the name in fileName, false for no name. The typed path leaves
// fileName as it was then, the dialog path empties it. A typed name is
// given in UTF-8, as the file system takes it, though the keys and the
// screen use code page 437.
bool askFileName(std::string& fileName, std::string_view caption);
// The same for a name of the kind `choice` says: the dialog's question
// before replacing a file and its filters follow it.
bool askFileName(std::string& fileName, std::string_view caption, platform::FileChoice choice);

// A message in UTF-8 on the status line (row 49), until the next redraw or
// message. One that does not fit begins on the free rows above (45 and 46,
// then right of the octave and instrument on 47 and 48), broken at spaces,
// and ends on the status line; the next message blanks those rows.
void showStatus(std::string_view message);
// What the cells a message may take show now, row by row (to tell whether
// another message took them since).
std::string statusCells();

// UTF-8 as the screen shows it: code page 437, '?' for a letter the font
// lacks and for bytes that are not UTF-8.
std::string cp437FromUtf8(std::string_view text);

}  // namespace files
