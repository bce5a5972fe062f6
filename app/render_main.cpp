// tracker-render: a song to a sound file, offline. Same player, same chip
// core, no window and no sound device.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "render/options.h"
#include "render/program.h"

namespace {

// Set by a signal: the render stops and removes its unfinished files.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void onSignal(int) { interrupted.store(true); }

// An interrupted render removes its unfinished files before it ends.
void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const render::CommandLine line = render::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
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
    return render::runRender(line.options, stderr, isatty(STDERR_FILENO) == 1, interrupted);
}
