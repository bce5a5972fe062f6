// tracker (file dialog) and tracker_prompt (typed file name): one source,
// the file-name mode comes from the build.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "app/startup.h"
#include "files/recovery.h"
#include "platform/sdl_platform.h"

#ifndef TRACKER_FILE_NAME_MODE
#error "TRACKER_FILE_NAME_MODE must be 0 (file dialog) or 1 (typed name)"
#endif

namespace {

constexpr char endSignalByte = 1;
constexpr char stopWatchingByte = 0;
constexpr int endSignals[] = {SIGTERM, SIGHUP, SIGINT};

// A signal handler may do next to nothing safely: it writes one byte, and a
// thread of ours turns that into a quit request that the main thread serves
// from its key wait (writing the recovery copy on the way out).
int signalPipe[2] = {-1, -1};

void onEndSignal(int) {
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = write(signalPipe[1], &endSignalByte, 1);
    errno = saved;
}

bool catchEndSignals() {
    if (pipe2(signalPipe, O_CLOEXEC) != 0) return false;
    // A full pipe drops the byte rather than block the handler; one is enough.
    fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : endSignals) sigaction(s, &action, nullptr);
    return true;
}

void watchEndSignals() {
    for (;;) {
        char byte = stopWatchingByte;
        const ssize_t n = read(signalPipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == stopWatchingByte) return;
        app::requestQuit();
    }
}

}  // namespace

int main() {
    std::thread watcher;
    if (catchEndSignals()) watcher = std::thread(watchEndSignals);

    platform::SdlPlatform window;
    platform::setCurrent(&window);
    session::Settings settings;
    settings.programName = program_invocation_short_name;
    settings.recoveryFolder = recovery::defaultFolder();
    settings.recoveryInterval = session::recoveryIntervalFromEnvironment();
    const int status = app::runStartUp(TRACKER_FILE_NAME_MODE, settings);

    if (watcher.joinable()) {
        for (const int s : endSignals) signal(s, SIG_DFL);
        [[maybe_unused]] const ssize_t n = write(signalPipe[1], &stopWatchingByte, 1);
        watcher.join();
    }
    platform::setCurrent(nullptr);
    return status;
}
