/*
 * Keeps unsaved work on disk by comparing the history's current state id with copiedState, the id
 * the last copy was made from. begin() names the copy and looks for an abandoned one,
 * followSavedState() starts or stops the timer, serve() writes when the timer is due, and end()
 * writes or removes the copy. Writing goes through tryOwnCopy(), which leaves error reporting to
 * its callers.
 */
#include "editors/session/recovery_timer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "files/file_prompt.h"

namespace session {

void Recovery::writeError(const std::string& what, bool onScreen) const {
    if (onScreen) files::showStatus(what);
    else std::fprintf(stderr, "%s: %s\n", settings.programName.c_str(), what.c_str());
}

bool Recovery::tryOwnCopy(std::string& reason) {
    // The song with the edit buffer's rows in their tracks, taken under its
    // lock, so a playing song may go on.
    std::vector<uint8_t> bytes;
    files::FileResult result = recovery::encodeCopy(song::snapshot(doc), title.path(), bytes);
    if (result.ok) result = recovery::writeCopy(ownCopy, bytes);
    if (!result.ok) {
        reason = result.reason;
        return false;
    }
    // Set only after a successful write, so a failed copy still counts as outdated and is tried
    // again at the next due time.
    copiedState = history.stateId();
    return true;
}

bool Recovery::writeOwnCopy(bool onScreen) {
    if (ownCopy.empty()) return true;
    std::string reason;
    if (!tryOwnCopy(reason)) {
        writeError("Recovery copy not written: " + reason, onScreen);
        return false;
    }
    return true;
}

void Recovery::begin(int64_t processId) {
    ownCopy = settings.recoveryFolder.empty()
                  ? std::string()
                  : recovery::copyPath(settings.recoveryFolder, settings.programName, processId);
    keepOwnCopy = false;
    restoredCopy.clear();
    nextCopyDue.reset();
    copiedState = -1;
    offered = recovery::findAbandonedCopy(settings.recoveryFolder);
}

void Recovery::showOffer() const {
    if (offered)
        files::showStatus("Recovery copy of " + recovery::timeText(offered->written) + " found: F9 restores it");
}

void Recovery::serve() {
    if (!nextCopyDue) return;
    const Clock::time_point now = settings.now();
    if (now < *nextCopyDue) return;
    if (history.isDirty() && history.stateId() != copiedState) writeOwnCopy(true);
    *nextCopyDue += settings.recoveryInterval;
    // Stepping from the due time keeps the rhythm; a long gap restarts it from now, so missed
    // turns are not made up. With 30 s, due at 30 and served at 31 gives 60; served at 95 gives
    // 125.
    if (*nextCopyDue <= now) nextCopyDue = now + settings.recoveryInterval;
}

int32_t Recovery::msUntilDue() const {
    if (!nextCopyDue) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*nextCopyDue - settings.now()).count();
    return left <= 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(left, INT32_MAX));
}

std::optional<recovery::FoundCopy> Recovery::takeOffer() { return std::exchange(offered, std::nullopt); }

std::string Recovery::whyChangesWouldBeLost() {
    if (!history.isDirty()) return {};
    if (ownCopy.empty()) return "no HOME for a recovery copy";
    // Unsaved changes already in the copy are not lost. Otherwise the call itself tries to write
    // one, and only a failure gives a reason.
    if (history.stateId() == copiedState) return {};
    std::string reason;
    return tryOwnCopy(reason) ? std::string() : reason;
}

void Recovery::followSavedState() {
    // A timer already running is left alone, so steady editing cannot keep pushing the copy back.
    if (!history.isDirty()) nextCopyDue.reset();
    else if (!nextCopyDue && !ownCopy.empty()) nextCopyDue = settings.now() + settings.recoveryInterval;
    title.show(settings.programName, history.isDirty(), false);
}

bool Recovery::restore(const recovery::FoundCopy& copy, const history::Place& place) {
    player::stopPlayback(player);
    std::string restoredPath;
    const files::FileResult result = recovery::loadCopy(doc.song, copy.path, restoredPath);
    if (!result.ok) {
        files::showStatus("Recovery copy not read: " + result.reason);
        return false;
    }
    player::startFromTop(player);
    // Recorded before stateId() is read below, so that copiedState names the restored song and not
    // the one before it.
    history.recordStep(place);
    title.setPath(restoredPath);
    // Taken over under our own name, so that another program started now
    // does not offer it too, and our next copy replaces it.
    if (!ownCopy.empty() && std::rename(copy.path.c_str(), ownCopy.c_str()) == 0) {
        copiedState = history.stateId();
    } else {
        // Remembered so that songSaved() can remove the file under its old name.
        restoredCopy = copy.path;
    }
    keepOwnCopy = true;
    followSavedState();
    return true;
}

void Recovery::songSaved() {
    recovery::removeCopy(ownCopy);
    recovery::removeCopy(restoredCopy);
    restoredCopy.clear();
    // Older copies of the same song stay: each may hold work the musician
    // has not seen yet, and a later start offers it.
    keepOwnCopy = false;
    copiedState = -1;
    followSavedState();
}

void Recovery::end() {
    if (!ownCopy.empty()) {
        if (history.isDirty()) {
            // A copy that already holds this state is not written again; errors go to stderr here.
            if (history.stateId() != copiedState) writeOwnCopy(false);
        } else if (!keepOwnCopy) {
            // Everything is saved: an older copy holds nothing of value.
            recovery::removeCopy(ownCopy);
        }
    }
    nextCopyDue.reset();
    offered.reset();
}

}  // namespace session
