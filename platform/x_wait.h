#pragma once
// The key wait on X sleeps in poll() on the X connection and on a wake file
// descriptor of its own. SDL's own wait can only be woken by a message that
// goes to the X server and back: two socket writes, a read and the server's
// time for every row a playing song scrolls; a wake here is one eventfd write.
#include <cstdint>

struct SDL_Window;

namespace platform {

// The X connection behind an SDL window, or null when the window is not on
// X (another video driver); then the wait stays SDL's.
void* xConnectionOf(SDL_Window* window);

// What ended a sleep: both false after the timeout.
struct Awake {
    bool byWakeFd = false;
    bool byConnection = false;  // events to take, or a signal: look at SDL's queue
};

// Sends what Xlib holds back and sleeps until the X server sends something,
// `wakeFd` becomes readable or timeoutMs passes (negative: no limit). Does
// not sleep when Xlib already read events that nobody took yet (a reply
// wait reads them along).
Awake sleepOnConnection(void* connection, int wakeFd, int64_t timeoutMs);

}  // namespace platform
