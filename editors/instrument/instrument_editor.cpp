#include "editors/instrument/instrument_editor.h"
#include "editors/desk/desk.h"

#include <optional>
#include <string>
#include <utility>

#include "editors/history/history.h"
#include "editors/session/session.h"
#include "editors/instrument/bank_list.h"
#include "editors/instrument/instrument_fields.h"
#include "editors/instrument/instrument_file.h"
#include "editors/instrument/instrument_help.h"
#include "files/byte_file.h"
#include "editors/midi/midi_notes.h"
#include "editors/pattern/main_screen.h"
#include "files/file_prompt.h"
#include "screen/cell_screen.h"
#include "screen/input.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "sound/player.h"
#include "sound/voice.h"

namespace instreditor {

namespace {

State& state() { return desk::current().instrument; }

constexpr int32_t testChannel = 8;
constexpr int32_t plainAttr = 0x07;
constexpr int32_t barAttr = 0x17;
constexpr int32_t digitAttr = 0x3E;
constexpr int32_t frameAttr = 0x5E;
constexpr int32_t barWidth = 10;

struct Label {
    int32_t x, y;
    const char* text;
};
constexpr std::array<Label, 14> labels{{{12, 17, "Nr."},
                                        {op1Column, 18, "Op.1"},
                                        {op2Column, 18, "Op.2"},
                                        {12, 20, "Multiple"},
                                        {12, 21, "Level"},
                                        {12, 22, "Att / Dec"},
                                        {12, 23, "Sus / Rel"},
                                        {12, 24, "Vibrato"},
                                        {12, 25, "Tremolo"},
                                        {12, 26, "EG Sustain"},
                                        {12, 27, "Waveform"},
                                        {12, 28, "Feedback"},
                                        {12, 29, "Connection"},
                                        {12, 32, "Test note:"}}};

void drawHelp() {
    screen::drawHelpPage(instrumentHelpText, 14);
}

void drawInstrumentFrame() {
    screen::drawBox(10, 15, 40, 20, frameAttr);
    screen::fillCharRect(11, 16, 38, 18, " ");
    screen::fillAttrRect(11, 16, 38, 18, plainAttr);
    for (const Label& label : labels) screen::printAt(label.text, label.x, label.y);
}

// The whole instrument goes into the bank in one locked write, so the player
// never programs a channel from a half-packed instrument.
tables::Instrument packInto(int32_t slot) {
    const tables::Instrument values = packInstrument(state().fields);
    song::writeInstrument(desk::doc(), slot, values);
    return values;
}

void unpackFrom(int32_t slot) { state().fields = unpackInstrument(song::readInstrument(desk::doc(), slot)); }

void drawOperatorFields(int32_t base, int32_t column) {
    for (int32_t i = 0; i < 4; ++i) screen::printAt(screen::hexText(state().fields[base + i]), column, firstFieldRow + i);
    screen::printAt(flagText(state().fields[base + vibrato]), column, 24);
    screen::printAt(flagText(state().fields[base + tremolo]), column, 25);
    screen::printAt(flagText(state().fields[base + egSustain]), column, 26);
    screen::printAt(waveformText(state().fields[base + waveform]), column, 27);
}

// Draws every value, packs, and reprograms the channels holding the
// instrument: the one way an edit reaches the chip.
// The fields as they are now become the current instrument, and every
// channel holding it sounds with it at once.
void applyFields() {
    const int32_t slot = desk::doc().editor.currentInstrument;
    sound::reprogramHolders(desk::player().voices, slot, packInto(slot));
}

void drawInstrumentFields() {
    screen::printAt(screen::hexText(desk::doc().editor.currentInstrument), 15, 17);
    drawOperatorFields(op1Fields, op1Column);
    drawOperatorFields(op2Fields, op2Column);
    screen::printAt(screen::hexText(state().fields[feedbackField]), op1Column, 28);
    screen::printAt(connectionText(state().fields[connectionField]), op1Column, 29);
    const std::string note{tables::noteNameLetter[state().testNote.note], tables::noteNameSign[state().testNote.note],
                           static_cast<char>('0' + state().testNote.octave)};
    screen::printAt(note, 23, 32);
}

// What the editor shows is what the bank holds and the channels play: the
// fields are applied (which also brings a value read from a file into the
// fields' ranges), then drawn.
void showInstrumentFields() {
    applyFields();
    drawInstrumentFields();
}

FieldKind cursorKind() { return fieldKindAt(state().fieldRow, state().fieldIndex); }

// Digits typed into one field, with moves between its two digits, are one undo step.
void continueDigitRun() { desk::current().history.continueRun(1 + desk::doc().editor.currentInstrument * fieldCount + state().fieldIndex); }

void barOff() { screen::fillAttrRun(state().fieldColumn, state().fieldRow, barWidth, plainAttr); }

void placeFieldCursor() {
    screen::fillAttrRun(state().fieldColumn, state().fieldRow, barWidth, barAttr);
    state().fieldIndex = fieldIndexAt(state().fieldColumn, state().fieldRow);
    if (cursorKind() == FieldKind::hex) screen::setCellAttr(state().fieldColumn + state().fieldNibble, state().fieldRow, digitAttr);
}

void moveRow(int32_t delta) {
    barOff();
    state().fieldRow += delta;
    placeFieldCursor();
}

void switchColumn() {
    barOff();
    state().fieldColumn = state().fieldColumn == op1Column ? op2Column : op1Column;
    placeFieldCursor();
}

void switchNibble() {
    screen::setCellAttr(state().fieldColumn + state().fieldNibble, state().fieldRow, barAttr);
    state().fieldNibble = 1 - state().fieldNibble;
    screen::setCellAttr(state().fieldColumn + state().fieldNibble, state().fieldRow, digitAttr);
}

// Left/Right: digits on a hex field, flip a flag, or cycle the waveform.
void sideKey(int32_t direction) {
    switch (cursorKind()) {
        case FieldKind::hex:
            continueDigitRun();
            switchNibble();
            return;
        case FieldKind::toggle: state().fields[state().fieldIndex] = state().fields[state().fieldIndex] == 0 ? 1 : 0; break;
        case FieldKind::waveform: state().fields[state().fieldIndex] = (state().fields[state().fieldIndex] + direction) & 3; break;
        case FieldKind::none: return;
    }
    showInstrumentFields();
}

void enterFieldDigit(int32_t key) {
    const int32_t digit = song::hexDigitFromKey(key);
    if (digit < 0) return;
    int32_t& field = state().fields[state().fieldIndex];
    const int32_t typed = state().fieldNibble == 0 ? (digit * 16) | (field & 0x0F) : (field & 0xF0) | digit;
    // A value beyond the field's bits is refused, as keys at a limit are.
    if (typed > fieldLimit(state().fieldIndex)) return;
    field = typed;
    // The highlight stays on this digit; Left/Right move to the other one.
    showInstrumentFields();
}

// Channel 8 no longer holds any bank instrument afterwards, so the player
// programs its next instrument there afresh.
void silenceTestChannel() {
    sound::keyOff(desk::player().voices, testChannel);
    sound::programValues(desk::player().voices, testChannel, tables::silentInstrument, sound::noInstrument);
}

// The test note with `values` on channel 8 at `pitch`, recorded as
// `recordAs` (a slot, or noInstrument for a bank's instrument not yet taken).
void soundTestNote(const tables::Instrument& values, int32_t recordAs, int32_t fnumber, int32_t block) {
    sound::keyOff(desk::player().voices, testChannel);
    sound::programValues(desk::player().voices, testChannel, tables::silentInstrument, sound::noInstrument);
    // Record what the channel now holds: later edits reach the test note, and
    // a song playing on channel 8 reprograms its own instrument. The test
    // note sounds even when channel 8 is muted in the pattern editor.
    sound::programValues(desk::player().voices, testChannel, values, recordAs, true);
    sound::noteOn(desk::player().voices, testChannel, fnumber, block, true);
}

void soundTestNote(const tables::Instrument& values, int32_t recordAs, const keys::Pitch& pitch) {
    soundTestNote(values, recordAs, tables::fnumTable[pitch.note], pitch.octave);
}

keys::Pitch testPitch() { return state().testNote; }

// The current instrument: Space at the test note, a MIDI note-on at its own.
void playTestNote(const keys::Pitch& pitch) {
    const int32_t slot = desk::doc().editor.currentInstrument;
    soundTestNote(packInto(slot), slot, pitch);
}

// A bank's instrument in the list, played as Space plays the current one;
// one taken from a register log at the pitch the log played it most.
void auditionValues(const banks::BankInstrument& instrument) {
    if (instrument.block >= 0) soundTestNote(instrument.values, sound::noInstrument, instrument.fnumber, instrument.block);
    else soundTestNote(instrument.values, sound::noInstrument, testPitch());
}

// A MIDI note-on plays the test note at its pitch (the test note shown stays
// as it is); its note-off keys it off.
void midiKey(int32_t key) {
    keys::Pitch pitch;
    if (keys::isMidiNoteOff(key)) {
        midinotes::release(key);
    } else if (midinotes::pitchOf(key, pitch)) {
        playTestNote(pitch);
        midinotes::sounded(key, testChannel);
    }
}

// Returns whether the pitch moved.
bool stepTestNote(int32_t direction) {
    keys::Pitch& test = state().testNote;
    if (direction < 0) {
        if (test.note > 0) --test.note;
        else if (test.octave > 0) { --test.octave; test.note = 11; }
        else return false;
    } else {
        if (test.note < 11) ++test.note;
        else if (test.octave < song::lastOctave) { ++test.octave; test.note = 0; }
        else return false;
    }
    return true;
}

void changeInstrument(int32_t delta) {
    silenceTestChannel();
    packInto(desk::doc().editor.currentInstrument);
    desk::doc().editor.currentInstrument = desk::doc().editor.currentInstrument + delta;
    unpackFrom(desk::doc().editor.currentInstrument);
    showInstrumentFields();
}

// Views covered by the window must not be drawn over it: requests raised
// before viewsVisible went to 0 are dropped (leaving redraws everything).
void dropViewRequests() {
    desk::player().shared.redrawPatternFlag.store(0);
    desk::player().shared.redrawOrderFlag.store(0);
}

void redrawAfterFile() {
    mainscreen::redrawAll();
    drawInstrumentFrame();
    showInstrumentFields();
    drawHelp();
    placeFieldCursor();
    dropViewRequests();
}

// The bank's list over the editor; Enter copies the chosen instrument into
// the current one (the whole F4 is one undo step). Returns the status line.
std::string chooseFromBank(const banks::Bank& bank, const std::string& fileName, bool& windowClosed) {
    const int32_t chosen = banklist::chooseFromBank(bank, bank.format + " bank: " + files::baseName(fileName), auditionValues);
    silenceTestChannel();
    windowClosed = chosen == banklist::windowClosed;
    if (chosen < 0) return {};
    const banks::BankInstrument& instrument = bank.instruments[static_cast<size_t>(chosen)];
    song::writeInstrument(desk::doc(), desk::doc().editor.currentInstrument, instrument.values);
    unpackFrom(desk::doc().editor.currentInstrument);
    std::string status = "Took " + std::to_string(chosen + 1) + (instrument.name.empty() ? "" : " " + instrument.name);
    if (!instrument.lost.empty()) status += " (lost: " + instrument.lost + ")";
    return status;
}

// Loads state().fileName as F4 does once the name is known. Returns
// whether the window's close request came while a bank list was open.
bool loadNamedFile() {
    const int32_t slot = desk::doc().editor.currentInstrument;
    banks::Bank bank;
    const files::FileResult result = loadInstrumentFile(state().fileName, slot, &bank);
    std::string status;
    bool windowClosed = false;
    if (result.ok && !bank.instruments.empty()) {
        redrawAfterFile();  // the prompt goes before the list is drawn
        status = chooseFromBank(bank, state().fileName, windowClosed);
    } else if (result.ok) {
        unpackFrom(slot);
    }
    // A failed load leaves the slot as it was; the fields stay too.
    redrawAfterFile();
    if (!result.ok) files::showStatus("Load failed: " + result.reason);
    else if (!status.empty()) files::showStatus(status);
    else if (!result.notice.empty()) files::showStatus(result.notice);
    return windowClosed;
}

void saveKey() {
    files::FileResult result;
    if (files::askFileName(state().fileName, "Save to file")) {
        packInto(desk::doc().editor.currentInstrument);
        result = saveInstrumentFile(state().fileName, desk::doc().editor.currentInstrument);
    }
    redrawAfterFile();
    if (!result.ok) files::showStatus("Save failed: " + result.reason);
}

// Returns whether the window's close request came meanwhile.
bool loadKey() {
    if (files::askFileName(state().fileName, "Load from file", platform::FileChoice::loadInstrument)) return loadNamedFile();
    redrawAfterFile();
    return false;
}

desk::Mode leave(desk::Mode nextMode) {
    packInto(desk::doc().editor.currentInstrument);
    mainscreen::redrawAll();
    desk::player().shared.viewsVisible.store(1);
    silenceTestChannel();
    return nextMode;
}

// The editor's window over the views, the fields of the current
// instrument and the cursor on the first field.
void enter() {
    drawHelp();
    desk::player().shared.viewsVisible.store(0);
    drawInstrumentFrame();
    unpackFrom(desk::doc().editor.currentInstrument);
    showInstrumentFields();
    state().fieldColumn = op1Column;
    state().fieldRow = firstFieldRow;
    state().fieldNibble = 0;
    placeFieldCursor();
    dropViewRequests();
}

// Cursor, test note and clipboard keys; false for a key that is none of them.
bool fieldKey(const keys::Key& key) {
    const int32_t instrument = desk::doc().editor.currentInstrument;
    switch (key.code) {
        case keys::less:
            if (instrument > 1) changeInstrument(-1);
            return true;
        case keys::greater:
            if (instrument < song::lastInstrument) changeInstrument(+1);
            return true;
        case keys::up:
            if (state().fieldRow > firstFieldRow) moveRow(-1);
            return true;
        case keys::down:
            if (state().fieldRow < lastFieldRow) moveRow(+1);
            return true;
        case keys::ctrlLeft:
        case keys::ctrlRight: switchColumn(); return true;
        case keys::left: sideKey(-1); return true;
        case keys::right: sideKey(+1); return true;
        case keys::minus:
        case keys::plus:
            if (stepTestNote(key.code == keys::plus ? +1 : -1)) drawInstrumentFields();
            return true;
        case keys::space: playTestNote(testPitch()); return true;
        case keys::f5: saveKey(); return true;
        case keys::f7: packInto(song::clipboardSlot); return true;
        case keys::f8:
            unpackFrom(song::clipboardSlot);
            showInstrumentFields();
            return true;
        case session::songChanged:  // undo, redo or restore
            unpackFrom(instrument);
            redrawAfterFile();
            return true;
        default: return false;
    }
}

// The mode to leave for, or none.
std::optional<desk::Mode> leavingKey(const keys::Key& key) {
    switch (key.code) {
        case keys::windowClose:
            if (session::mayLeave(key.code)) return desk::Mode::end;
            return std::nullopt;
        case keys::f1: return desk::Mode::order;
        case keys::f2: return desk::Mode::pattern;
        case keys::f4:
            if (loadKey()) return desk::Mode::end;
            return std::nullopt;
        default: return std::nullopt;
    }
}

// A MIDI note sounds; any other key is a digit for the hex field under the cursor.
void otherKey(const keys::Key& key) {
    if (keys::isMidiNoteOn(key.code) || keys::isMidiNoteOff(key.code)) {
        midiKey(key.code);
    } else if (cursorKind() == FieldKind::hex) {
        continueDigitRun();
        enterFieldDigit(key.code);
    }
}

}  // namespace

desk::Mode runInstrumentEditor() {
    enter();
    if (!state().fileOnEntry.empty()) {
        state().fileName = std::exchange(state().fileOnEntry, {});
        if (loadNamedFile()) return leave(desk::Mode::end);
    }
    for (;;) {
        const keys::Key key = session::waitKey();
        if (const std::optional<desk::Mode> next = leavingKey(key)) return leave(*next);
        if (key.code == keys::windowClose || key.code == keys::f4) continue;
        if (!fieldKey(key)) otherKey(key);
    }
}

void openOnEntry(const std::string& fileName) { state().fileOnEntry = fileName; }

std::string fileName() { return state().fileName; }

}  // namespace instreditor
