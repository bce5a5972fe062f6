#include "app/startup.h"

#include <cstdio>

#include "editors/export/song_export.h"
#include "editors/desk/desk.h"
#include "editors/history/history.h"
#include "editors/instrument/instrument_editor.h"
#include "editors/instrument/instrument_file.h"
#include "editors/midi/midi_notes.h"
#include "editors/order/order_editor.h"
#include "editors/pattern/main_screen.h"
#include "editors/pattern/pattern_editor.h"
#include "editors/pattern/track_ops.h"
#include "files/file_prompt.h"
#include "files/module_file.h"
#include "fmport/fmport.h"
#include "platform/platform.h"
#include "screen/cell_screen.h"
#include "screen/input.h"
#include "shell/song.h"
#include "sound/player.h"
#include "sound/registers.h"
#include "sound/voice.h"

namespace app {

void resetProgramState() {
    trackops::resetState();
    ordereditor::resetState();
    instreditor::resetState();
    history::clear();
    midinotes::reset();
    songexport::stop();
}

void connectViews() {
    screen::setViewDrawers({&desk::live().shared, mainscreen::drawPlayClock, mainscreen::drawOrderView, mainscreen::drawPatternView});
}

void runModeLoop(int32_t firstMode) {
    int32_t mode = firstMode;
    do {
        switch (mode) {
            case 1: mode = patterneditor::runPatternEditor(); break;
            case 2: mode = ordereditor::runOrderEditor(); break;
            case 3: mode = instreditor::runInstrumentEditor(); break;
            default: mode = 1; break;  // editors return only 0..3; recover to the pattern editor
        }
    } while (mode != 0);
}

void openSongOnStart(const std::string& songFile) {
    player::stopPlayback(desk::live());
    const files::FileResult result = files::loadModule(desk::doc().song, songFile);
    if (result.ok) player::startFromTop(desk::live());
    const std::string saveAs = result.imported ? files::moduleNameFor(songFile) : songFile;
    patterneditor::offerModuleFileName(saveAs);
    mainscreen::redrawAll();
    if (result.ok && result.imported) session::songImported(saveAs);
    else if (result.ok) session::songLoaded(songFile);
    else files::showStatus("Load failed: " + result.reason);
    // As F4 says it: a damaged file must not pass for a good one.
    if (result.ok && !result.notice.empty()) files::showStatus(result.notice);
}

int32_t runStartUp(int32_t fileNameMode, const std::string& songFile) {
    return runStartUp(fileNameMode, session::Settings{}, songFile);
}

void requestQuit() { session::requestQuit(); }

void endRunNow() {
    songexport::stop();
    player::stopPlayback(desk::live());
    session::end();
}

int32_t runStartUp(int32_t fileNameMode, const session::Settings& settings, const std::string& songFile) {
    files::fileNameMode = fileNameMode;
    connectViews();
    resetProgramState();
    auto& window = platform::current();
    if (!window.openWindow()) {
        std::fprintf(stderr, "%s: %s\n", settings.programName.c_str(), window.lastError().c_str());
        return 1;
    }
    for (int32_t i = 0; i < 16; ++i) {
        const auto& c = tables::startPalette[i];
        screen::setPaletteEntry(i, c.red, c.green, c.blue);
    }
    desk::doc().song.songLength.store(1);
    song::computeTrackBases(desk::doc());
    {
        player::PlayerPause pause(desk::live());
        song::loadEditBuffer(desk::doc());
    }

    window.printLine("NOS (NAPPING GOBLINS OPERATING SYSTEM) v0.666", 14);
    window.printLine(">JH", 14);
    window.printLine("\xDB", 14);
    oplinit();
    oplout(reg::waveformEnable, reg::waveformEnableBit);  // so the E0 registers count

    screen::clearWindow();
    mainscreen::drawMainScreen();
    mainscreen::drawPatternView();
    mainscreen::drawOrderView();
    session::begin(settings);
    int32_t firstMode = 1;
    if (instreditor::isInstrumentFileName(songFile)) {
        // An instrument file opens in the instrument editor, loaded as its F4 loads one.
        instreditor::openOnEntry(songFile);
        firstMode = 3;
    } else if (!songFile.empty()) {
        openSongOnStart(songFile);
    }
    // Without sound the program still works; the musician must know why it
    // is silent.
    if (const char* why = oplerror()) {
        std::fprintf(stderr, "%s\n", why);
        files::showStatus(why);
    }

    runModeLoop(firstMode);

    // Leaving: stop an export (its files are not written) and a playing
    // song, and silence the chip so the process ends cleanly; unsaved
    // changes go to the recovery copy.
    songexport::stop();
    player::stopPlayback(desk::live());
    session::end();
    return 0;
}

}  // namespace app
