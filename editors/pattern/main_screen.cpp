/*
 * Draws the pattern editor's screen as character cells, each a character and an attribute.
 * drawMainScreen lays down the frames, colours and fixed text; the order, pattern and clock
 * drawers then write only characters over it, so they can run again and again while the colours
 * stay. Both views keep the current position or row on a fixed line and scroll the content past
 * it.
 */
#include "editors/pattern/main_screen.h"
#include "editors/desk/desk.h"

#include <string>

#include "editors/pattern/layout.h"
#include "screen/cell_screen.h"
#include "shell/song.h"
#include "sound/player.h"
#include "sound/voice.h"

namespace mainscreen {

namespace {
using screen::hexDigit;
constexpr int32_t channelNumberAttr = 7;
// Dark grey on black: a muted channel's number, the only mark muting leaves.
constexpr int32_t mutedChannelAttr = 5;
// Two digits: rows, positions and track numbers all lie in 0..255.
std::string hex2(int32_t v) { return {hexDigit(v >> 4), hexDigit(v)}; }

// The ten characters of one pattern cell.
std::string patternCell(int32_t row, int32_t channel) {
    const int32_t i = song::editIndex(row, channel);
    // Each field is loaded once, so the range check and the table lookup below work on the same
    // note.
    const int32_t note = desk::doc().editBuffer[song::fieldNote][i].load();
    const int32_t octave = desk::doc().editBuffer[song::fieldOctave][i].load();
    const int32_t instrument = desk::doc().editBuffer[song::fieldInstrument][i].load();
    const int32_t effect = desk::doc().editBuffer[song::fieldEffect][i].load();
    const int32_t param = desk::doc().editBuffer[song::fieldParam][i].load();

    std::string text(10, ' ');
    const bool hasNote = note >= 0 && note < 12;
    const int32_t name = hasNote ? note : 12;  // foreign values show as no note
    text[0] = tables::noteNameLetter[name];
    text[1] = tables::noteNameSign[name];
    // The double remainder keeps any octave to one digit, even a negative one: -3 gives 7.
    text[2] = hasNote ? static_cast<char>('0' + (octave % 10 + 10) % 10) : '.';
    if (note == song::keyOffNote) text[0] = text[1] = text[2] = '=';  // the note is released
    if (instrument == 0) {
        text[4] = text[5] = '.';
    } else {
        text[4] = instrument >= 16 ? '1' : '0';
        text[5] = hexDigit(instrument);
    }
    // Dots only when both are zero: effect 0 with parameter 37 hex is still shown, as 037.
    if (effect == 0 && param == 0) {
        text[7] = text[8] = text[9] = '.';
    } else {
        text[7] = hexDigit(effect);
        text[8] = hexDigit(param >> 4);
        text[9] = hexDigit(param);
    }
    return text;
}
}  // namespace

void drawMainScreen() {
    using namespace screen;
    clearCellScreen();
    fillAttrRun(0, 10, 58, 12);
    fillAttrRun(0, 9, 58, 11);
    fillAttrRun(0, 8, 58, 10);
    fillAttrRun(0, 6, 58, 9);
    fillAttrRun(0, 5, 58, 8);
    fillAttrRun(0, 4, 58, 8);
    for (int32_t j = 0; j < 5; ++j) {
        const int32_t x = 2 + 11 * j;
        drawBox(x, 3, 12, 9, 4);
        drawBox(x, 11, 12, 34, 4);
    }
    // The bars for the current row and position come after the boxes, whose frame attributes would
    // otherwise cut through them.
    fillAttrRun(0, 28, 58, 23);
    fillAttrRun(0, 7, 58, 23);
    printAt(".-* CURSE OF THE JADE HYDRA *-.", 14, 0);
    printAt("Ported from pure XQ9.3 by one guy from NGB", 9, 1);
    fillAttrRun(14, 0, 32, 14);
    fillAttrRun(9, 1, 42, 14);
    drawChannelNumbers();
    printAt(std::string("Octave: 0") + hexDigit(desk::doc().editor.currentOctave), 0, 47);
    printAt("Instr.: " + hex2(desk::doc().editor.currentInstrument), 0, 48);
    fillAttrRun(0, 49, 60, 14);
}

void drawPatternView() {
    const int32_t currentRow = desk::doc().shared.currentRow.load();
    const int32_t first = desk::doc().editor.firstVisibleChannel;
    for (int32_t k = 0; k < layout::patternLines; ++k) {
        const int32_t y = layout::firstPatternLine + k;
        const int32_t r = currentRow - layout::rowsAboveCurrent + k;
        const bool inTrack = r >= 0 && r <= song::lastRow;
        screen::printAt(inTrack ? hex2(r) : "  ", 0, y);
        for (int32_t j = 0; j < layout::visibleChannels; ++j)
            screen::printAt(inTrack ? patternCell(r, first + j) : std::string(layout::cellWidth, ' '),
                            layout::patternCellX(j), y);
    }
}

void drawOrderView() {
    const int32_t position = desk::doc().shared.currentPosition.load();
    const int32_t length = desk::doc().song.songLength.load();
    const int32_t first = desk::doc().editor.firstVisibleChannel;
    for (int32_t k = 0; k < layout::orderLines; ++k) {
        const int32_t y = layout::firstOrderLine + k;
        const int32_t p = position - layout::positionsAboveCurrent + k;
        const bool inSong = p >= 0 && p < length;
        screen::printAt(inSong ? hex2(p) : "  ", 0, y);
        for (int32_t j = 0; j < layout::visibleChannels; ++j) {
            const std::string track =
                inSong ? hex2(desk::doc().song.orderTable[song::orderIndex(first + j, p)].load()) : "  ";
            screen::printAt(track, layout::orderEntryX(j), y);
        }
    }
}

void drawChannelNumbers() {
    for (int32_t j = 0; j < layout::visibleChannels; ++j) {
        const int32_t channel = desk::doc().editor.firstVisibleChannel + j;
        const int32_t offset = screen::cellOffset(layout::channelNumberX(j), layout::channelNumberLine);
        // The character comes first and its attribute next to it; a single digit is written, so
        // the channel has to be below 10.
        screen::putCell(offset, '0' + channel);
        screen::putCell(offset + 1, sound::isMuted(desk::player().voices, channel) ? mutedChannelAttr : channelNumberAttr);
    }
}

void drawPlayClock() {
    const int32_t minutes = desk::player().shared.playMinutes.load();
    const int32_t seconds = desk::player().shared.playSeconds.load();
    // Padding keeps the text five characters wide up to 99 minutes, so a new time covers the old
    // one: 3 minutes 7 seconds gives " 3:07".
    std::string text = (minutes < 10 ? " " : "") + std::to_string(minutes) + ":" +
                       (seconds < 10 ? "0" : "") + std::to_string(seconds);
    screen::printAt(text, 0, 0);
}

void redrawAll() {
    screen::clearWindow();
    // This clears the cells, so the two views have to come after it.
    drawMainScreen();
    drawOrderView();
    drawPatternView();
}

}  // namespace mainscreen
