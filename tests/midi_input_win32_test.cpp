// The WinMM input callback, called as WinMM calls it for an opened device:
// the notes of short messages reach the note queue and wake the key wait;
// every other message, and the bytes a short message packs beyond its own
// length, leave both alone.
#include "platform/midi_input_win32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "tests/support/fake_platform.h"

namespace midi {
// In midi_test.cpp, of the same test program.
void PrintTo(const NoteEvent& e, std::ostream* os);
}  // namespace midi

namespace {

using midi::Kind;
using midi::NoteEvent;

NoteEvent on(int n, int velocity, int channel = 0) {
    return {Kind::noteOn, static_cast<uint8_t>(n), static_cast<uint8_t>(velocity), static_cast<uint8_t>(channel)};
}
NoteEvent off(int n, int velocity, int channel = 0) {
    return {Kind::noteOff, static_cast<uint8_t>(n), static_cast<uint8_t>(velocity), static_cast<uint8_t>(channel)};
}

// A short message as WinMM packs it: status in the low byte.
DWORD_PTR packed(uint32_t status, uint32_t first = 0, uint32_t second = 0) {
    return status | first << 8 | second << 16;
}

struct Delivered {
    UINT message;
    DWORD_PTR param1;
};

class WinmmInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        midi::incoming().clear();
        platform::setCurrent(&window);
    }
    void TearDown() override {
        platform::setCurrent(nullptr);
        midi::incoming().clear();
    }

    // What one opened device receives, in order, with WinMM's millisecond
    // time stamps; then the notes queued.
    std::vector<NoteEvent> deliver(const std::vector<Delivered>& messages) {
        midi::Input::Port port;
        DWORD_PTR time = 0;
        for (const Delivered& m : messages) {
            midi::onWinmmInput(nullptr, m.message, reinterpret_cast<DWORD_PTR>(&port), m.param1, time);
            time += 5;
        }
        std::vector<NoteEvent> notes;
        while (const auto e = midi::incoming().pop()) notes.push_back(*e);
        return notes;
    }

    fake::FakePlatform window;
};

TEST_F(WinmmInputTest, ShortMessagesGiveTheirNotesAndWakeTheKeyWaitOnlyForNotes) {
    // A system exclusive buffer holding bytes that would make a note.
    std::vector<char> sysex{char(0xF0), char(0x90), 60, 100, char(0xF7)};
    MIDIHDR header{};
    header.lpData = sysex.data();
    header.dwBufferLength = static_cast<DWORD>(sysex.size());
    header.dwBytesRecorded = header.dwBufferLength;
    const auto sysexHeader = reinterpret_cast<DWORD_PTR>(&header);

    struct Case {
        const char* what;
        std::vector<Delivered> messages;
        std::vector<NoteEvent> notes;
    };
    const Case cases[] = {
        {"note-on, note-off", {{MIM_DATA, packed(0x90, 60, 100)}, {MIM_DATA, packed(0x80, 60, 64)}},
         {on(60, 100), off(60, 64)}},
        {"velocity 0 on channel 4 is a note-off", {{MIM_DATA, packed(0x93, 62, 0)}}, {off(62, 0, 3)}},
        // A clock packs F8 00 00: its zeros are not running-status data.
        {"clock and active sensing between notes",
         {{MIM_DATA, packed(0x90, 60, 100)}, {MIM_DATA, packed(0xF8)}, {MIM_DATA, packed(0xFE)},
          {MIM_DATA, packed(0x80, 60, 0)}},
         {on(60, 100), off(60, 0)}},
        {"tune request and system reset after a note",
         {{MIM_DATA, packed(0x91, 61, 90)}, {MIM_DATA, packed(0xF6)}, {MIM_DATA, packed(0xFF)}},
         {on(61, 90, 1)}},
        {"program change's unused byte after a note",
         {{MIM_DATA, packed(0x90, 64, 80)}, {MIM_DATA, packed(0xC0, 5)}, {MIM_DATA, packed(0x90, 65, 81)}},
         {on(64, 80), on(65, 81)}},
        {"data bytes first take the running status",
         {{MIM_DATA, packed(0x90, 60, 100)}, {MIM_DATA, packed(62, 101)}, {MIM_DATA, packed(60, 0)}},
         {on(60, 100), on(62, 101), off(60, 0)}},
        {"controller, pitch bend, song position: no notes",
         {{MIM_DATA, packed(0xB0, 7, 100)}, {MIM_DATA, packed(0xE0, 0, 64)}, {MIM_DATA, packed(0xF2, 60, 100)}},
         {}},
        {"an invalid message reported as an error", {{MIM_ERROR, packed(0x90, 60, 100)}}, {}},
        {"system exclusive, whole and in error", {{MIM_LONGDATA, sysexHeader}, {MIM_LONGERROR, sysexHeader}}, {}},
        {"opening and closing", {{MIM_OPEN, 0}, {MIM_CLOSE, 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t wakesBefore = window.wakes.load();
        EXPECT_EQ(deliver(c.messages), c.notes);
        if (c.notes.empty()) {
            EXPECT_EQ(window.wakes.load(), wakesBefore) << "woken for nothing";
        } else {
            EXPECT_GT(window.wakes.load(), wakesBefore) << "the key wait was not woken";
        }
    }
}

// Each device has a decoder of its own: a message cut short on one does not
// change the next message of another.
TEST_F(WinmmInputTest, DevicesDecodeApart) {
    midi::Input::Port first;
    midi::Input::Port second;
    const auto instance = [](midi::Input::Port& p) { return reinterpret_cast<DWORD_PTR>(&p); };
    midi::onWinmmInput(nullptr, MIM_DATA, instance(first), packed(0x92, 60, 100), 0);
    midi::onWinmmInput(nullptr, MIM_DATA, instance(second), packed(0xB0, 1, 2), 0);
    midi::onWinmmInput(nullptr, MIM_DATA, instance(first), packed(61, 101), 0);
    std::vector<NoteEvent> notes;
    while (const auto e = midi::incoming().pop()) notes.push_back(*e);
    EXPECT_EQ(notes, (std::vector<NoteEvent>{on(60, 100, 2), on(61, 101, 2)}));
}

}  // namespace
