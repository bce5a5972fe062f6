#pragma once
// What a platform is given to ask for a file name: the desktop's chooser.
#include <functional>
#include <string>

namespace platform {

// Runs the desktop's file chooser; the chosen path, or "" when cancelled.
using FileDialog = std::function<std::string(bool forSave)>;

}  // namespace platform
