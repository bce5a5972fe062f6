#include "editors/pattern/pattern_editor.h"
#include "editors/desk/desk.h"

#include <string>
#include <utility>

#include "editors/export/song_export.h"
#include "editors/history/session.h"
#include "editors/midi/midi_notes.h"
#include "editors/pattern/channel_mute.h"
#include "editors/pattern/chip_view.h"
#include "editors/pattern/layout.h"
#include "editors/pattern/main_screen.h"
#include "editors/pattern/pattern_help.h"
#include "editors/pattern/track_ops.h"
#include "files/file_prompt.h"
#include "files/module_file.h"
#include "screen/cell_screen.h"
#include "screen/input.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "sound/player.h"
#include "sound/voice.h"

namespace patterneditor {

namespace {

enum class EditField { note, instrument, effect };

// Run state: set afresh at each entry.
int32_t cursorSubColumn = 0;
EditField editField = EditField::note;
std::string moduleFileName;
std::string exportFileName;  // kept for the whole run
std::string offeredFileName;

using layout::currentRowLine;

int32_t cursorX() { return layout::patternCellX(desk::doc().editor.cursorColumn) + cursorSubColumn; }

void drawHelp() {
    screen::drawHelpPage(patternHelpText, 3);
}

void applyEditFieldRule() {
    if (cursorSubColumn == 0) editField = EditField::note;
    else if (cursorSubColumn == 4 || cursorSubColumn == 5) editField = EditField::instrument;
    else if (cursorSubColumn >= 7) editField = EditField::effect;
    // 1, 2, 3 and 6 keep the field the cursor came from.
}

void moveSubColumn(int32_t delta) {
    const int32_t target = cursorSubColumn + delta;
    if (target >= 0 && target <= 9) {
        hideCursor();
        cursorSubColumn = target;
        showCursor();
    }
    applyEditFieldRule();
}

void advanceRow() {
    song::stepRow(desk::doc(), 1);
    mainscreen::drawPatternView();
}

void setCell(int32_t field, int32_t value) {
    song::setSharedCell(desk::doc(), desk::doc().editor.cursorChannel, desk::doc().shared.currentRow.load(), field, value);
}

int32_t cell(int32_t field) { return song::editCell(desk::doc(), desk::doc().editor.cursorChannel, desk::doc().shared.currentRow.load(), field); }

void channelRight() {
    if (desk::doc().editor.cursorColumn < 4) {
        hideCursor();
        desk::doc().editor.cursorColumn = desk::doc().editor.cursorColumn + 1;
        desk::doc().editor.cursorChannel = desk::doc().editor.cursorChannel + 1;
        showCursor();
    }
}

// Returns whether the view scrolled (the redraw mark).
bool scrollChannel(int32_t direction) {
    if (direction > 0) {
        if (desk::doc().editor.cursorColumn < 4) {
            channelRight();
            return false;
        }
        if (desk::doc().editor.firstVisibleChannel >= 4) return false;
    } else {
        if (desk::doc().editor.cursorColumn > 0) {
            hideCursor();
            desk::doc().editor.cursorColumn = desk::doc().editor.cursorColumn - 1;
            desk::doc().editor.cursorChannel = desk::doc().editor.cursorChannel - 1;
            showCursor();
            return false;
        }
        if (desk::doc().editor.firstVisibleChannel <= 0) return false;
    }
    desk::doc().editor.firstVisibleChannel = desk::doc().editor.firstVisibleChannel + direction;
    mainscreen::drawOrderView();
    desk::doc().editor.cursorChannel = desk::doc().editor.cursorChannel + direction;
    mainscreen::drawChannelNumbers();
    return true;
}

// Writes the buffer back with a playing song held, so it cannot change
// position halfway.
void storeEditBufferPaused() {
    player::PlayerPause pause(desk::live());
    song::storeEditBuffer(desk::doc());
}

// Ins: rows below the cursor move down, the cursor row becomes empty.
void insertRow() {
    const int32_t row = desk::doc().shared.currentRow.load();
    const int32_t channel = desk::doc().editor.cursorChannel;
    for (int32_t r = song::lastRow; r > row; --r)
        for (int32_t f = 0; f < song::fieldsPerRow; ++f)
            song::setSharedCell(desk::doc(), channel, r, f, song::editCell(desk::doc(), channel, r - 1, f));
    song::setSharedCell(desk::doc(), channel, row, song::fieldNote, song::noNote);
    for (int32_t f = song::fieldOctave; f < song::fieldsPerRow; ++f) song::setSharedCell(desk::doc(), channel, row, f, 0);
    storeEditBufferPaused();
}

// Backspace: deletes the row above the cursor.
bool deleteRowAbove() {
    if (!song::stepRow(desk::doc(), -1)) return false;
    const int32_t row = desk::doc().shared.currentRow.load();
    const int32_t channel = desk::doc().editor.cursorChannel;
    for (int32_t r = row; r < song::lastRow; ++r)
        for (int32_t f = 0; f < song::fieldsPerRow; ++f)
            song::setSharedCell(desk::doc(), channel, r, f, song::editCell(desk::doc(), channel, r + 1, f));
    song::setSharedCell(desk::doc(), channel, song::lastRow, song::fieldNote, song::noNote);
    for (int32_t f = song::fieldOctave; f < song::fieldsPerRow; ++f) song::setSharedCell(desk::doc(), channel, song::lastRow, f, 0);
    storeEditBufferPaused();
    return true;
}

// Note i in octave o from the note keys, searched in the documented order;
// false when the key is no note key.
bool noteFromKey(int32_t key, int32_t& note, int32_t& octave) {
    const int32_t base = desk::doc().editor.currentOctave;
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

void soundNote(int32_t note, int32_t octave) { midinotes::play(desk::doc().editor.cursorChannel, {note, octave}); }

// A note key, or a MIDI note-on, in the note column: the note with the
// current instrument into the cursor row, heard, and the cursor a row down.
void enterNote(int32_t note, int32_t octave) {
    setCell(song::fieldNote, note);
    setCell(song::fieldOctave, octave);
    setCell(song::fieldInstrument, desk::doc().editor.currentInstrument);
    // Sounded before the view is redrawn, so the redraw adds nothing to the
    // time from key to sound.
    soundNote(note, octave);
    advanceRow();
}

void noteFieldKey(int32_t key) {
    if (key == keys::del) {
        setCell(song::fieldNote, song::noNote);
        setCell(song::fieldOctave, 0);
        setCell(song::fieldInstrument, 0);
        advanceRow();
        return;
    }
    int32_t note = 0, octave = 0;
    if (!noteFromKey(screen::pianoKey(key), note, octave)) return;
    // Above the top octave the upper rows name notes that neither the chip
    // nor a module file can hold: nothing is entered.
    if (octave > song::lastOctave) return;
    enterNote(note, octave);
}

// A MIDI note: in the note column what the note key of its pitch does; in
// the other columns it is only heard, on the cursor channel.
void midiKey(int32_t key) {
    if (keys::isMidiNoteOff(key)) {
        midinotes::release(key);
        return;
    }
    keys::Pitch pitch;
    if (!midinotes::pitchOf(key, pitch)) return;
    if (editField == EditField::note) enterNote(pitch.note, pitch.octave);
    else soundNote(pitch.note, pitch.octave);
    midinotes::sounded(key, desk::doc().editor.cursorChannel);
}

void instrumentFieldKey(int32_t key) {
    if (key == keys::del) {
        setCell(song::fieldInstrument, 0);
        advanceRow();
        return;
    }
    const int32_t digit = song::hexDigitFromKey(key);
    if (digit < 0) return;
    int32_t value = cell(song::fieldInstrument);
    if (cursorSubColumn == 4) {
        if (digit >= 2) return;  // the high digit of 0..31 is 0 or 1
        value = digit * 16 + (value & 15);
    } else {
        value = (value & 16) + digit;
    }
    setCell(song::fieldInstrument, value);
    advanceRow();
}

void effectFieldKey(int32_t key) {
    if (key == keys::del) {
        setCell(song::fieldEffect, 0);
        setCell(song::fieldParam, 0);
        advanceRow();
        return;
    }
    const int32_t digit = song::hexDigitFromKey(key);
    if (digit < 0) return;
    const int32_t param = cell(song::fieldParam);
    if (cursorSubColumn == 7) setCell(song::fieldEffect, digit);
    else if (cursorSubColumn == 8) setCell(song::fieldParam, digit * 16 + (param & 15));
    else setCell(song::fieldParam, (param & 240) + digit);
    advanceRow();
}

void fieldKey(int32_t key) {
    switch (editField) {
        case EditField::note: noteFieldKey(key); break;
        case EditField::instrument: instrumentFieldKey(key); break;
        case EditField::effect: effectFieldKey(key); break;
    }
}

void showOctave() {
    screen::printAt(std::string(1, screen::hexDigit(desk::doc().editor.currentOctave)), 9, 47);
}

void showInstrument() { screen::printHexAt(desk::doc().editor.currentInstrument, 8, 48); }

void togglePlay() {
    screen::printAt("     ", 0, 0);  // blanks the play clock
    player::togglePlayback(desk::live());
}

void moduleKey(bool load) {
    desk::live().shared.viewsVisible.store(0);
    files::FileResult result;
    if (files::askFileName(moduleFileName, load ? "Load from file" : "Save to file") == 1) {
        storeEditBufferPaused();
        if (load) {
            player::stopPlayback(desk::live());
            result = files::loadModule(desk::doc().song, moduleFileName);
            if (result.ok) player::startFromTop(desk::live());
            if (result.ok && result.imported) {
                moduleFileName = files::moduleNameFor(moduleFileName);
                session::songImported(moduleFileName);
            } else if (result.ok) {
                session::songLoaded(moduleFileName);
            }
        } else {
            result = files::saveModule(desk::doc().song, moduleFileName);
            if (result.ok) session::songSaved(moduleFileName);
        }
    }
    redrawEditorScreen();
    desk::live().shared.viewsVisible.store(1);
    if (!result.ok) files::showStatus((load ? "Load failed: " : "Save failed: ") + result.reason);
    else if (!result.notice.empty()) files::showStatus(result.notice);
}

// Ctrl+R, Ctrl+Shift+R: the name, then the export runs on while the
// editor goes on.
void exportKey(bool stems) {
    if (songexport::running()) {
        songexport::start({}, stems);  // says why not
        return;
    }
    desk::live().shared.viewsVisible.store(0);
    const bool named =
        files::askFileName(exportFileName, stems ? "Stems to" : "Export to", platform::FileChoice::exportSound) == 1;
    redrawEditorScreen();
    desk::live().shared.viewsVisible.store(1);
    if (named) songexport::start(exportFileName, stems);
}

// Up/Down: Shift extends the block, a plain move removes the mark.
bool moveRow(int32_t delta) {
    const int32_t target = desk::doc().shared.currentRow.load() + delta;
    if (target < 0 || target > song::lastRow) return false;
    if (screen::isShiftHeld()) trackops::extendBlock(delta < 0);
    else trackops::removeBlockMark();
    desk::doc().shared.currentRow.store(target);
    return true;
}

bool jumpRow(int32_t target) {
    desk::doc().shared.currentRow.store(target < 0 ? 0 : (target > song::lastRow ? song::lastRow : target));
    trackops::removeBlockMark();
    return true;
}

}  // namespace

void showCursor() { screen::setCellAttr(cursorX(), currentRowLine, 62); }
void hideCursor() { screen::setCellAttr(cursorX(), currentRowLine, 23); }

void redrawEditorScreen() {
    mainscreen::redrawAll();
    showCursor();
    drawHelp();
}

void offerModuleFileName(const std::string& fileName) { offeredFileName = fileName; }

int32_t runPatternEditor() {
    cursorSubColumn = 0;
    editField = EditField::note;
    trackops::blockColumn = -1;
    moduleFileName = std::exchange(offeredFileName, {});

    showCursor();
    drawHelp();

    for (;;) {
        const int32_t key = session::waitKey();
        bool redraw = false;
        switch (key) {
            case keys::up: redraw = moveRow(-1); break;
            case keys::down: redraw = moveRow(+1); break;
            case keys::left: moveSubColumn(-1); break;
            case keys::right: moveSubColumn(+1); break;
            case keys::pgUp: redraw = jumpRow(desk::doc().shared.currentRow.load() - 16); break;
            case keys::pgDn: redraw = jumpRow(desk::doc().shared.currentRow.load() + 16); break;
            case keys::home: redraw = jumpRow(0); break;
            case keys::end: redraw = jumpRow(song::lastRow); break;
            case keys::ctrlRight:
                redraw = scrollChannel(+1);
                trackops::removeBlockMark();
                break;
            case keys::ctrlLeft:
                redraw = scrollChannel(-1);
                trackops::removeBlockMark();
                break;
            case keys::space:
                togglePlay();
                trackops::removeBlockMark();
                break;
            case keys::slash:
                if (desk::doc().editor.currentOctave > 0) {
                    desk::doc().editor.currentOctave = desk::doc().editor.currentOctave - 1;
                    showOctave();
                }
                break;
            case keys::star:
                if (desk::doc().editor.currentOctave < song::lastOctave) {
                    desk::doc().editor.currentOctave = desk::doc().editor.currentOctave + 1;
                    showOctave();
                }
                break;
            case keys::less:
                if (desk::doc().editor.currentInstrument > 1) {
                    desk::doc().editor.currentInstrument = desk::doc().editor.currentInstrument - 1;
                    showInstrument();
                }
                break;
            case keys::greater:
                if (desk::doc().editor.currentInstrument < song::lastInstrument) {
                    desk::doc().editor.currentInstrument = desk::doc().editor.currentInstrument + 1;
                    showInstrument();
                }
                break;
            case keys::ins:
                insertRow();
                redraw = true;
                break;
            case keys::backspace: redraw = deleteRowAbove(); break;
            case keys::altM: channelmute::toggleMute(desk::doc().editor.cursorChannel); break;
            case keys::altS: channelmute::toggleSolo(desk::doc().editor.cursorChannel); break;
            case keys::f4: moduleKey(true); break;
            case keys::f10:
                chipview::run(togglePlay);
                redrawEditorScreen();
                break;
            case keys::f5: moduleKey(false); break;
            case songexport::exportKey: exportKey(screen::isShiftHeld()); break;
            case songexport::cancelKey: songexport::cancel(); break;
            case keys::f1:
                trackops::removeBlockMark();
                hideCursor();
                return 2;
            case keys::f3:
                hideCursor();
                trackops::removeBlockMark();
                return 3;
            case keys::esc:
            case keys::windowClose:
                if (session::mayLeave(key)) return 0;
                break;
            case session::songChanged:  // undo, redo or restore
                trackops::removeBlockMark();
                redrawEditorScreen();
                break;
            default: {
                if (keys::isMidiNoteOn(key) || keys::isMidiNoteOff(key)) {
                    midiKey(key);
                    continue;  // a note entered drew the view itself
                }
                const trackops::Outcome outcome = trackops::handleKey(key);
                if (outcome == trackops::Outcome::notMine) {
                    fieldKey(key);
                    continue;  // field keys draw the view themselves
                }
                if (outcome == trackops::Outcome::redrawScreen) redrawEditorScreen();
                redraw = outcome == trackops::Outcome::redraw;
                break;
            }
        }
        if (redraw) {
            mainscreen::drawPatternView();
            if (trackops::blockColumn >= 0) trackops::paintBlockHighlight();
        }
    }
}

}  // namespace patterneditor
