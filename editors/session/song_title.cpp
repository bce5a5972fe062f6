#include "editors/session/song_title.h"

#include <filesystem>
#include <system_error>

#include "files/byte_file.h"
#include "platform/platform.h"

namespace session {

namespace {

constexpr const char* untitled = "untitled";

std::string absolutePath(const std::string& path) {
    std::error_code error;
    // Our names are UTF-8 on every system; a plain narrow string would be
    // read in the system's code page on Windows and come back encoded twice.
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::u8path(path), error);
    return error ? path : absolute.lexically_normal().u8string();
}

}  // namespace

void SongTitle::setPath(const std::string& path) { songPath = path.empty() ? path : absolutePath(path); }

std::string SongTitle::text(const std::string& programName, bool unsaved) const {
    return (unsaved ? "*" : "") + (songPath.empty() ? std::string(untitled) : files::baseName(songPath)) + " - " + programName;
}

void SongTitle::show(const std::string& programName, bool unsaved, bool always) {
    const std::string title = text(programName, unsaved);
    if (!always && title == shown) return;
    shown = title;
    platform::current().setTitle(title);
}

}  // namespace session
