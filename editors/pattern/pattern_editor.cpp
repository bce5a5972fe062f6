#include "editors/pattern/pattern_editor.h"
#include "editors/desk/desk.h"

#include <algorithm>
#include <optional>

#include <string>
#include <utility>

#include "editors/export/song_export.h"
#include "editors/session/session.h"
#include "editors/midi/midi_notes.h"
#include "editors/pattern/channel_mute.h"
#include "editors/pattern/chip_view.h"
#include "editors/pattern/layout.h"
#include "editors/pattern/main_screen.h"
#include "editors/pattern/pattern_help.h"
#include "editors/pattern/track_ops.h"
#include "editors/songfile/song_file.h"
#include "files/file_prompt.h"
#include "files/module_file.h"
#include "platform/key_tables.h"
#include "screen/attributes.h"
#include "screen/cell_screen.h"
#include "screen/input.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "sound/player.h"
#include "sound/voice.h"

namespace patterneditor {

namespace {

using layout::currentRowLine;

State& state() { return desk::current().pattern; }
song::EditorState& editor() { return desk::doc().editor; }

int32_t cursorX() { return layout::patternCellX(editor().cursorColumn) + state().cursorSubColumn; }

void drawHelp() {
    screen::drawHelpPage(patternHelpText, 3);
    screen::drawMarkup(patternNewKeysText, newKeysColumn, newKeysRow);
}

void applyEditFieldRule() {
    const int32_t sub = state().cursorSubColumn;
    if (sub == 0) state().editField = EditField::note;
    else if (sub == 4 || sub == 5) state().editField = EditField::instrument;
    else if (sub >= 7) state().editField = EditField::effect;
    // 1, 2, 3 and 6 keep the field the cursor came from.
}

void moveSubColumn(int32_t delta) {
    const int32_t target = state().cursorSubColumn + delta;
    if (target >= 0 && target <= 9) {
        hideCursor();
        state().cursorSubColumn = target;
        showCursor();
    }
    applyEditFieldRule();
}

void advanceRow() {
    song::stepRow(desk::doc(), 1);
    mainscreen::drawPatternView();
}

void setCell(int32_t field, int32_t value) {
    song::setSharedCell(desk::doc(), editor().cursorChannel, desk::doc().shared.currentRow.load(), field, value);
}

int32_t cell(int32_t field) {
    return song::editCell(desk::doc(), editor().cursorChannel, desk::doc().shared.currentRow.load(), field);
}

void moveCursorColumn(int32_t delta) {
    hideCursor();
    editor().cursorColumn += delta;
    editor().cursorChannel += delta;
    showCursor();
}

// Returns whether the view scrolled (the redraw mark).
bool scrollChannel(int32_t direction) {
    const int32_t column = editor().cursorColumn;
    if (direction > 0 ? column < layout::visibleChannels - 1 : column > 0) {
        moveCursorColumn(direction);
        return false;
    }
    const int32_t first = editor().firstVisibleChannel;
    if (direction > 0 ? first >= song::channelCount - layout::visibleChannels : first <= 0) return false;
    editor().firstVisibleChannel = first + direction;
    mainscreen::drawOrderView();
    editor().cursorChannel += direction;
    mainscreen::drawChannelNumbers();
    return true;
}

// Writes the buffer back with a playing song held, so it cannot change
// position halfway.
void storeEditBufferPaused() {
    player::PlayerPause pause(desk::player());
    song::storeEditBuffer(desk::doc());
}

void copyRow(int32_t channel, int32_t from, int32_t to) {
    for (int32_t f = 0; f < song::fieldsPerRow; ++f)
        song::setSharedCell(desk::doc(), channel, to, f, song::editCell(desk::doc(), channel, from, f));
}

void emptyRow(int32_t channel, int32_t row) {
    song::setSharedCell(desk::doc(), channel, row, song::fieldNote, song::noNote);
    for (int32_t f = song::fieldOctave; f < song::fieldsPerRow; ++f) song::setSharedCell(desk::doc(), channel, row, f, 0);
}

// Ins: rows below the cursor move down, the cursor row becomes empty.
void insertRow() {
    const int32_t row = desk::doc().shared.currentRow.load();
    const int32_t channel = editor().cursorChannel;
    for (int32_t r = song::lastRow; r > row; --r) copyRow(channel, r - 1, r);
    emptyRow(channel, row);
    storeEditBufferPaused();
}

// Backspace: deletes the row above the cursor.
bool deleteRowAbove() {
    if (!song::stepRow(desk::doc(), -1)) return false;
    const int32_t row = desk::doc().shared.currentRow.load();
    const int32_t channel = editor().cursorChannel;
    for (int32_t r = row; r < song::lastRow; ++r) copyRow(channel, r + 1, r);
    emptyRow(channel, song::lastRow);
    storeEditBufferPaused();
    return true;
}

// Note i in octave o from the note keys, searched in the documented order;
// false when the key is no note key.
bool noteFromKey(int32_t key, int32_t& note, int32_t& octave) {
    const int32_t base = editor().currentOctave;
    for (int32_t i = 0; i < 12; ++i) {
        if (tables::upperRowKeys[i] == key) { note = i; octave = base + 1; return true; }
        if (tables::lowerRowKeys[i] == key) { note = i; octave = base; return true; }
    }
    for (int32_t i = 0; i < 5; ++i) {
        if (tables::upperRowExtraKeys[i] == key) { note = i; octave = base + 2; return true; }
        if (tables::lowerRowExtraKeys[i] == key) { note = i; octave = base + 1; return true; }
    }
    return false;
}

void soundNote(int32_t note, int32_t octave) { midinotes::play(editor().cursorChannel, {note, octave}); }

// A note key, or a MIDI note-on, in the note column: the note with the
// current instrument into the cursor row, heard, and the cursor a row down.
void enterNote(int32_t note, int32_t octave) {
    setCell(song::fieldNote, note);
    setCell(song::fieldOctave, octave);
    setCell(song::fieldInstrument, editor().currentInstrument);
    // Sounded before the view is redrawn, so the redraw adds nothing to the
    // time from key to sound.
    soundNote(note, octave);
    advanceRow();
}

void noteFieldKey(const keys::Key& key) {
    if (key.code == keys::del) {
        setCell(song::fieldNote, song::noNote);
        setCell(song::fieldOctave, 0);
        setCell(song::fieldInstrument, 0);
        advanceRow();
        return;
    }
    int32_t note = 0, octave = 0;
    if (!noteFromKey(key.piano(), note, octave)) return;
    // Above the top octave the upper rows name notes that neither the chip
    // nor a module file can hold: nothing is entered.
    if (octave > song::lastOctave) return;
    enterNote(note, octave);
}

// A MIDI note: in the note column what the note key of its pitch does; in
// the other columns it is only heard, on the cursor channel.
void midiKey(const keys::Key& key) {
    if (keys::isMidiNoteOff(key.code)) {
        midinotes::release(key.code);
        return;
    }
    keys::Pitch pitch;
    if (!midinotes::pitchOf(key.code, pitch)) return;
    if (state().editField == EditField::note) enterNote(pitch.note, pitch.octave);
    else soundNote(pitch.note, pitch.octave);
    midinotes::sounded(key.code, editor().cursorChannel);
}

void instrumentFieldKey(const keys::Key& key) {
    if (key.code == keys::del) {
        setCell(song::fieldInstrument, 0);
        advanceRow();
        return;
    }
    const int32_t digit = song::hexDigitFromKey(key.code);
    if (digit < 0) return;
    int32_t value = cell(song::fieldInstrument);
    if (state().cursorSubColumn == 4) {
        if (digit >= 2) return;  // the high digit of 0..31 is 0 or 1
        value = digit * 16 + (value & 15);
    } else {
        value = (value & 16) + digit;
    }
    setCell(song::fieldInstrument, value);
    advanceRow();
}

void effectFieldKey(const keys::Key& key) {
    if (key.code == keys::del) {
        setCell(song::fieldEffect, 0);
        setCell(song::fieldParam, 0);
        advanceRow();
        return;
    }
    const int32_t digit = song::hexDigitFromKey(key.code);
    if (digit < 0) return;
    const int32_t param = cell(song::fieldParam);
    if (state().cursorSubColumn == 7) setCell(song::fieldEffect, digit);
    else if (state().cursorSubColumn == 8) setCell(song::fieldParam, digit * 16 + (param & 15));
    else setCell(song::fieldParam, (param & 240) + digit);
    advanceRow();
}

void fieldKey(const keys::Key& key) {
    switch (state().editField) {
        case EditField::note: noteFieldKey(key); break;
        case EditField::instrument: instrumentFieldKey(key); break;
        case EditField::effect: effectFieldKey(key); break;
    }
}

void showOctave() { screen::printAt(std::string(1, screen::hexDigit(editor().currentOctave)), 9, 47); }

void showInstrument() { screen::printHexAt(editor().currentInstrument, 8, 48); }

// "/" and "*" step the entry octave, "<" and ">" the current instrument,
// each within its range; the main screen shows the new value.
void stepWithin(int32_t& value, int32_t delta, int32_t low, int32_t high, void (*show)()) {
    if (value + delta < low || value + delta > high) return;
    value += delta;
    show();
}

void togglePlay() {
    screen::printAt("     ", 0, 0);  // blanks the play clock
    player::togglePlayback(desk::player());
}

// A file prompt or dialog covers the views; the whole screen comes back.
template <typename Asking>
auto withViewsCovered(Asking ask) {
    desk::player().shared.viewsVisible.store(0);
    auto answer = ask();
    redrawEditorScreen();
    desk::player().shared.viewsVisible.store(1);
    return answer;
}

void songFileKey(bool load) {
    const std::string said = withViewsCovered([load] { return load ? songfile::load() : songfile::save(); });
    if (!said.empty()) files::showStatus(said);
}

// Ctrl+R, Ctrl+Shift+R: the name, then the export runs on while the
// editor goes on.
void exportKey(bool stems) {
    if (songexport::refuseWhileRunning()) return;
    const std::optional<std::string> name = withViewsCovered([stems] { return songexport::askName(stems); });
    if (name) songexport::start(*name, stems, session::songFile());
}

// Up/Down: Shift extends the block, a plain move removes the mark.
bool moveRow(int32_t delta, bool shift) {
    const int32_t target = desk::doc().shared.currentRow.load() + delta;
    if (target < 0 || target > song::lastRow) return false;
    if (shift) trackops::extendBlock(delta < 0);
    else trackops::removeBlockMark();
    desk::doc().shared.currentRow.store(target);
    return true;
}

bool jumpRow(int32_t target) {
    desk::doc().shared.currentRow.store(std::clamp(target, 0, song::lastRow));
    trackops::removeBlockMark();
    return true;
}

// What a key asks of the editor loop once handled.
enum class After { stay, redrawView, drawn, leave };

After cursorKey(const keys::Key& key) {
    const int32_t row = desk::doc().shared.currentRow.load();
    switch (key.code) {
        case keys::up: return moveRow(-1, key.shift) ? After::redrawView : After::stay;
        case keys::down: return moveRow(+1, key.shift) ? After::redrawView : After::stay;
        case keys::left: moveSubColumn(-1); return After::stay;
        case keys::right: moveSubColumn(+1); return After::stay;
        case keys::pgUp: jumpRow(row - 16); return After::redrawView;
        case keys::pgDn: jumpRow(row + 16); return After::redrawView;
        case keys::home: jumpRow(0); return After::redrawView;
        case keys::end: jumpRow(song::lastRow); return After::redrawView;
        case keys::ctrlRight:
        case keys::ctrlLeft: {
            const bool scrolled = scrollChannel(key.code == keys::ctrlRight ? +1 : -1);
            trackops::removeBlockMark();
            return scrolled ? After::redrawView : After::stay;
        }
        default: return After::drawn;
    }
}

// The keys of the editor itself; false for a key that is not one of them.
bool commandKey(const keys::Key& key, After& after) {
    after = After::stay;
    switch (key.code) {
        case keys::space:
            togglePlay();
            trackops::removeBlockMark();
            return true;
        case keys::slash: stepWithin(editor().currentOctave, -1, 0, song::lastOctave, showOctave); return true;
        case keys::star: stepWithin(editor().currentOctave, +1, 0, song::lastOctave, showOctave); return true;
        case keys::less: stepWithin(editor().currentInstrument, -1, 1, song::lastInstrument, showInstrument); return true;
        case keys::greater: stepWithin(editor().currentInstrument, +1, 1, song::lastInstrument, showInstrument); return true;
        case keys::ins:
            insertRow();
            after = After::redrawView;
            return true;
        case keys::backspace: after = deleteRowAbove() ? After::redrawView : After::stay; return true;
        case keys::altM: channelmute::toggleMute(editor().cursorChannel); return true;
        case keys::altS: channelmute::toggleSolo(editor().cursorChannel); return true;
        case keys::f4: songFileKey(true); return true;
        case keys::f5: songFileKey(false); return true;
        case keys::f10:
            chipview::run(togglePlay);
            redrawEditorScreen();
            return true;
        case keys::ctrlR: exportKey(key.shift); return true;
        case keys::ctrlC: songexport::cancel(); return true;
        case session::songChanged:  // undo, redo or restore
            songfile::follow(session::songFile());
            trackops::removeBlockMark();
            redrawEditorScreen();
            return true;
        default: return false;
    }
}

// Keys of the other operations, then the field under the cursor.
After editKey(const keys::Key& key) {
    if (keys::isMidiNoteOn(key.code) || keys::isMidiNoteOff(key.code)) {
        midiKey(key);
        return After::drawn;  // a note entered drew the view itself
    }
    const trackops::Outcome outcome = trackops::handleKey(key);
    if (outcome == trackops::Outcome::notMine) {
        fieldKey(key);
        return After::drawn;  // field keys draw the view themselves
    }
    if (outcome == trackops::Outcome::redrawScreen) redrawEditorScreen();
    return outcome == trackops::Outcome::redraw ? After::redrawView : After::stay;
}

// The editor to go to for a leaving key, or none.
std::optional<Mode> leavingKey(const keys::Key& key) {
    switch (key.code) {
        case keys::f1:
            trackops::removeBlockMark();
            hideCursor();
            return Mode::order;
        case keys::f3:
            hideCursor();
            trackops::removeBlockMark();
            return Mode::instrument;
        case keys::esc:
        case keys::windowClose:
            if (session::mayLeave(key.code)) return Mode::end;
            return std::nullopt;
        default: return std::nullopt;
    }
}

After handleKey(const keys::Key& key) {
    const After moved = cursorKey(key);
    if (moved != After::drawn) return moved;
    After after = After::stay;
    if (commandKey(key, after)) return after;
    return editKey(key);
}

}  // namespace

void showCursor() { screen::setCellAttr(cursorX(), currentRowLine, attr::cursor); }
void hideCursor() { screen::setCellAttr(cursorX(), currentRowLine, attr::currentLine); }

void redrawEditorScreen() {
    mainscreen::redrawAll();
    showCursor();
    drawHelp();
}

Mode runPatternEditor() {
    state() = State{};
    trackops::forgetBlock();
    songfile::beginRun();
    showCursor();
    drawHelp();

    for (;;) {
        const keys::Key key = session::waitKey();
        if (const std::optional<Mode> next = leavingKey(key)) return *next;
        if (key.code == keys::esc || key.code == keys::windowClose) continue;  // leaving was refused
        if (handleKey(key) != After::redrawView) continue;
        mainscreen::drawPatternView();
        if (trackops::block().column >= 0) trackops::paintBlockHighlight();
    }
}

}  // namespace patterneditor
