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
        if (key.code == restoreKey) return state().recovery.restore(*copy, state().keyPlace);
    }
    if (key.code == undoKey && !key.shift) return history().undo();
    if (key.code == undoKey || key.code == redoKey) return history().redo();
    handled = false;
    return false;
}

keys::Key nextKey() {
    for (;;) {
        for (const auto& task : state().beforeEachKey) task();
        if (const auto key = screen::waitKeyFor(-1)) return *key;
    }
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

void begin(const Settings& settings) {
    State& s = state();
    s.settings = settings;
    s.title.forget();
    s.quitWarned = false;
    s.redrawKey = false;
    s.keyWait.reset();
    history().clear();
    s.keyPlace = history().currentPlace();
    s.keyWait.install();
    s.title.show(s.settings.programName, history().isDirty(), true);
    s.recovery.begin(getpid());
}

void runBeforeEachKey(std::function<void()> task) { state().beforeEachKey.push_back(std::move(task)); }

keys::Key waitKey() {
    for (;;) {
        State& s = state();
        history().recordStep(s.keyPlace, s.redrawKey);
        s.redrawKey = false;
        s.recovery.followSavedState();

        const keys::Key key = nextKey();
        s.keyPlace = history().currentPlace();
        if (key.code != keys::esc && key.code != keys::windowClose) s.quitWarned = false;
        bool handled = false;
        const bool changed = songKey(key, handled);
        if (!handled) return key;
        if (!changed) continue;  // nothing to undo or redo, or no copy read
        s.redrawKey = true;
        return keys::Key{songChanged};
    }
}

void songSaved(const std::string& path) {
    history().recordStep(state().keyPlace);
    history().markSaved();
    state().title.setPath(path);
    state().recovery.songSaved();
}

void songLoaded(const std::string& path) {
    history().recordStep(state().keyPlace);
    history().markSaved();
    state().title.setPath(path);
    state().recovery.followSavedState();
}

void songImported(const std::string& path) {
    history().recordStep(state().keyPlace);
    state().title.setPath(path);
    state().recovery.followSavedState();
}

void end() {
    State& s = state();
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
