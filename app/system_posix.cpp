// Linux: SDL's window, GTK's dialog, RtMidi, and the end signals.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "app/startup.h"
#include "app/system.h"
#include "platform/midi_input.h"
#include "platform/sdl_platform.h"
#if TRACKER_FILE_NAME_MODE == 0
#include "platform/file_dialog_gtk.h"
#endif

namespace appsystem {

namespace {

constexpr char endSignalByte = 1;
constexpr char stopWatchingByte = 0;
constexpr int endSignals[] = {SIGTERM, SIGHUP, SIGINT};

// A signal handler may do next to nothing safely: it writes one byte, and a
// thread of ours turns that into a quit request that the main thread serves
// from its key wait (writing the recovery copy on the way out).
int signalPipe[2] = {-1, -1};
std::thread watcher;
std::unique_ptr<midi::Input> midiInput;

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

const bool hasMidi = true;

std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

std::unique_ptr<platform::Platform> makeWindow([[maybe_unused]] int fileNameMode) {
#if TRACKER_FILE_NAME_MODE == 0
    if (fileNameMode == 0) return std::make_unique<platform::SdlPlatform>(platform::chooseFileWithGtk);
#endif
    return std::make_unique<platform::SdlPlatform>();
}

std::string runningName(const char*) { return program_invocation_short_name; }

void openMidi(const char* clientName, const std::string& filter) {
    midiInput = std::make_unique<midi::Input>(clientName, filter);
}

void closeMidi() { midiInput.reset(); }

void watchEndRequests(platform::Platform&) {
    if (catchEndSignals()) watcher = std::thread(watchEndSignals);
}

void stopWatchingEndRequests() {
    if (!watcher.joinable()) return;
    for (const int s : endSignals) signal(s, SIG_DFL);
    [[maybe_unused]] const ssize_t n = write(signalPipe[1], &stopWatchingByte, 1);
    watcher.join();
}

}  // namespace appsystem
