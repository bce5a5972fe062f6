#pragma once
// The desktop's file chooser (GTK 3, in this process). Its own library, so
// that only the program that shows it loads GTK.
#include <string>

#include "platform/file_dialog.h"

namespace platform {

// Runs the dialog modally, in the working folder the first time and then in
// the folder of the last file chosen. For saving and exporting it asks before
// an existing file is replaced; exporting offers the sound formats' filters. The chosen path, or "" when cancelled or when there is
// no desktop to show it on.
std::string chooseFileWithGtk(FileChoice choice);

}  // namespace platform
