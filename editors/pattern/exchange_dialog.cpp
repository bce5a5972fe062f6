#include "editors/pattern/exchange_dialog.h"
#include "editors/desk/desk.h"

#include <array>
#include <string>

#include "screen/cell_screen.h"
#include "screen/input.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "sound/player.h"

namespace exchangedialog {

namespace {

constexpr int32_t frameAttr = 0x5E;
constexpr int32_t activeAttr = 0x3E;
constexpr int32_t plainAttr = 7;
constexpr int32_t valueX = 19;
constexpr int32_t highlightX = 18;
constexpr int32_t fromY = 19;
constexpr int32_t toY = 20;
using song::lastInstrument;

std::string targetText(bool oneTrack, int32_t track) {
    if (!oneTrack) return "all patterns";
    return "pattern " + screen::hexText(track);
}

Shown& shown() { return desk::current().exchange; }

// The characters of the dialog; the views never change attributes, so
// after a player redraw this alone puts the dialog back.
void drawDialogText() {
    screen::drawBox(10, 15, 40, 11, frameAttr);
    screen::fillCharRect(11, 16, 38, 9, " ");
    screen::printAt("Exchange instrument in:", 12, 17);
    screen::printAt(shown().target, 36, 17);
    screen::printAt("From:", 12, fromY);
    screen::printAt("  To:", 12, toY);  // the colon under the colon of "From:"
    screen::printAt("+,-,Enter to choose instrument", 12, 22);
    screen::printAt("Esc to cancel", 12, 23);
    screen::printHexAt(shown().values[0], valueX, fromY);
    screen::printHexAt(shown().values[1], valueX, toY);
}

void drawDialog() {
    screen::fillAttrRect(11, 16, 38, 9, plainAttr);
    drawDialogText();
    screen::fillAttrRun(highlightX, fromY, 3, activeAttr);
}

struct OverlayWhileOpen {
    OverlayWhileOpen() { screen::setViewOverlay(drawDialogText); }
    ~OverlayWhileOpen() { screen::setViewOverlay(nullptr); }
};

void replaceInTrack(int32_t track, int32_t from, int32_t to) {
    for (int32_t r = 0; r < song::rowsPerTrack; ++r) {
        const int32_t index = song::trackIndex(track, r, song::fieldInstrument);
        if (song::getTrackValue(desk::doc().song, index) == from) song::setTrackValue(desk::doc().song, index, to);
    }
}

// The player is stopped for the whole replacement: one that moved to another
// position meanwhile would write the old rows of the edit buffer back over
// the tracks it leaves.
void exchange(bool oneTrack, int32_t track, int32_t from, int32_t to) {
    player::PlayerPause pause(desk::player());
    if (oneTrack) {
        replaceInTrack(track, from, to);
    } else {
        // Only tracks the song plays; a track used several times changes on
        // its first visit.
        const int32_t length = desk::doc().song.songLength.load();
        for (int32_t p = 0; p < length; ++p)
            for (int32_t c = 0; c < song::channelCount; ++c)
                replaceInTrack(desk::doc().song.orderTable[song::orderIndex(c, p)].load(), from, to);
    }
    song::loadEditBuffer(desk::doc());
}

}  // namespace

void exchangeInstrumentDialog(int32_t keyCode) {
    const bool oneTrack = keyCode == keys::shiftF5;
    const int32_t track = desk::doc().song.orderTable[song::orderIndex(desk::doc().editor.cursorChannel, desk::doc().shared.currentPosition.load())].load();
    std::array<int32_t, 2>& values = shown().values;  // From, To
    values = {0, 0};
    int32_t active = 0;

    shown().target = targetText(oneTrack, track);
    drawDialog();
    OverlayWhileOpen overlay;

    auto moveHighlight = [&active](int32_t to) {
        screen::fillAttrRun(highlightX, active == 0 ? fromY : toY, 3, plainAttr);
        active = to;
        screen::fillAttrRun(highlightX, active == 0 ? fromY : toY, 3, activeAttr);
    };

    for (;;) {
        const keys::Key key = screen::waitKey();
        int32_t& value = values[active];
        const int32_t y = active == 0 ? fromY : toY;
        switch (key.code) {
            case keys::minus:
                if (value > 0) screen::printHexAt(--value, valueX, y);
                break;
            case keys::plus:
                if (value < lastInstrument) screen::printHexAt(++value, valueX, y);
                break;
            case keys::down:
                if (active == 0) moveHighlight(1);
                break;
            case keys::up:
                if (active == 1) moveHighlight(0);
                break;
            case keys::enter:
                if (active == 0) {
                    moveHighlight(1);
                    break;
                }
                exchange(oneTrack, track, values[0], values[1]);
                return;
            case keys::esc: return;
            // Closes as Esc does; the editor then leaves as its close button asks.
            case keys::windowClose:
                screen::passOnWindowClose();
                return;
            default: break;
        }
    }
}

}  // namespace exchangedialog
