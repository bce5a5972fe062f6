#include "editors/instrument/instrument_editor.h"
#include "editors/desk/desk.h"

#include <string>
#include <utility>

#include "editors/history/history.h"
#include "editors/history/session.h"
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

std::string instrumentFileName;

namespace {

// A file named on the command line, loaded on the next entry as F4 would.
std::string fileOnEntry;

constexpr int32_t testChannel = 8;
constexpr int32_t plainAttr = 0x07;
constexpr int32_t barAttr = 0x17;
constexpr int32_t digitAttr = 0x3E;
constexpr int32_t frameAttr = 0x5E;
constexpr int32_t barWidth = 10;

// The instrument being edited, unpacked; packed back after every change.
InstrumentFields fields{};

// Cursor: set afresh at each entry; the nibble survives moves.
int32_t fieldRow = firstFieldRow;
int32_t fieldColumn = op1Column;
int32_t fieldNibble = 0;
int32_t fieldIndex = 0;

// Test note: C-2 on the first entry, kept between visits.
bool firstEntry = true;
int32_t testNote = 0;
int32_t testOctave = 2;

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
    const tables::Instrument values = packInstrument(fields);
    song::writeInstrument(desk::doc(), slot, values);
    return values;
}

void unpackFrom(int32_t slot) { fields = unpackInstrument(song::readInstrument(desk::doc(), slot)); }

void drawOperatorFields(int32_t base, int32_t column) {
    for (int32_t i = 0; i < 4; ++i) screen::printAt(screen::hexText(fields[base + i]), column, firstFieldRow + i);
    screen::printAt(flagText(fields[base + vibrato]), column, 24);
    screen::printAt(flagText(fields[base + tremolo]), column, 25);
    screen::printAt(flagText(fields[base + egSustain]), column, 26);
    screen::printAt(waveformText(fields[base + waveform]), column, 27);
}

// Draws every value, packs, and reprograms the channels holding the
// instrument: the one way an edit reaches the chip.
// The fields as they are now become the current instrument, and every
// channel holding it sounds with it at once.
void applyFields() {
    const int32_t slot = desk::doc().editor.currentInstrument;
    sound::reprogramHolders(desk::live().voices, slot, packInto(slot));
}

void drawInstrumentFields() {
    screen::printAt(screen::hexText(desk::doc().editor.currentInstrument), 15, 17);
    drawOperatorFields(op1Fields, op1Column);
    drawOperatorFields(op2Fields, op2Column);
    screen::printAt(screen::hexText(fields[feedbackField]), op1Column, 28);
    screen::printAt(connectionText(fields[connectionField]), op1Column, 29);
    const std::string note{tables::noteNameLetter[testNote], tables::noteNameSign[testNote],
                           static_cast<char>('0' + testOctave)};
    screen::printAt(note, 23, 32);
}

// What the editor shows is what the bank holds and the channels play: the
// fields are applied (which also brings a value read from a file into the
// fields' ranges), then drawn.
void showInstrumentFields() {
    applyFields();
    drawInstrumentFields();
}

FieldKind cursorKind() { return fieldKindAt(fieldRow, fieldIndex); }

// Digits typed into one field, with moves between its two digits, are one undo step.
void continueDigitRun() { history::continueRun(1 + desk::doc().editor.currentInstrument * fieldCount + fieldIndex); }

void barOff() { screen::fillAttrRun(fieldColumn, fieldRow, barWidth, plainAttr); }

void placeFieldCursor() {
    screen::fillAttrRun(fieldColumn, fieldRow, barWidth, barAttr);
    fieldIndex = fieldIndexAt(fieldColumn, fieldRow);
    if (cursorKind() == FieldKind::hex) screen::setCellAttr(fieldColumn + fieldNibble, fieldRow, digitAttr);
}

void moveRow(int32_t delta) {
    barOff();
    fieldRow += delta;
    placeFieldCursor();
}

void switchColumn() {
    barOff();
    fieldColumn = fieldColumn == op1Column ? op2Column : op1Column;
    placeFieldCursor();
}

void switchNibble() {
    screen::setCellAttr(fieldColumn + fieldNibble, fieldRow, barAttr);
    fieldNibble = 1 - fieldNibble;
    screen::setCellAttr(fieldColumn + fieldNibble, fieldRow, digitAttr);
}

// Left/Right: digits on a hex field, flip a flag, or cycle the waveform.
void sideKey(int32_t direction) {
    switch (cursorKind()) {
        case FieldKind::hex:
            continueDigitRun();
            switchNibble();
            return;
        case FieldKind::toggle: fields[fieldIndex] = fields[fieldIndex] == 0 ? 1 : 0; break;
        case FieldKind::waveform: fields[fieldIndex] = (fields[fieldIndex] + direction) & 3; break;
        case FieldKind::none: return;
    }
    showInstrumentFields();
}

void enterFieldDigit(int32_t key) {
    const int32_t digit = song::hexDigitFromKey(key);
    if (digit < 0) return;
    int32_t& field = fields[fieldIndex];
    const int32_t typed = fieldNibble == 0 ? (digit * 16) | (field & 0x0F) : (field & 0xF0) | digit;
    // A value beyond the field's bits is refused, as keys at a limit are.
    if (typed > fieldLimit(fieldIndex)) return;
    field = typed;
    // The highlight stays on this digit; Left/Right move to the other one.
    showInstrumentFields();
}

// Channel 8 no longer holds any bank instrument afterwards, so the player
// programs its next instrument there afresh.
void silenceTestChannel() {
    sound::keyOff(desk::live().voices, testChannel);
    sound::programValues(desk::live().voices, testChannel, tables::silentInstrument, sound::noInstrument);
}

// The test note with `values` on channel 8 at `pitch`, recorded as
// `recordAs` (a slot, or noInstrument for a bank's instrument not yet taken).
void soundTestNote(const tables::Instrument& values, int32_t recordAs, const keys::Pitch& pitch) {
    sound::keyOff(desk::live().voices, testChannel);
    sound::programValues(desk::live().voices, testChannel, tables::silentInstrument, sound::noInstrument);
    // Record what the channel now holds: later edits reach the test note, and
    // a song playing on channel 8 reprograms its own instrument. The test
    // note sounds even when channel 8 is muted in the pattern editor.
    sound::programValues(desk::live().voices, testChannel, values, recordAs, true);
    sound::noteOn(desk::live().voices, testChannel, tables::fnumTable[pitch.note], pitch.octave, true);
}

keys::Pitch testPitch() { return {testNote, testOctave}; }

// The current instrument: Space at the test note, a MIDI note-on at its own.
void playTestNote(const keys::Pitch& pitch) {
    const int32_t slot = desk::doc().editor.currentInstrument;
    soundTestNote(packInto(slot), slot, pitch);
}

// A bank's instrument in the list, played as Space plays the current one.
void auditionValues(const tables::Instrument& values) { soundTestNote(values, sound::noInstrument, testPitch()); }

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
    if (direction < 0) {
        if (testNote > 0) --testNote;
        else if (testOctave > 0) { --testOctave; testNote = 11; }
        else return false;
    } else {
        if (testNote < 11) ++testNote;
        else if (testOctave < 7) { ++testOctave; testNote = 0; }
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
    desk::live().shared.redrawPatternFlag.store(0);
    desk::live().shared.redrawOrderFlag.store(0);
}

void redrawAfterFile() {
    mainscreen::redrawAll();
    drawInstrumentFrame();
    showInstrumentFields();
    drawHelp();
    placeFieldCursor();
    dropViewRequests();
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of(files::folderSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The bank's list over the editor; Enter copies the chosen instrument into
// the current one (the whole F4 is one undo step). Returns the status line.
std::string chooseFromBank(const banks::Bank& bank, const std::string& fileName, bool& windowClosed) {
    const int32_t chosen = banklist::chooseFromBank(bank, bank.format + " bank: " + baseName(fileName), auditionValues);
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

// Loads instrumentFileName as F4 does once the name is known. Returns
// whether the window's close request came while a bank list was open.
bool loadNamedFile() {
    const int32_t slot = desk::doc().editor.currentInstrument;
    banks::Bank bank;
    const files::FileResult result = loadInstrumentFile(instrumentFileName, slot, &bank);
    std::string status;
    bool windowClosed = false;
    if (result.ok && !bank.instruments.empty()) {
        redrawAfterFile();  // the prompt goes before the list is drawn
        status = chooseFromBank(bank, instrumentFileName, windowClosed);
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
    if (files::askFileName(instrumentFileName, "Save to file") == 1) {
        packInto(desk::doc().editor.currentInstrument);
        result = saveInstrumentFile(instrumentFileName, desk::doc().editor.currentInstrument);
    }
    redrawAfterFile();
    if (!result.ok) files::showStatus("Save failed: " + result.reason);
}

// Returns whether the window's close request came meanwhile.
bool loadKey() {
    if (files::askFileName(instrumentFileName, "Load from file") == 1) return loadNamedFile();
    redrawAfterFile();
    return false;
}

int32_t leave(int32_t nextMode) {
    packInto(desk::doc().editor.currentInstrument);
    mainscreen::redrawAll();
    desk::live().shared.viewsVisible.store(1);
    silenceTestChannel();
    return nextMode;
}

}  // namespace

int32_t runInstrumentEditor() {
    drawHelp();
    if (firstEntry) {
        firstEntry = false;
        testNote = 0;
        testOctave = 2;
    }
    desk::live().shared.viewsVisible.store(0);
    drawInstrumentFrame();
    unpackFrom(desk::doc().editor.currentInstrument);
    showInstrumentFields();
    fieldColumn = op1Column;
    fieldRow = firstFieldRow;
    fieldNibble = 0;
    placeFieldCursor();
    dropViewRequests();
    if (!fileOnEntry.empty()) {
        instrumentFileName = std::exchange(fileOnEntry, {});
        if (loadNamedFile()) return leave(0);
    }

    for (;;) {
        const int32_t key = session::waitKey();
        switch (key) {
            case keys::less:
                if (desk::doc().editor.currentInstrument > 1) changeInstrument(-1);
                break;
            case keys::greater:
                if (desk::doc().editor.currentInstrument < song::lastInstrument) changeInstrument(+1);
                break;
            case keys::up:
                if (fieldRow > firstFieldRow) moveRow(-1);
                break;
            case keys::down:
                if (fieldRow < lastFieldRow) moveRow(+1);
                break;
            case keys::ctrlLeft:
            case keys::ctrlRight: switchColumn(); break;
            case keys::left: sideKey(-1); break;
            case keys::right: sideKey(+1); break;
            case keys::minus:
                if (stepTestNote(-1)) drawInstrumentFields();
                break;
            case keys::plus:
                if (stepTestNote(+1)) drawInstrumentFields();
                break;
            case keys::space: playTestNote(testPitch()); break;
            case keys::windowClose:
                if (session::mayLeave(key)) return leave(0);
                break;
            case session::songChanged:  // undo, redo or restore
                unpackFrom(desk::doc().editor.currentInstrument);
                redrawAfterFile();
                break;
            case keys::f1: return leave(2);
            case keys::f2: return leave(1);
            case keys::f4:
                if (loadKey()) return leave(0);
                break;
            case keys::f5: saveKey(); break;
            case keys::f7: packInto(song::clipboardSlot); break;
            case keys::f8:
                unpackFrom(song::clipboardSlot);
                showInstrumentFields();
                break;
            default:
                if (keys::isMidiNoteOn(key) || keys::isMidiNoteOff(key)) {
                    midiKey(key);
                    break;
                }
                if (cursorKind() == FieldKind::hex) {
                    continueDigitRun();
                    enterFieldDigit(key);
                }
                break;
        }
    }
}

void openOnEntry(const std::string& fileName) { fileOnEntry = fileName; }

void resetState() {
    fileOnEntry.clear();
    firstEntry = true;
    testNote = 0;
    testOctave = 2;
    instrumentFileName.clear();
}

}  // namespace instreditor
