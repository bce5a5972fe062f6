#pragma once
// A private X desktop for one test: Xvfb on a free display with openbox as
// window manager (the file dialog needs one to get the keyboard focus), and
// the X helper programs the tests drive it with.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/process.h"
#include "tests/e2e/xwd_image.h"

namespace e2e {

struct Desktop {
    int display = -1;
    pid_t xServer = -1;
    pid_t windowManager = -1;
    Env env;             // every child's environment: the display, a private home, quiet settings
    std::string logDir;  // Xvfb, openbox and program output
};

// Starts Xvfb (1920x1080, 24 bits) and openbox with a home under `rootDir`.
// False, with the reason in `error`, when either does not come up.
bool startDesktop(Desktop& desktop, const std::string& rootDir, std::string& error);
void stopDesktop(Desktop& desktop);

// Runs an X helper (xdotool, xwd, ...) on the desktop.
CommandResult runX(const Desktop& desktop, const std::vector<std::string>& argv, Millis deadline = Millis(10000));

// Window ids (decimal, as xdotool prints them).
std::vector<std::string> visibleWindowsOf(const Desktop& desktop, pid_t pid);
std::vector<std::string> visibleWindowsNamed(const Desktop& desktop, const std::string& name);
std::optional<std::pair<int, int>> windowSize(const Desktop& desktop, const std::string& window);
std::string activeWindow(const Desktop& desktop);
// The window's content as `xwd` dumps it; empty with `error` set on failure.
RgbImage captureWindow(const Desktop& desktop, const std::string& window, std::string& error);
// WM_DELETE_WINDOW, as a window manager sends it when the user closes a window.
bool sendCloseRequest(const Desktop& desktop, const std::string& window);

}  // namespace e2e
