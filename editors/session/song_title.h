#pragma once
// The song's file and the window title that names it.
#include <string>

namespace session {

class SongTitle {
public:
    // The song's file, absolute; "" until a load, a save or a restore.
    const std::string& path() const { return songPath; }
    // Kept absolute, where a recovery copy must name the same file from
    // another working folder.
    void setPath(const std::string& path);
    void forget() { songPath.clear(); }

    // "*song.pis - tracker", "untitled - tracker".
    std::string text(const std::string& programName, bool unsaved) const;
    // Sets the window's title when it changed (or `always`).
    void show(const std::string& programName, bool unsaved, bool always);

private:
    std::string songPath;
    std::string shown;
};

}  // namespace session
