#include "editors/history/session.h"
#include "editors/desk/desk.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "editors/export/song_export.h"
#include "editors/history/history.h"
#include "files/file_prompt.h"
#include "files/module_file.h"
#include "files/recovery.h"
#include "platform/platform.h"
#include "screen/input.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "sound/player.h"

namespace session {

namespace {

constexpr std::chrono::milliseconds defaultInterval{30000};
constexpr const char* untitled = "untitled";

std::atomic<bool> quitRequested{false};

// The state of one run; main thread only.
Settings settings;
std::string songPath;  // the song's file, absolute; "" until a load, a save or a restore
std::string ownCopy;
// A restored copy stays until the next clean save, even when the song goes
// back to its saved state meanwhile.
bool keepOwnCopy = false;
std::string restoredCopy;  // a restored copy that could not be taken over under our name
// The song and time of the copy restored in this run: once that song is
// saved, older copies of it hold nothing of value.
std::optional<recovery::FoundCopy> restoredFrom;
std::optional<recovery::FoundCopy> offered;
std::optional<Clock::time_point> nextCopyDue;
int64_t copiedState = -1;  // the song state the own copy holds
history::Place keyPlace;   // where the editors stood when the current key came
bool redrawKey = false;    // the key handed out was songChanged: its redraw changes nothing
bool closePending = false;  // Esc went out for a quit request; the close key follows
bool leavingBySignal = false;  // a quit request is being served: nothing may stop it
// The last key was a leaving key refused because the changes could not be
// kept; the same or the other leaving key next leaves all the same.
bool quitWarned = false;
std::string shownTitle;

void writeError(const std::string& what, bool onScreen) {
    if (onScreen) files::showStatus(what);
    else std::fprintf(stderr, "%s: %s\n", settings.programName.c_str(), what.c_str());
}

bool tryOwnCopy(std::string& reason) {
    // The song with the edit buffer's rows in their tracks, taken under its
    // lock, so a playing song may go on.
    std::vector<uint8_t> bytes;
    files::FileResult result = recovery::encodeCopy(song::snapshot(desk::doc()), songPath, bytes);
    if (result.ok) result = recovery::writeCopy(ownCopy, bytes);
    if (!result.ok) {
        reason = result.reason;
        return false;
    }
    copiedState = history::stateId();
    return true;
}

bool writeOwnCopy(bool onScreen) {
    if (ownCopy.empty()) return true;
    std::string reason;
    if (!tryOwnCopy(reason)) {
        writeError("Recovery copy not written: " + reason, onScreen);
        return false;
    }
    return true;
}

void serviceRecovery() {
    if (!nextCopyDue) return;
    const Clock::time_point now = settings.now();
    if (now < *nextCopyDue) return;
    if (history::isDirty() && history::stateId() != copiedState) writeOwnCopy(true);
    *nextCopyDue += settings.recoveryInterval;
    if (*nextCopyDue <= now) nextCopyDue = now + settings.recoveryInterval;
}

std::optional<platform::KeyPress> quitKey() {
    if (quitRequested.exchange(false)) {
        closePending = true;
        leavingBySignal = true;
        return platform::KeyPress{keys::esc, false};
    }
    if (closePending) {
        closePending = false;
        return platform::KeyPress{keys::windowClose, false};
    }
    return std::nullopt;
}

// The platform the editors wait on while a run is on: the real one, with
// the recovery timer and quit requests served between its keys.
class KeyWait final : public platform::Platform {
public:
    bool openWindow() override { return inner()->openWindow(); }
    std::string lastError() const override { return inner()->lastError(); }
    void drawCell(int32_t x, int32_t y, uint8_t character, uint8_t fg, uint8_t bg) override {
        inner()->drawCell(x, y, character, fg, bg);
    }
    void drawPixels(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* indices) override {
        inner()->drawPixels(x, y, w, h, indices);
    }
    void setPaletteEntry(int32_t index, uint8_t red, uint8_t green, uint8_t blue) override {
        inner()->setPaletteEntry(index, red, green, blue);
    }
    void clearWindow() override { inner()->clearWindow(); }
    void printLine(std::string_view text, uint8_t fg) override { inner()->printLine(text, fg); }
    std::string chooseFileByDialog(platform::FileChoice choice) override {
        return inner()->chooseFileByDialog(choice);
    }
    void setTitle(std::string_view title) override { inner()->setTitle(title); }
    // Any thread.
    void wake() override { inner()->wake(); }

    std::optional<platform::KeyPress> nextKey(int32_t timeoutMs) override {
        if (auto key = quitKey()) return key;
        serviceRecovery();
        if (auto key = inner()->nextKey(untilCopyDue(timeoutMs))) return key;
        if (auto key = quitKey()) return key;
        serviceRecovery();
        return std::nullopt;  // early at a copy: the caller waits again
    }

    std::atomic<platform::Platform*> wrapped{nullptr};

private:
    platform::Platform* inner() const { return wrapped.load(); }

    static int32_t untilCopyDue(int32_t timeoutMs) {
        if (!nextCopyDue) return timeoutMs;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*nextCopyDue - settings.now()).count();
        const int32_t wait = left <= 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(left, INT32_MAX));
        return timeoutMs < 0 ? wait : std::min(timeoutMs, wait);
    }
};

KeyWait keyWait;
bool waitInstalled = false;

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of(files::folderSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Kept with the recovery copy, where it must name the same file from
// another working folder.
std::string absolutePath(const std::string& path) {
    std::error_code error;
    // Our names are UTF-8 on every system; a plain narrow string would be
    // read in the system's code page on Windows and come back encoded twice.
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::u8path(path), error);
    return error ? path : absolute.lexically_normal().u8string();
}

// After the song of a restored copy was saved: the copies of that song
// which are no newer than the restored one are out of date.
void removeOlderCopiesOfRestoredSong() {
    if (!restoredFrom || restoredFrom->songPath.empty()) return;
    for (const recovery::FoundCopy& copy : recovery::abandonedCopies(settings.recoveryFolder))
        if (copy.songPath == restoredFrom->songPath && copy.written <= restoredFrom->written)
            recovery::removeCopy(copy.path);
}

// Why changes that are not saved would be lost on leaving now ("" when
// they are kept: saved, in the recovery copy, or just written there).
std::string whyChangesWouldBeLost() {
    if (!history::isDirty()) return {};
    if (ownCopy.empty()) return "no HOME for a recovery copy";
    if (history::stateId() == copiedState) return {};
    std::string reason;
    return tryOwnCopy(reason) ? std::string() : reason;
}

void showTitle(bool always) {
    const std::string title = titleText();
    if (!always && title == shownTitle) return;
    shownTitle = title;
    platform::current().setTitle(title);
}

// The timer runs while changes are unsaved, from the first of them.
void followSavedState() {
    if (!history::isDirty()) nextCopyDue.reset();
    else if (!nextCopyDue && !ownCopy.empty()) nextCopyDue = settings.now() + settings.recoveryInterval;
    showTitle(false);
}

bool restore(const recovery::FoundCopy& copy) {
    player::stopPlayback(desk::live());
    std::string restoredPath;
    const files::FileResult result = recovery::loadCopy(desk::doc().song, copy.path, restoredPath);
    if (!result.ok) {
        files::showStatus("Recovery copy not read: " + result.reason);
        return false;
    }
    player::startFromTop(desk::live());
    history::recordStep(keyPlace);
    songPath = restoredPath;
    restoredFrom = copy;
    restoredFrom->songPath = restoredPath;
    // Taken over under our own name, so that another program started now
    // does not offer it too, and our next copy replaces it.
    if (!ownCopy.empty() && std::rename(copy.path.c_str(), ownCopy.c_str()) == 0) {
        copiedState = history::stateId();
    } else {
        restoredCopy = copy.path;
    }
    keepOwnCopy = true;
    followSavedState();
    return true;
}

}  // namespace

std::chrono::milliseconds recoveryIntervalFromEnvironment() {
    const char* text = std::getenv("TRACKER_RECOVERY_SECONDS");
    if (text == nullptr) return defaultInterval;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400)
        return defaultInterval;
    return std::chrono::milliseconds(std::max<int64_t>(1, std::llround(seconds * 1000)));
}

void begin(const Settings& s) {
    settings = s;
    songPath.clear();
    restoredFrom.reset();
    leavingBySignal = false;
    quitWarned = false;
    ownCopy = settings.recoveryFolder.empty()
                  ? std::string()
                  : recovery::copyPath(settings.recoveryFolder, settings.programName, getpid());
    keepOwnCopy = false;
    restoredCopy.clear();
    nextCopyDue.reset();
    copiedState = -1;
    redrawKey = false;
    closePending = false;
    history::clear();
    keyPlace = history::currentPlace();

    if (!waitInstalled) {
        keyWait.wrapped = &platform::current();
        platform::setCurrent(&keyWait);
        waitInstalled = true;
    }
    showTitle(true);

    offered = recovery::findAbandonedCopy(settings.recoveryFolder);
    if (offered)
        files::showStatus("Recovery copy of " + recovery::timeText(offered->written) + " found: F9 restores it");
}

tables::KeyCode waitKey() {
    for (;;) {
        history::recordStep(keyPlace, redrawKey);
        redrawKey = false;
        followSavedState();

        tables::KeyCode key = 0;
        for (;;) {
            // A running export's progress and end show between keys: its
            // thread wakes the wait when the line changes.
            songexport::showProgress();
            if (const auto next = screen::waitKeyFor(-1)) {
                key = *next;
                break;
            }
        }
        keyPlace = history::currentPlace();
        if (key != keys::esc && key != keys::windowClose) quitWarned = false;
        bool changed = false;
        if (offered) {
            // Offered for the first key only; any other key leaves it for a later start.
            const recovery::FoundCopy copy = *offered;
            offered.reset();
            if (key == restoreKey) {
                if (!restore(copy)) continue;
                changed = true;
            }
        }
        if (!changed) {
            if (key == undoKey && !screen::isShiftHeld()) changed = history::undo();
            else if (key == undoKey || key == redoKey) changed = history::redo();
            else return key;
            if (!changed) continue;  // nothing to undo or redo
        }
        redrawKey = true;
        return songChanged;
    }
}

void songSaved(const std::string& path) {
    history::recordStep(keyPlace);
    history::markSaved();
    songPath = absolutePath(path);
    recovery::removeCopy(ownCopy);
    recovery::removeCopy(restoredCopy);
    restoredCopy.clear();
    removeOlderCopiesOfRestoredSong();
    restoredFrom.reset();
    keepOwnCopy = false;
    copiedState = -1;
    followSavedState();
}

void songLoaded(const std::string& path) {
    history::recordStep(keyPlace);
    history::markSaved();
    songPath = absolutePath(path);
    followSavedState();
}

void songImported(const std::string& path) {
    history::recordStep(keyPlace);
    songPath = absolutePath(path);
    followSavedState();
}

void end() {
    history::recordStep(keyPlace, redrawKey);
    redrawKey = false;
    if (!ownCopy.empty()) {
        if (history::isDirty()) {
            if (history::stateId() != copiedState) writeOwnCopy(false);
        } else if (!keepOwnCopy) {
            // Everything is saved: an older copy holds nothing of value.
            recovery::removeCopy(ownCopy);
        }
    }
    nextCopyDue.reset();
    offered.reset();
    if (waitInstalled) {
        platform::setCurrent(keyWait.wrapped.load());
        waitInstalled = false;
    }
    quitRequested = false;
    closePending = false;
    leavingBySignal = false;
    quitWarned = false;
}

bool mayLeave(tables::KeyCode key) {
    // What the keys before this one changed is recorded: the wait did it.
    if (leavingBySignal || !settings.guardUnsavedQuit || quitWarned) return true;
    const std::string reason = whyChangesWouldBeLost();
    if (reason.empty()) return true;
    quitWarned = true;
    files::showStatus(std::string(key == keys::windowClose ? "Close" : "Esc") + " again quits, losing changes: " + reason);
    return false;
}

void requestQuit() {
    quitRequested = true;
    platform::wakeCurrent();
}

std::string titleText() {
    return (history::isDirty() ? "*" : "") + (songPath.empty() ? std::string(untitled) : baseName(songPath)) + " - " +
           settings.programName;
}

std::string songFile() { return songPath; }

std::string ownCopyPath() { return ownCopy; }

}  // namespace session
