/*
 * Asks for a file name, stores the edit buffer in the song, then reads or writes the file and
 * tells the session when that worked. The prompt's name lives in the desk and is edited in place,
 * so it is still there for the next prompt. Both operations return the bottom line's text, empty
 * if the prompt is refused.
 */
#include "editors/songfile/song_file.h"

#include <utility>

#include "editors/desk/desk.h"
#include "editors/session/session.h"
#include "files/file_prompt.h"
#include "files/module_file.h"
#include "sound/player.h"

namespace songfile {

namespace {

Names& names() { return desk::current().songFiles; }

// Writes the buffer back with a playing song held, so it cannot change
// position halfway.
void storeEditBufferPaused() {
    player::PlayerPause pause(desk::player());
    song::storeEditBuffer(desk::doc());
}

std::string outcome(const files::FileResult& result, const char* failed) {
    if (!result.ok) return failed + result.reason;
    return result.notice;
}

}  // namespace

// The exchange empties the offered name, so it serves one run only.
void beginRun() { names().module = std::exchange(names().offered, {}); }

void offer(const std::string& fileName) { names().offered = fileName; }

void follow(const std::string& songPath) {
    if (!songPath.empty()) names().module = songPath;
}

std::string load() {
    std::string& name = names().module;
    if (!files::askFileName(name, "Load from file")) return {};
    storeEditBufferPaused();
    player::stopPlayback(desk::player());
    const files::FileResult result = files::loadModule(desk::doc().song, name);
    // After a failed load playback stays stopped.
    if (result.ok) player::startFromTop(desk::player());
    if (result.ok && result.imported) {
        // Changes the kept name too, so the next prompt offers the converted name.
        name = files::moduleNameFor(name);
        session::songImported(name);
    } else if (result.ok) {
        session::songLoaded(name);
    }
    return outcome(result, "Load failed: ");
}

std::string save() {
    const std::string& name = names().module;
    if (!files::askFileName(names().module, "Save to file")) return {};
    // Without this, rows still in the edit buffer would be missing from the file.
    storeEditBufferPaused();
    const files::FileResult result = files::saveModule(desk::doc().song, name);
    if (result.ok) session::songSaved(name);
    return outcome(result, "Save failed: ");
}

}  // namespace songfile
