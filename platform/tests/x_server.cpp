#include "platform/tests/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace testx {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int serverDeadlineMs = 20000;

int64_t msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

pid_t xServer = -1;

void stopXServer() {
    if (xServer <= 0) return;
    kill(xServer, SIGTERM);
    waitpid(xServer, nullptr, 0);
}

// Xvfb on a free display; its number, or -1 when it does not come up.
int startXServer() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = dup(fds[1]);  // without O_CLOEXEC: Xvfb writes its display number to it
        const std::string outName = std::to_string(out);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execlp("Xvfb", "Xvfb", "-displayfd", outName.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    xServer = pid;
    std::atexit(stopXServer);
    std::string text;
    const auto start = Clock::now();
    while (text.find('\n') == std::string::npos && msSince(start) < serverDeadlineMs) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;  // Xvfb ended or is not installed
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    return text.find('\n') == std::string::npos ? -1 : std::atoi(text.c_str());
}

}  // namespace

int privateDisplay() {
    static const int display = startXServer();
    return display;
}

}  // namespace testx
