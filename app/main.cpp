// tracker (file dialog) and tracker_prompt (typed file name): one source,
// the file-name mode comes from the build; what differs between systems is
// in system_*.cpp.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/system.h"
#include "editors/desk/desk.h"
#include "files/recovery.h"

#ifndef TRACKER_FILE_NAME_MODE
#error "TRACKER_FILE_NAME_MODE must be 0 (file dialog) or 1 (typed name)"
#endif
#ifndef TRACKER_VERSION
#error "TRACKER_VERSION must name the version, e.g. \"0.9.0\""
#endif

namespace {

// Mode 0 gives "tracker"; every other value gives "tracker_prompt", since the #error above only
// checks that the macro exists, not its range.
constexpr const char* programName = TRACKER_FILE_NAME_MODE == 0 ? "tracker" : "tracker_prompt";
constexpr int exitUsage = 2;
#ifdef _WIN32
constexpr const char* examplesFolder = "the examples folder beside this program";
constexpr const char* exportFlac = "";  // no FLAC encoder in the Windows build
#else
// The comma and space belong to the string: it lands directly before "VGM" in the help text,
// giving "WAV, FLAC, VGM", while the empty Windows string leaves "WAV, VGM" without a stray
// separator.
constexpr const char* exportFlac = "FLAC, ";
constexpr const char* examplesFolder =
    "share/fmtracker/examples of the installation\n(/usr/share/fmtracker/examples from the Debian package)";
#endif

// The caller picks the stream: stdout when --help asked for the text, stderr when it follows an
// error message, so piped output stays free of errors.
void printUsage(std::FILE* stream) {
    std::fprintf(stream,
                 "Usage: %s [SONG.pis]\n"
                 "A music tracker for an FM chip. With SONG.pis it starts with that song loaded,\n"
                 "as F4 in the pattern editor would load it; a Reality AdLib Tracker 1.x song\n"
                 "(.rad) is converted. An instrument or bank file\n"
                 "(.ins .sbi .sb .ibk .op2 .bnk .wopl) opens in the instrument editor instead.\n"
                 "\n",
                 programName);
    // `hasMidi` is defined in the system source and unknown while this file compiles, so both
    // texts are built in and the choice is made at run time.
    if (appsystem::hasMidi) {
        std::fprintf(stream,
                     "  --midi PORT  take notes only from the MIDI sources whose name contains PORT\n"
                     "               (without it: from every source present at start)\n"
                     "  --no-midi    open no MIDI input\n");
    } else {
        std::fprintf(stream,
                     "  --midi PORT  accepted, but this build has no MIDI input: nothing is opened\n"
                     "  --no-midi    accepted; nothing to open\n");
    }
    std::fprintf(stream,
                 "  --help       show this text\n"
                 "  --version    show the version\n"
                 "\n"
                 "Ctrl+R in the pattern editor exports the song as tracker-render writes it\n"
                 "(the name's ending picks WAV, %sVGM, VGZ or DRO) while you go on;\n"
                 "Ctrl+Shift+R exports one file per channel; Ctrl+C stops the export.\n"
                 "\n"
                 "New songs start with silent instruments. To hear something at once, start\n"
                 "with an example song (intro.pis, effects.pis) and load instruments from the\n"
                 "example bank (examples.sb) with F4 in the instrument editor; they are in\n"
                 "%s.\n",
                 exportFlac, examplesFolder);
}

// Hands back the exit status so that main can report and leave in one `return usageError(...)`.
int usageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", programName, message.c_str());
    printUsage(stderr);
    return exitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // Everything on the command line is read before a window opens.
    const std::vector<std::string> args = appsystem::arguments(argc, argv);
    std::string songFile;
    // Kept apart from `songFile` because an empty argument also counts as a song: `"" a.pis` is
    // refused as two songs, which a test for an empty name would miss.
    bool songGiven = false;
    std::string midiFilter;
    bool midiGiven = false;
    bool midiOff = false;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After the first "--" every argument is a song name, so `-- -x.pis` opens "-x.pis"; a
        // second "--" would itself be taken as a name.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            // Acts at once, without reading the rest: `--help --bogus` exits 0, but `--bogus
            // --help` has already failed with 2.
            printUsage(stdout);
            return 0;
        } else if (!optionsEnded && arg == "--version") {
            std::printf("%s %s\n", programName, TRACKER_VERSION);
            return 0;
        } else if (!optionsEnded && arg == "--midi") {
            if (i + 1 >= args.size()) return usageError("option --midi needs a value");
            // The value is taken as it stands, even with a leading dash: `--midi --no-midi`
            // filters for "--no-midi". When --midi is repeated, the last value wins.
            midiFilter = args[++i];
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

    // Checked after the loop, so the order of the two options doesn't matter.
    if (midiGiven && midiOff) return usageError("--midi and --no-midi exclude each other");
    if (midiGiven && !appsystem::hasMidi) {
        std::fprintf(stderr, "%s: no MIDI input in this build: nothing opened for --midi %s\n", programName,
                     midiFilter.c_str());
    }

    // The song being edited and its player. Kept for the whole process: a
    // quit by exit() (end of session, Ctrl+C) leaves its thread writing to
    // the chip library, which drops those writes from then on.
    static desk::Desk* const editing = new desk::Desk;
    // Must come before runStartUp, which works on the attached desk through desk::live() and
    // desk::doc().
    app::prepareDesk(*editing);
    const std::unique_ptr<platform::Platform> window = appsystem::makeWindow(TRACKER_FILE_NAME_MODE);
    // Needs the window made first: on Windows the end-of-session handler is set on the window that
    // makeWindow remembered.
    appsystem::watchEndRequests(*window);
    platform::setCurrent(window.get());
    // Notes that come before the editors wait for keys stay queued till then.
    if (!midiOff && appsystem::hasMidi) appsystem::openMidi(programName, midiFilter);
    session::Settings settings;
    settings.programName = appsystem::runningName(programName);
    settings.recoveryFolder = recovery::defaultFolder();
    settings.recoveryInterval = session::recoveryIntervalFromEnvironment();
    settings.guardUnsavedQuit = true;
    // Gives 1 when the window can't be opened, otherwise 0 once the mode loop ends; the steps
    // below run in both cases.
    const int status = app::runStartUp(TRACKER_FILE_NAME_MODE, settings, songFile);

    // Comes after runStartUp because it signals that the recovery copy is written: on Windows this
    // releases a console-close handler still waiting, on Linux it joins the watcher thread.
    appsystem::stopWatchingEndRequests();
    appsystem::closeMidi();  // no source thread may wake a window that is gone
    // `window` is destroyed only when main returns, so the current-platform pointer is cleared
    // while its target still exists.
    platform::setCurrent(nullptr);
    return status;
}
