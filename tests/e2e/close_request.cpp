// The close request goes out through Xlib: xdotool of this vintage can only
// destroy a window, which is not what a user closing the window sends.
#include <X11/Xlib.h>

#include <cstdlib>

#include "tests/e2e/desktop.h"

namespace e2e {

bool sendCloseRequest(const Desktop& desktop, const std::string& window) {
    const std::string name = ":" + std::to_string(desktop.display);
    Display* x = XOpenDisplay(name.c_str());
    if (x == nullptr) return false;
    const Window target = std::strtoul(window.c_str(), nullptr, 0);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(x, target, False, NoEventMask, &event);
    XSync(x, False);
    XCloseDisplay(x);
    return sent != 0;
}

}  // namespace e2e
