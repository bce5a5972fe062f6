#pragma once
// The desktop's file chooser (GTK 3, in this process).
#include <string>

namespace platform {

// Runs the dialog modally; the chosen path, or "" when cancelled or when
// there is no desktop to show it on.
std::string chooseFileWithGtk();

}  // namespace platform
