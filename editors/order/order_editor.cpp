#include "editors/order/order_editor.h"
#include "editors/desk/desk.h"

#include <array>

#include "editors/session/session.h"
#include "editors/midi/midi_notes.h"
#include "editors/order/order_help.h"
#include "editors/pattern/layout.h"
#include "editors/pattern/main_screen.h"
#include "screen/attributes.h"
#include "screen/cell_screen.h"
#include "screen/input.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "sound/player.h"

namespace ordereditor {

namespace {

constexpr int32_t currentLineRow = 7;
constexpr int32_t cursorAttr = attr::cursor;
constexpr int32_t lineAttr = attr::currentLine;
constexpr int32_t maxSongLength = song::positionCount;

State& state() { return desk::current().order; }

int32_t cursorX() { return layout::orderEntryX(desk::doc().editor.cursorColumn) + state().nibble; }
void cursorOn() { screen::setCellAttr(cursorX(), currentLineRow, cursorAttr); }
void cursorOff() { screen::setCellAttr(cursorX(), currentLineRow, lineAttr); }

SharedInt& entryAt(int32_t channel, int32_t position) {
    return desk::doc().song.orderTable[song::orderIndex(channel, position)];
}

// Anything that changes which tracks the current line names: write the edit
// buffer back into the tracks it came from first, then load the new ones.
// A playing song is held stopped for the whole change, so it cannot move on
// between the store and the reload.
template <typename Change>
void changeCurrentTracks(Change change) {
    {
        player::PlayerPause pause(desk::player());
        song::storeEditBuffer(desk::doc());
        change();
        song::computeTrackBases(desk::doc());
        song::loadEditBuffer(desk::doc());
    }
    mainscreen::drawOrderView();
    mainscreen::drawPatternView();
}

void setLine(int32_t position, const std::array<int32_t, song::channelCount>& tracks) {
    for (int32_t c = 0; c < song::channelCount; ++c) entryAt(c, position).store(tracks[c]);
}

std::array<int32_t, song::channelCount> lineAt(int32_t position) {
    std::array<int32_t, song::channelCount> tracks{};
    for (int32_t c = 0; c < song::channelCount; ++c) tracks[c] = entryAt(c, position).load();
    return tracks;
}

// Ins: an empty line (track 0 everywhere) after the current one.
void insertLine() {
    const int32_t pos = desk::doc().shared.currentPosition.load();
    const int32_t len = desk::doc().song.songLength.load();
    for (int32_t p = len; p >= pos + 2; --p) setLine(p, lineAt(p - 1));
    setLine(pos + 1, {});
    desk::doc().song.songLength.store(len + 1);
}

// Del: removes the current line; deleting the last line moves up one.
void deleteLine() {
    const int32_t pos = desk::doc().shared.currentPosition.load();
    const int32_t len = desk::doc().song.songLength.load();
    for (int32_t p = pos; p < len - 1; ++p) setLine(p, lineAt(p + 1));
    setLine(len - 1, {});
    // Position first, so a playing song never sees it at or past the end.
    if (pos == len - 1) desk::doc().shared.currentPosition.store(pos - 1);
    desk::doc().song.songLength.store(len - 1);
}

void scrollChannels(int32_t direction) {
    desk::doc().editor.firstVisibleChannel = desk::doc().editor.firstVisibleChannel + direction;
    mainscreen::drawOrderView();
    mainscreen::drawPatternView();
    desk::doc().editor.cursorChannel = desk::doc().editor.cursorChannel + direction;
    mainscreen::drawChannelNumbers();
}

void moveCursorColumn(int32_t direction) {
    cursorOff();
    desk::doc().editor.cursorColumn = desk::doc().editor.cursorColumn + direction;
    cursorOn();
    desk::doc().editor.cursorChannel = desk::doc().editor.cursorChannel + direction;
}

void channelRight() {
    if (desk::doc().editor.cursorColumn < 4) moveCursorColumn(+1);
    else if (desk::doc().editor.firstVisibleChannel < 4) scrollChannels(+1);
}

void channelLeft() {
    if (desk::doc().editor.cursorColumn > 0) moveCursorColumn(-1);
    else if (desk::doc().editor.firstVisibleChannel > 0) scrollChannels(-1);
}

void switchNibble(int32_t target) {
    if (state().nibble == target) return;
    cursorOff();
    state().nibble = target;
    cursorOn();
}

// Every change below reads the position inside the pause: a playing song
// may move on between the key and the pause.
void stepEntry(int32_t delta) {
    const int32_t channel = desk::doc().editor.cursorChannel;
    changeCurrentTracks([&] {
        const int32_t pos = desk::doc().shared.currentPosition.load();
        const int32_t value = entryAt(channel, pos).load() + delta;
        if (value >= 0 && value <= song::lastTrack) entryAt(channel, pos).store(value);
    });
}

void enterDigit(int32_t key) {
    const int32_t digit = song::hexDigitFromKey(key);
    if (digit < 0) return;
    const int32_t channel = desk::doc().editor.cursorChannel;
    // The nibble stays: the user moves to the other digit with Left/Right.
    changeCurrentTracks([&] {
        const int32_t pos = desk::doc().shared.currentPosition.load();
        const int32_t entry = entryAt(channel, pos).load();
        const int32_t value = state().nibble == 0 ? (digit * 16) | (entry & 0x0F) : (entry & 0xF0) | digit;
        if (value <= song::lastTrack) entryAt(channel, pos).store(value);  // no such track: dropped without a sign
    });
}

// A MIDI note is only heard here, on the cursor channel.
void midiKey(int32_t key) {
    keys::Pitch pitch;
    if (keys::isMidiNoteOff(key)) {
        midinotes::release(key);
    } else if (midinotes::pitchOf(key, pitch)) {
        midinotes::play(desk::doc().editor.cursorChannel, pitch);
        midinotes::sounded(key, desk::doc().editor.cursorChannel);
    }
}

void drawHelp() {
    screen::drawHelpPage(orderHelpText, 4);
}

}  // namespace

desk::Mode runOrderEditor() {
    state().nibble = 0;
    cursorOn();
    drawHelp();

    for (;;) {
        const keys::Key key = session::waitKey();
        switch (key.code) {
            case keys::up:
                changeCurrentTracks([] {
                    if (desk::doc().shared.currentPosition.load() > 0) desk::doc().shared.currentPosition.fetchAdd(-1);
                });
                break;
            case keys::down:
                changeCurrentTracks([] {
                    if (desk::doc().shared.currentPosition.load() < desk::doc().song.songLength.load() - 1) desk::doc().shared.currentPosition.fetchAdd(1);
                });
                break;
            case keys::left: switchNibble(0); break;
            case keys::right: switchNibble(1); break;
            case keys::ctrlRight: channelRight(); break;
            case keys::ctrlLeft: channelLeft(); break;
            case keys::windowClose:
                if (!session::mayLeave(key.code)) break;
                cursorOff();
                return desk::Mode::end;
            case session::songChanged:  // undo, redo or restore
                mainscreen::redrawAll();
                cursorOn();
                drawHelp();
                break;
            case keys::f2: cursorOff(); return desk::Mode::pattern;
            case keys::f3: cursorOff(); return desk::Mode::instrument;
            case keys::f6:
                changeCurrentTracks([] {
                    const int32_t pos = desk::doc().shared.currentPosition.load();
                    state().clipboard = lineAt(pos);
                    setLine(pos, {});
                });
                break;
            case keys::f7: state().clipboard = lineAt(desk::doc().shared.currentPosition.load()); break;
            case keys::f8:
                changeCurrentTracks([] { setLine(desk::doc().shared.currentPosition.load(), state().clipboard); });
                break;
            case keys::minus: stepEntry(-1); break;
            case keys::plus: stepEntry(+1); break;
            case keys::ins:
                if (desk::doc().song.songLength.load() < maxSongLength) changeCurrentTracks(insertLine);
                break;
            case keys::del:
                if (desk::doc().song.songLength.load() > 1) changeCurrentTracks(deleteLine);
                break;
            default:
                if (keys::isMidiNoteOn(key.code) || keys::isMidiNoteOff(key.code)) midiKey(key.code);
                else enterDigit(key.code);
                break;
        }
    }
}

}  // namespace ordereditor
