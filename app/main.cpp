// tracker (file dialog) and tracker_prompt (typed file name): one source,
// the file-name mode comes from the build.
#include <cstdio>
#include <string>

#include "platform/sdl_platform.h"
#include "app/startup.h"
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
                 "as F4 in the pattern editor would load it.\n"
                 "\n"
                 "  --help      show this text\n"
                 "  --version   show the version\n",
                 programName);
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", programName, message.c_str());
    printUsage(stderr);
    return exitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // Everything on the command line is read before a window opens.
    std::string songFile;
    bool songGiven = false;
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
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option '" + arg + "'");
        } else if (songGiven) {
            return usageError("more than one song: '" + songFile + "' and '" + arg + "'");
        } else {
            songFile = arg;
            songGiven = true;
        }
    }

#if TRACKER_FILE_NAME_MODE == 0
    platform::SdlPlatform window(platform::chooseFileWithGtk);
#else
    platform::SdlPlatform window;
#endif
    platform::setCurrent(&window);
    const int status = app::runStartUp(TRACKER_FILE_NAME_MODE, songFile);
    platform::setCurrent(nullptr);
    return status;
}
