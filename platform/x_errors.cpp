#include "platform/x_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace platform {

namespace {

XErrorHandler previousHandler = nullptr;

int filterError(Display* display, XErrorEvent* error) {
    // A message to a window that is gone is lost, nothing more.
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return previousHandler(display, error);
}

}  // namespace

void ignoreMessagesToGoneWindows() {
    static const bool installed = [] {
        XInitThreads();  // SDL's X connections are used from more than one thread
        previousHandler = XSetErrorHandler(filterError);  // never null: Xlib's default at worst
        return true;
    }();
    static_cast<void>(installed);
}

}  // namespace platform
