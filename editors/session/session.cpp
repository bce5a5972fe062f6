/*
 * Runs one session around the editors, with its state kept in the current desk. begin() resets
 * that state and installs the key wait, waitKey() turns what the previous key changed into an undo
 * step before it waits, and end() records the last step, settles the recovery copy and gives the
 * platform back. Undo, redo and restore are handled inside waitKey() and reach the editor as
 * songChanged. pathAtState ties history state ids to file names, so that the name follows the song
 * through undo and redo.
 */
#include "editors/session/session.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "editors/desk/desk.h"
#include "files/file_prompt.h"
#include "screen/input.h"
#include "screen/keys.h"

namespace session {

namespace {

constexpr std::chrono::milliseconds defaultInterval{30000};

State& state() { return desk::current().session; }
history::History& history() { return desk::current().history; }

// Undo, redo, and F9 as the first key while a copy is offered; true when
// the song changed under the editor.
bool songKey(const keys::Key& key, bool& handled) {
    handled = true;
    if (const std::optional<recovery::FoundCopy> copy = state().recovery.takeOffer()) {
        // Offered for the first key only; any other key leaves it for a later start.
        if (key.code == restoreKey) {
            State& s = state();
            const std::string before = s.title.path();
            // Read before restore() records its step, so the old name is filed under the state
            // that an undo returns to.
            const int64_t from = history().stateId();
            if (!s.recovery.restore(*copy, s.keyPlace)) return false;
            s.pathAtState[from] = before;
            s.pathAtState[history().stateId()] = s.title.path();
            return true;
        }
    }
    if (key.code == undoKey && !key.shift) return history().undo();
    if (key.code == undoKey || key.code == redoKey) return history().redo();
    handled = false;
    return false;
}

// The song's file is part of what a load or an import changed.
void followPathOfState() {
    const auto& paths = state().pathAtState;
    const auto at = paths.find(history().stateId());
    // A state without an entry leaves the title's path as it is.
    if (at != paths.end()) state().title.setPath(at->second);
}

// A load, an import or a restore: one undo step that also changes the
// song's file; undoing it brings the old name back.
void recordFileStep(const std::string& path) {
    State& s = state();
    // The old name must be filed before recordStep() and the new one after it, since each goes
    // under the state id current at that moment.
    s.pathAtState[history().stateId()] = s.title.path();
    history().recordStep(s.keyPlace);
    s.title.setPath(path);
    s.pathAtState[history().stateId()] = s.title.path();
}

keys::Key nextKey() {
    for (;;) {
        for (const auto& task : state().beforeEachKey) task();
        // The wait can come back empty when a task was due; the loop then runs the tasks again and
        // goes on waiting.
        if (const auto key = screen::waitKeyFor(-1)) return *key;
    }
}

}  // namespace

std::chrono::milliseconds recoveryIntervalFromEnvironment() {
    const char* text = std::getenv("TRACKER_RECOVERY_SECONDS");
    if (text == nullptr) return defaultInterval;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // The whole text must be a number: "30s" and an empty text give the default, as do zero,
    // negatives and more than a day.
    if (end == text || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400)
        return defaultInterval;
    // 2.5 gives 2500 ms. 0.0001 would round to 0 and make a copy due at every moment, so 1 ms is
    // the least.
    return std::chrono::milliseconds(std::max<int64_t>(1, std::llround(seconds * 1000)));
}

void begin(const Settings& settings) {
    State& s = state();
    s.settings = settings;
    s.title.forget();
    s.pathAtState.clear();
    s.quitWarned = false;
    s.redrawKey = false;
    s.keyWait.reset();
    history().clear();
    s.keyPlace = history().currentPlace();
    s.keyWait.install();
    s.title.show(s.settings.programName, history().isDirty(), true);
    s.recovery.begin(getpid());
}

int64_t keysHandedOut() { return state().keysHandedOut; }

void offerRecoveryCopy() { state().recovery.showOffer(); }

void runBeforeEachKey(std::function<void()> task) { state().beforeEachKey.push_back(std::move(task)); }

keys::Key waitKey() {
    for (;;) {
        State& s = state();
        history().recordStep(s.keyPlace, s.redrawKey);
        s.redrawKey = false;
        s.recovery.followSavedState();

        const keys::Key key = nextKey();
        // Taken before the editor acts on the key, so the step recorded on the next call carries
        // the place where the change began.
        s.keyPlace = history().currentPlace();
        if (key.code != keys::esc && key.code != keys::windowClose) s.quitWarned = false;
        ++s.keysHandedOut;
        bool handled = false;
        const bool changed = songKey(key, handled);
        if (!handled) return key;
        if (!changed) continue;  // nothing to undo or redo, or no copy read
        followPathOfState();
        s.redrawKey = true;
        return keys::Key{songChanged};
    }
}

void songSaved(const std::string& path) {
    // Recorded first, so that the saved mark falls on the state that includes the latest changes.
    history().recordStep(state().keyPlace);
    history().markSaved();
    state().title.setPath(path);
    state().pathAtState[history().stateId()] = state().title.path();
    state().recovery.songSaved();
}

void songLoaded(const std::string& path) {
    recordFileStep(path);
    history().markSaved();
    state().recovery.followSavedState();
}

void songImported(const std::string& path) {
    recordFileStep(path);
    state().recovery.followSavedState();
}

void end() {
    State& s = state();
    // Comes before recovery.end(), which decides by the history's dirty flag and state id whether
    // a copy is needed.
    history().recordStep(s.keyPlace, s.redrawKey);
    s.redrawKey = false;
    s.recovery.end();
    s.keyWait.uninstall();
    s.keyWait.reset();
    s.quitWarned = false;
}

bool mayLeave(tables::KeyCode key) {
    State& s = state();
    // What the keys before this one changed is recorded: the wait did it.
    if (s.keyWait.leavingBySignal() || !s.settings.guardUnsavedQuit || s.quitWarned) return true;
    // This may write the recovery copy; the warning appears only if that fails or no copy can be
    // made.
    const std::string reason = s.recovery.whyChangesWouldBeLost();
    if (reason.empty()) return true;
    s.quitWarned = true;
    files::showStatus(std::string(key == keys::windowClose ? "Close" : "Esc") + " again quits, losing changes: " + reason);
    return false;
}

void requestQuit() { state().keyWait.requestQuit(); }

std::string titleText() { return state().title.text(state().settings.programName, history().isDirty()); }

std::string songFile() { return state().title.path(); }

std::string ownCopyPath() { return state().recovery.ownCopyPath(); }

}  // namespace session
