#pragma once
// The desktop's file chooser (GTK 3, in this process). Its own library, so
// that only the program that shows it loads GTK.
#include <string>

namespace platform {

// Runs the dialog modally, in the working folder the first time and then in
// the folder of the last file chosen. For saving it asks before an existing
// file is replaced. The chosen path, or "" when cancelled or when there is
// no desktop to show it on.
std::string chooseFileWithGtk(bool forSave);

}  // namespace platform
