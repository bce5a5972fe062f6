/*
 * Puts itself in front of the current platform, so that waiting for a key also runs the registered
 * tasks and delivers quit requests as key presses. A wait looks for a quit key, serves the tasks,
 * then sleeps in the wrapped platform until the nearest due time at most. An empty result may come
 * before the caller's timeout.
 */
#include "editors/session/key_wait.h"

#include <algorithm>

#include "screen/keys.h"

namespace session {

void KeyWait::install() {
    if (wrapped.load() != nullptr) return;
    wrapped.store(&platform::current());
    platform::setCurrent(this);
}

void KeyWait::uninstall() {
    platform::Platform* inner = wrapped.exchange(nullptr);
    if (inner != nullptr && &platform::current() == this) platform::setCurrent(inner);
}

void KeyWait::requestQuit() {
    quitRequested.store(true);
    platform::wakeCurrent();
}

void KeyWait::reset() {
    quitRequested.store(false);
    closePending = false;
    bySignal = false;
}

std::optional<platform::KeyPress> KeyWait::quitKey() {
    if (quitRequested.exchange(false)) {
        closePending = true;
        bySignal = true;
        return platform::KeyPress{keys::esc, false};
    }
    if (closePending) {
        closePending = false;
        return platform::KeyPress{keys::windowClose, false};
    }
    return std::nullopt;
}

void KeyWait::serveTasks() {
    for (BetweenKeys* task : tasks) task->serve();
}

// A negative time means no limit and must stay out of std::min: -1 with a task due in 500 gives
// 500.
int32_t KeyWait::untilDue(int32_t timeoutMs) const {
    int32_t wait = timeoutMs;
    for (const BetweenKeys* task : tasks) {
        const int32_t due = task->msUntilDue();
        if (due >= 0) wait = wait < 0 ? due : std::min(wait, due);
    }
    return wait;
}

std::optional<platform::KeyPress> KeyWait::nextKey(int32_t timeoutMs) {
    if (auto key = quitKey()) return key;
    serveTasks();
    if (auto key = inner()->nextKey(untilDue(timeoutMs))) return key;
    if (auto key = quitKey()) return key;
    serveTasks();
    return std::nullopt;  // early for a task: the caller waits again
}

}  // namespace session
