// What the editors do with notes from a MIDI keyboard. The notes come as a
// fake source sends them: bytes through midi::receive into the queue that
// the key wait drains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "editors/desk/desk.h"
#include "editors/history/history.h"
#include "editors/session/session.h"
#include "editors/instrument/instrument_editor.h"
#include "editors/order/order_editor.h"
#include "editors/pattern/main_screen.h"
#include "editors/pattern/pattern_editor.h"
#include "platform/midi_events.h"
#include "screen/cell_screen.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "tests/support/test_env.h"

namespace {

using Row = testenv::RowFields;
using fakechip::Write;

// A MIDI keyboard on channel 0, as RtMidi hands its messages over.
class FakeKeyboard {
public:
    void noteOn(int32_t note, int32_t velocity = 100) { send({0x90, uint8_t(note), uint8_t(velocity)}); }
    void noteOff(int32_t note) { send({0x80, uint8_t(note), 64}); }
    void send(std::vector<uint8_t> bytes) { midi::receive(decoder, bytes.data(), bytes.size()); }

private:
    midi::Decoder decoder;
};

class MidiEditorsTest : public testenv::TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        song::writeInstrument(desk::doc(), 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
        mainscreen::redrawAll();
        fakechip::clear();
    }
    void startAgain() {
        useDesk();
        useDesk();
        song::writeInstrument(desk::doc(), 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
        mainscreen::redrawAll();
        fakechip::clear();
        midi::incoming().clear();
    }
    static Row row(int32_t r) { return bufferRow(0, r); }

    FakeKeyboard keyboard;
};

// A note-on in the note column does exactly what the note key of its pitch
// does: the same row, the same register writes, the cursor a row down.
TEST_F(MidiEditorsTest, NoteOnInTheNoteColumnIsTheNoteKeyOfItsPitch) {
    struct Case {
        int32_t midiNote;
        int32_t key;         // the note key of the same pitch
        int32_t keyOctave;   // with this entry octave
        const char* shown;   // the row as the view shows it
    };
    const Case cases[] = {
        {60, 'y', 4, "C-4 01"}, {61, 's', 4, "C#4 01"}, {62, 'x', 4, "D-4 01"}, {74, 'w', 4, "D-5 01"},
        {12, 'y', 0, "C-0 01"}, {107, 'u', 6, "B-7 01"}, {59, 'm', 3, "B-3 01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.midiNote);
        startAgain();
        desk::doc().editor.currentOctave = c.keyOctave;
        platform.key(c.key);
        platform.key(keys::esc);
        patterneditor::runPatternEditor();
        const Row byKey = row(0);
        const std::vector<Write> keyWrites = fakechip::writes();

        startAgain();
        desk::doc().editor.currentOctave = 2;  // the entry octave plays no part
        keyboard.noteOn(c.midiNote);
        platform.key(keys::esc);
        patterneditor::runPatternEditor();
        EXPECT_EQ(row(0), byKey);
        EXPECT_EQ(fakechip::writes(), keyWrites);
        EXPECT_EQ(desk::doc().shared.currentRow.load(), 1);
        EXPECT_EQ(textAt(3, 27, 6), c.shown);
    }
}

TEST_F(MidiEditorsTest, NotesOutsideTheOctavesOfARowAndStrayNoteOffsDoNothing) {
    for (const int32_t n : {0, 11, 108, 127}) keyboard.noteOn(n);
    keyboard.noteOff(60);
    keyboard.send({0x90, 64, 0});  // velocity 0: a note-off
    platform.key(keys::esc);
    patterneditor::runPatternEditor();
    EXPECT_EQ(row(0), testenv::emptyRow);
    EXPECT_EQ(desk::doc().shared.currentRow.load(), 0);
    EXPECT_TRUE(fakechip::writes().empty());
}

// Any channel, any velocity: the same note.
TEST_F(MidiEditorsTest, ChannelAndVelocityChangeNothing) {
    keyboard.send({0x9F, 60, 1});
    keyboard.send({0x93, 60, 127});
    platform.key(keys::esc);
    patterneditor::runPatternEditor();
    EXPECT_EQ(row(0), (Row{0, 4, 1, 0, 0}));
    EXPECT_EQ(row(1), (Row{0, 4, 1, 0, 0}));
}

TEST_F(MidiEditorsTest, OutsideTheNoteColumnANoteIsHeardOnTheCursorChannelAndNotEntered) {
    platform.key(keys::ctrlRight);  // channel 1
    for (int32_t i = 0; i < 4; ++i) platform.key(keys::right);  // the instrument column
    platform.key(keys::esc);
    // Handed out before the key it comes with: this one after the fourth Right.
    platform.beforeKey = [&](int32_t index) {
        if (index == 4) keyboard.noteOn(62);
    };
    patterneditor::runPatternEditor();
    EXPECT_EQ(bufferRow(1, 0), testenv::emptyRow);
    EXPECT_EQ(desk::doc().shared.currentRow.load(), 0);
    const std::vector<Write> writes = fakechip::writes();
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes.front(), (Write{0xB1, 0}));
    EXPECT_EQ(writes[writes.size() - 2], (Write{0xA1, 385 & 255}));
    EXPECT_EQ(writes.back(), (Write{0xB1, 4 * 4 | 32 | 1}));
}

// The note-off of the note last sounded keys it off; that of a note since
// replaced on the channel does not.
TEST_F(MidiEditorsTest, NoteOffKeysTheAuditionedNoteOff) {
    keyboard.noteOn(60);
    keyboard.noteOn(64);
    keyboard.noteOff(60);
    platform.key(keys::esc);
    patterneditor::runPatternEditor();
    ASSERT_FALSE(fakechip::writes().empty());
    EXPECT_EQ(fakechip::writes().back(), (Write{0xB0, 4 * 4 | 32 | 1})) << "E-4 still sounds";

    startAgain();
    keyboard.noteOn(64);
    keyboard.noteOff(64);
    platform.key(keys::esc);
    patterneditor::runPatternEditor();
    ASSERT_FALSE(fakechip::writes().empty());
    EXPECT_EQ(fakechip::writes().back(), (Write{0xB0, 0}));
    EXPECT_EQ(row(0), (Row{4, 4, 1, 0, 0})) << "the note-off changes nothing in the song";
}

TEST_F(MidiEditorsTest, EachNoteOnIsOneUndoStep) {
    desk::current().history.clear();
    keyboard.noteOn(60);
    keyboard.noteOn(61);
    keyboard.noteOff(61);
    keyboard.noteOn(62);
    platform.beforeKey = [&](int32_t index) {
        if (index == 0) {
            EXPECT_EQ(desk::current().history.undoCount(), 3u);
        }
    };
    platform.key(session::undoKey);
    platform.key(keys::esc);
    patterneditor::runPatternEditor();
    EXPECT_EQ(row(0), (Row{0, 4, 1, 0, 0}));
    EXPECT_EQ(row(1), (Row{1, 4, 1, 0, 0}));
    EXPECT_EQ(row(2), testenv::emptyRow);
    EXPECT_EQ(desk::current().history.undoCount(), 2u);
}

// Far more notes than rows, sent from another thread while the editor runs:
// the track fills, the cursor stops at the last row, nothing else happens.
TEST_F(MidiEditorsTest, ABurstFromAnotherThreadFillsTheTrackAndStops) {
    std::thread sender;
    platform.key(keys::home);
    platform.beforeKey = [&](int32_t index) {
        if (index != 0) return;
        sender = std::thread([&] {
            for (int32_t i = 0; i < 1000; ++i) keyboard.noteOn(48 + i % 24);
        });
        sender.join();
    };
    platform.key(keys::esc);
    patterneditor::runPatternEditor();
    EXPECT_EQ(desk::doc().shared.currentRow.load(), song::lastRow);
    for (int32_t r = 0; r < song::lastRow; ++r) EXPECT_NE(row(r).note, song::noNote) << "row " << r;
    EXPECT_EQ(screen::attrAt(3, 28), 62);  // the cursor still in the note column
}

TEST_F(MidiEditorsTest, InTheInstrumentEditorANoteOnPlaysTheTestNoteAtItsPitch) {
    // The test note raised from C-2 to C-4 and played with Space ...
    for (int32_t i = 0; i < 24; ++i) platform.key(keys::plus);
    platform.key(keys::space);
    platform.key(keys::f2);
    instreditor::runInstrumentEditor();
    const std::vector<Write> bySpace = fakechip::writes();

    // ... against MIDI note 60 with the test note left at C-2.
    startAgain();
    keyboard.noteOn(60);
    platform.key(keys::f2);
    instreditor::runInstrumentEditor();
    EXPECT_EQ(fakechip::writes(), bySpace);
    EXPECT_NE(std::find(bySpace.begin(), bySpace.end(), Write{0xB8, 4 * 4 | 32 | 1}), bySpace.end());
    EXPECT_EQ(song::readInstrument(desk::doc(), 1), (tables::Instrument{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    startAgain();
    keyboard.noteOn(67);
    keyboard.noteOff(67);
    platform.key(keys::f2);
    instreditor::runInstrumentEditor();
    const std::vector<Write> writes = fakechip::writes();
    const auto keyOn = std::find(writes.begin(), writes.end(), Write{0xB8, 4 * 4 | 32 | (tables::fnumTable[7] >> 8)});
    ASSERT_NE(keyOn, writes.end());
    EXPECT_NE(std::find(keyOn, writes.end(), Write{0xB8, 0}), writes.end()) << "the note-off keys it off";
}

TEST_F(MidiEditorsTest, InTheOrderEditorANoteIsHeardOnTheCursorChannel) {
    platform.key(keys::ctrlRight);
    platform.key(keys::ctrlRight);  // channel 2
    platform.key(keys::f2);
    platform.beforeKey = [&](int32_t index) {
        if (index == 1) {  // handed out after the second Ctrl+Right
            keyboard.noteOn(72);
            keyboard.noteOff(72);
        }
    };
    ordereditor::runOrderEditor();
    const std::vector<Write> writes = fakechip::writes();
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes[writes.size() - 3], (Write{0xA2, 343 & 255}));
    EXPECT_EQ(writes[writes.size() - 2], (Write{0xB2, 5 * 4 | 32 | 1}));
    EXPECT_EQ(writes.back(), (Write{0xB2, 0}));
    EXPECT_EQ(bufferRow(2, 0), testenv::emptyRow);
}

}  // namespace
