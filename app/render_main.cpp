// tracker-render: a song to a sound file, offline. Same player, same chip
// core, no window and no sound device.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <csignal>
#endif

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "render/options.h"
#include "render/program.h"

namespace {

// Set by a signal (Windows: a console event): the render stops and removes
// its unfinished files.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

#ifdef _WIN32
// Ctrl+C, Ctrl+Break, the console closed, logoff, shutdown. The handler runs
// on a thread of its own; for a closed console Windows ends the process once
// the handler returns, so it waits there for the render to clean up.
BOOL WINAPI onConsoleEvent(DWORD event) {
    interrupted.store(true);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(INFINITE);
    return TRUE;
}

void catchInterrupts() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

// The progress bar only on a console: it needs no escape codes there.
bool stderrIsTerminal() {
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return err != INVALID_HANDLE_VALUE && GetConsoleMode(err, &mode) != 0;
}

// "/?" asks a Windows program for its help; a song cannot be named so.
std::vector<std::string> withWindowsHelp(std::vector<std::string> args) {
    for (std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "/?") arg = "--help";
    }
    return args;
}
#else
void onSignal(int) { interrupted.store(true); }

// An interrupted render removes its unfinished files before it ends.
void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::vector<std::string> withWindowsHelp(std::vector<std::string> args) { return args; }
#endif

}  // namespace

int main(int argc, char** argv) {
    const render::CommandLine line = render::parseCommandLine(withWindowsHelp({argv + 1, argv + argc}),
                                                                 static_cast<int32_t>(std::thread::hardware_concurrency()));
    switch (line.action) {
        case render::Action::help: std::fputs(render::usageText().c_str(), stdout); return render::exitWritten;
        case render::Action::version: std::fputs(render::versionText().c_str(), stdout); return render::exitWritten;
        case render::Action::usageError:
            std::fprintf(stderr, "tracker-render: %s\n%s", line.error.c_str(), render::usageText().c_str());
            return render::exitUsage;
        case render::Action::render: break;
    }
    catchInterrupts();
    return render::runRender(line.options, stderr, stderrIsTerminal(), interrupted);
}
