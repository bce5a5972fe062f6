// tracker (file dialog) and tracker_prompt (typed file name): one source,
// the file-name mode comes from the build.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "app/startup.h"
#include "files/recovery.h"
#include "platform/midi_input.h"
#include "platform/sdl_platform.h"
#if TRACKER_FILE_NAME_MODE == 0
#include "platform/file_dialog_gtk.h"
#endif

#ifndef TRACKER_FILE_NAME_MODE
#error "TRACKER_FILE_NAME_MODE must be 0 (file dialog) or 1 (typed name)"
#endif
#ifndef TRACKER_VERSION
#error "TRACKER_VERSION must name the version, e.g. \"0.9.0\""
#endif

namespace {

constexpr const char* programName = TRACKER_FILE_NAME_MODE == 0 ? "tracker" : "tracker_prompt";
constexpr int exitUsage = 2;

void printUsage(std::FILE* stream) {
    std::fprintf(stream,
                 "Usage: %s [SONG.pis]\n"
                 "A music tracker for an FM chip. With SONG.pis it starts with that song loaded,\n"
                 "as F4 in the pattern editor would load it. An instrument or bank file\n"
                 "(.ins .sbi .sb .ibk .op2 .bnk .wopl) opens in the instrument editor instead.\n"
                 "\n"
                 "  --midi PORT  take notes only from the MIDI sources whose name contains PORT\n"
                 "               (without it: from every source present at start)\n"
                 "  --no-midi    open no MIDI input\n"
                 "  --help       show this text\n"
                 "  --version    show the version\n",
                 programName);
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", programName, message.c_str());
    printUsage(stderr);
    return exitUsage;
}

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

int main(int argc, char** argv) {
    // Everything on the command line is read before a window opens.
    std::string songFile;
    bool songGiven = false;
    std::string midiFilter;
    bool midiGiven = false;
    bool midiOff = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            printUsage(stdout);
            return 0;
        } else if (!optionsEnded && arg == "--version") {
            std::printf("%s %s\n", programName, TRACKER_VERSION);
            return 0;
        } else if (!optionsEnded && arg == "--midi") {
            if (i + 1 >= argc) return usageError("option --midi needs a value");
            midiFilter = argv[++i];
            midiGiven = true;
        } else if (!optionsEnded && arg == "--no-midi") {
            midiOff = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option '" + arg + "'");
        } else if (songGiven) {
            return usageError("more than one song: '" + songFile + "' and '" + arg + "'");
        } else {
            songFile = arg;
            songGiven = true;
        }
    }

    if (midiGiven && midiOff) return usageError("--midi and --no-midi exclude each other");

    std::thread watcher;
    if (catchEndSignals()) watcher = std::thread(watchEndSignals);

#if TRACKER_FILE_NAME_MODE == 0
    platform::SdlPlatform window(platform::chooseFileWithGtk);
#else
    platform::SdlPlatform window;
#endif
    platform::setCurrent(&window);
    // Notes that come before the editors wait for keys stay queued till then.
    std::unique_ptr<midi::Input> midiInput;
    if (!midiOff) midiInput = std::make_unique<midi::Input>(programName, midiFilter);
    session::Settings settings;
    settings.programName = program_invocation_short_name;
    settings.recoveryFolder = recovery::defaultFolder();
    settings.recoveryInterval = session::recoveryIntervalFromEnvironment();
    settings.guardUnsavedQuit = true;
    const int status = app::runStartUp(TRACKER_FILE_NAME_MODE, settings, songFile);

    if (watcher.joinable()) {
        for (const int s : endSignals) signal(s, SIG_DFL);
        [[maybe_unused]] const ssize_t n = write(signalPipe[1], &stopWatchingByte, 1);
        watcher.join();
    }
    midiInput.reset();  // no source thread may wake a window that is gone
    platform::setCurrent(nullptr);
    return status;
}
