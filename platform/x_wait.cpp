#include "platform/x_wait.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <climits>

namespace platform {

void* xConnectionOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    return info.info.x11.display;
}

Awake sleepOnConnection(void* connection, int wakeFd, int64_t timeoutMs) {
    auto* display = static_cast<Display*>(connection);
    // Flushes, and reads what the socket holds without blocking.
    if (XEventsQueued(display, QueuedAfterFlush) > 0) return {false, true};
    std::array<pollfd, 2> fds{{{ConnectionNumber(display), POLLIN, 0}, {wakeFd, POLLIN, 0}}};
    const int timeout = timeoutMs < 0 ? -1 : static_cast<int>(std::min<int64_t>(timeoutMs, INT_MAX));
    const int ready = poll(fds.data(), fds.size(), timeout);
    if (ready == 0) return {};
    if (ready < 0) return {false, true};
    return {(fds[1].revents & POLLIN) != 0, fds[0].revents != 0};
}

}  // namespace platform
