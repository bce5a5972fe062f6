#include "tests/e2e/desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
constexpr Millis startDeadline(20000);
constexpr Millis pollInterval(50);

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// Xvfb writes the display it took to this pipe once it accepts clients.
int readDisplayNumber(int fd, Millis deadline) {
    const auto end = Clock::now() + deadline;
    std::string text;
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<Millis>(end - Clock::now()).count();
        if (left <= 0) return -1;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[32];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return -1;
        text.append(buffer, static_cast<size_t>(n));
    }
    return std::stoi(text);
}

template <typename Ready>
bool pollUntil(Ready ready, Millis deadline) {
    const auto end = Clock::now() + deadline;
    for (;;) {
        if (ready()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(pollInterval);
    }
}

}  // namespace

bool startDesktop(Desktop& desktop, const std::string& rootDir, std::string& error) {
    const std::string home = rootDir + "/home";
    const std::string runtime = rootDir + "/runtime";
    desktop.logDir = rootDir + "/logs";
    mkdir(home.c_str(), 0700);
    mkdir(runtime.c_str(), 0700);
    mkdir(desktop.logDir.c_str(), 0700);
    // GTK settings of the private home: no blinking text cursor and no
    // animations, so that a settled dialog picture stays the same.
    mkdir((home + "/.config").c_str(), 0700);
    mkdir((home + "/.config/gtk-3.0").c_str(), 0700);
    std::ofstream(home + "/.config/gtk-3.0/settings.ini")
        << "[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n";

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return false;
    }
    SpawnOptions serverOptions;
    serverOptions.env = environmentWith({});
    serverOptions.logPath = desktop.logDir + "/xvfb.log";
    serverOptions.keepFd = pipeFds[1];
    desktop.xServer = spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1920x1080x24",
                             "-nolisten", "tcp", "-noreset"},
                            serverOptions);
    close(pipeFds[1]);
    desktop.display = desktop.xServer > 0 ? readDisplayNumber(pipeFds[0], startDeadline) : -1;
    close(pipeFds[0]);
    if (desktop.display < 0) {
        error = "Xvfb did not report a display (see " + serverOptions.logPath + ")";
        return false;
    }

    desktop.env = environmentWith({
        "DISPLAY=:" + std::to_string(desktop.display),
        "HOME=" + home,
        "XDG_RUNTIME_DIR=" + runtime,
        "XDG_CONFIG_HOME=" + home + "/.config",
        "XDG_CACHE_HOME=" + home + "/.cache",
        "XDG_DATA_HOME=" + home + "/.local/share",
        "WAYLAND_DISPLAY=",
        "GDK_BACKEND=x11",
        "SDL_VIDEODRIVER=x11",
        "SDL_AUDIODRIVER=dummy",
        "NO_AT_BRIDGE=1",
        "GSETTINGS_BACKEND=memory",
        "DBUS_SESSION_BUS_ADDRESS=disabled:",
    });
    const std::string display = ":" + std::to_string(desktop.display);
    if (!pollUntil([&] { return runX(desktop, {"xdpyinfo", "-display", display}).status == 0; },
                   startDeadline)) {
        error = "xdpyinfo never reached display " + display;
        return false;
    }
    runX(desktop, {"xset", "r", "off"});

    SpawnOptions wmOptions;
    wmOptions.env = desktop.env;
    wmOptions.workDir = home;
    wmOptions.logPath = desktop.logDir + "/openbox.log";
    desktop.windowManager = spawn({"openbox"}, wmOptions);
    // openbox announces itself on the root window before it is ready to map
    // windows; a program started then can wait for ever for its window. Its
    // client list appears only once it manages windows.
    const bool managed = pollUntil(
        [&] {
            const auto r = runX(desktop, {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST"});
            return r.status == 0 && r.out.find("window id") != std::string::npos &&
                   r.out.find("_NET_CLIENT_LIST(WINDOW)") != std::string::npos;
        },
        startDeadline);
    if (!managed) {
        error = "openbox did not start (see " + wmOptions.logPath + "); X server running: " +
                (isRunning(desktop.xServer) ? "yes" : "no");
        return false;
    }
    return true;
}

void stopDesktop(Desktop& desktop) {
    stop(desktop.windowManager);
    stop(desktop.xServer);
    desktop.windowManager = desktop.xServer = -1;
}

CommandResult runX(const Desktop& desktop, const std::vector<std::string>& argv, Millis deadline) {
    return runCommand(argv, desktop.env, deadline);
}

std::vector<std::string> visibleWindowsOf(const Desktop& desktop, pid_t pid) {
    return lines(runX(desktop, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}).out);
}

std::vector<std::string> visibleWindowsNamed(const Desktop& desktop, const std::string& name) {
    return lines(runX(desktop, {"xdotool", "search", "--onlyvisible", "--name", name}).out);
}

std::optional<std::pair<int, int>> windowSize(const Desktop& desktop, const std::string& window) {
    const auto r = runX(desktop, {"xdotool", "getwindowgeometry", "--shell", window});
    if (r.status != 0) return std::nullopt;
    int width = -1;
    int height = -1;
    for (const auto& line : lines(r.out)) {
        if (line.rfind("WIDTH=", 0) == 0) width = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0) height = std::stoi(line.substr(7));
    }
    if (width < 0 || height < 0) return std::nullopt;
    return std::make_pair(width, height);
}

std::string activeWindow(const Desktop& desktop) {
    const auto found = lines(runX(desktop, {"xdotool", "getactivewindow"}).out);
    return found.empty() ? std::string() : found.front();
}

RgbImage captureWindow(const Desktop& desktop, const std::string& window, std::string& error) {
    const auto r = runX(desktop, {"xwd", "-id", window, "-silent"});
    if (r.status != 0) {
        error = "xwd -id " + window + " failed with status " + std::to_string(r.status);
        return {};
    }
    return parseXwd(r.out, error);
}

}  // namespace e2e
