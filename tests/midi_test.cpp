// Notes from MIDI sources: the byte decoder, the queue between the sources'
// threads and the key wait, the note mapping, and the key wait's handling of
// the queue. A fake source is a Decoder fed bytes as RtMidi would hand them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "files/file_prompt.h"
#include "platform/midi_events.h"
#include "screen/input.h"
#include "screen/keys.h"
#include "tests/support/test_env.h"

namespace {

using midi::Kind;
using midi::NoteEvent;

std::vector<NoteEvent> decodeAll(const std::vector<uint8_t>& bytes) {
    midi::Decoder decoder;
    std::vector<NoteEvent> events;
    for (const uint8_t b : bytes)
        if (const auto e = decoder.feed(b)) events.push_back(*e);
    return events;
}

NoteEvent on(int n, int velocity, int channel = 0) {
    return {Kind::noteOn, static_cast<uint8_t>(n), static_cast<uint8_t>(velocity), static_cast<uint8_t>(channel)};
}
NoteEvent off(int n, int velocity = 0, int channel = 0) {
    return {Kind::noteOff, static_cast<uint8_t>(n), static_cast<uint8_t>(velocity), static_cast<uint8_t>(channel)};
}

}  // namespace

namespace midi {
void PrintTo(const NoteEvent& e, std::ostream* os) {
    *os << (e.kind == Kind::noteOn ? "on " : "off ") << int(e.note) << " v" << int(e.velocity) << " ch"
        << int(e.channel);
}
}  // namespace midi

namespace {

TEST(MidiDecoderTest, KeepsNotesAndDropsEverythingElse) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<NoteEvent> events;
    };
    const Case cases[] = {
        {"note-on, note-off", {0x90, 60, 100, 0x80, 60, 64}, {on(60, 100), off(60, 64)}},
        {"velocity 0 is a note-off", {0x90, 61, 0}, {off(61)}},
        {"any channel", {0x9F, 62, 1, 0x85, 62, 0}, {on(62, 1, 15), off(62, 0, 5)}},
        {"running status", {0x90, 60, 90, 62, 91, 60, 0, 64, 92}, {on(60, 90), on(62, 91), off(60), on(64, 92)}},
        {"clock and active sensing inside a message", {0x90, 0xF8, 60, 0xFE, 100, 0xF8}, {on(60, 100)}},
        {"system exclusive skipped, data bytes that would make notes included",
         {0xF0, 0x7E, 60, 100, 61, 100, 0xF7, 62, 100, 0x90, 65, 70},
         {on(65, 70)}},
        // A status byte in a system exclusive ends it, as an interrupted one would.
        {"unterminated system exclusive", {0xF0, 1, 2, 3, 0x91, 66, 71}, {on(66, 71, 1)}},
        {"system common ends running status", {0x90, 60, 80, 0xF2, 0x10, 0x20, 60, 80}, {on(60, 80)}},
        {"data bytes without any status", {60, 100, 61, 100}, {}},
        {"other channel messages, one and two data bytes, keep the count",
         {0xC0, 5, 0xD0, 60, 0xB0, 7, 100, 0xE0, 0, 64, 0xA0, 60, 10, 0x90, 67, 72},
         {on(67, 72)}},
        {"program change running status takes one byte each", {0xC0, 5, 6, 7, 0x90, 68, 73}, {on(68, 73)}},
        {"a message cut short by a new status", {0x90, 60, 0x90, 69, 74}, {on(69, 74)}},
        {"system reset byte changes nothing", {0x90, 60, 0xFF, 100}, {on(60, 100)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeAll(c.bytes), c.events);
    }
}

TEST(MidiPitchTest, MapsMidiNotesToNoteAndOctaveWithinTheOctavesARowHolds) {
    struct Case {
        int32_t midiNote;
        bool kept;
        keys::Pitch pitch;
    };
    const Case cases[] = {
        {60, true, {0, 4}},   // middle C is C-4
        {61, true, {1, 4}},   {62, true, {2, 4}},  {71, true, {11, 4}}, {72, true, {0, 5}},
        {12, true, {0, 0}},   // lowest a row holds
        {107, true, {11, 7}},  // highest a row holds
        {11, false, {}},      {0, false, {}},      {108, false, {}},    {127, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.midiNote);
        keys::Pitch pitch{-1, -1};
        ASSERT_EQ(keys::pitchOfMidiNote(c.midiNote, pitch), c.kept);
        if (c.kept) {
            EXPECT_EQ(pitch.note, c.pitch.note);
            EXPECT_EQ(pitch.octave, c.pitch.octave);
        }
    }
}

TEST(MidiKeyCodeTest, NoteCodesLieAboveEveryKeyAndGiveTheirNoteBack) {
    for (int32_t n = 0; n < keys::midiNoteCount; ++n) {
        EXPECT_GT(keys::midiNoteOn(n), keys::extended(255));
        EXPECT_TRUE(keys::isMidiNoteOn(keys::midiNoteOn(n)));
        EXPECT_FALSE(keys::isMidiNoteOff(keys::midiNoteOn(n)));
        EXPECT_TRUE(keys::isMidiNoteOff(keys::midiNoteOff(n)));
        EXPECT_FALSE(keys::isMidiNoteOn(keys::midiNoteOff(n)));
        EXPECT_EQ(keys::midiNoteOf(keys::midiNoteOn(n)), n);
        EXPECT_EQ(keys::midiNoteOf(keys::midiNoteOff(n)), n);
    }
    EXPECT_FALSE(keys::isMidiNoteOn(keys::windowClose));
    EXPECT_FALSE(keys::isMidiNoteOff(keys::midiNoteOff(keys::midiNoteCount)));
}

TEST(MidiQueueTest, KeepsOrderAndDropsWhatDoesNotFit) {
    midi::EventQueue queue;
    EXPECT_FALSE(queue.pop());
    for (uint32_t round = 0; round < 3; ++round) {  // the ring wraps
        for (uint32_t i = 0; i < midi::EventQueue::capacity; ++i) EXPECT_TRUE(queue.push(on(i % 128, 1 + round)));
        EXPECT_FALSE(queue.push(on(1, 1)));
        for (uint32_t i = 0; i < midi::EventQueue::capacity; ++i) {
            const auto e = queue.pop();
            ASSERT_TRUE(e);
            EXPECT_EQ(*e, on(i % 128, 1 + round));
        }
        EXPECT_FALSE(queue.pop());
    }
    EXPECT_EQ(queue.dropped(), 3u);
    queue.push(on(1, 1));
    queue.clear();
    EXPECT_FALSE(queue.pop());
    EXPECT_EQ(queue.dropped(), 0u);
}

// Two sources send bursts of 1,000 note-ons each from threads of their own
// while the main thread drains: nothing is torn, each source's notes stay in
// order, and every note is either received or counted as dropped. Run under
// ThreadSanitizer too.
TEST(MidiQueueTest, BurstsFromSourceThreadsArriveWholeAndInOrder) {
    midi::EventQueue queue;
    constexpr int32_t perSource = 1000;
    std::atomic<int32_t> running{2};
    auto source = [&](uint8_t channel) {
        for (int32_t i = 0; i < perSource; ++i) {
            // Note and velocity both carry the count, so a torn event shows.
            const auto low = static_cast<uint8_t>(i % 128);
            queue.push(on(low, (i / 128) + 1, channel));
        }
        running.fetch_sub(1);
    };
    std::thread a(source, 3), b(source, 9);
    std::vector<int32_t> last(16, -1);
    int32_t received = 0;
    for (;;) {
        const bool done = running.load() == 0;
        while (const auto e = queue.pop()) {
            ASSERT_TRUE(e->channel == 3 || e->channel == 9);
            ASSERT_EQ(e->kind, Kind::noteOn);
            const int32_t count = (e->velocity - 1) * 128 + e->note;
            ASSERT_GT(count, last[e->channel]) << "a source's notes came out of order";
            last[e->channel] = count;
            ++received;
        }
        if (done) break;
        std::this_thread::yield();
    }
    a.join();
    b.join();
    EXPECT_EQ(received + static_cast<int32_t>(queue.dropped()), 2 * perSource);
    EXPECT_GE(received, static_cast<int32_t>(midi::EventQueue::capacity));
}

class MidiKeyWaitTest : public testenv::TrackerTest {};

// What a source's callback does ends in the key wait: each note as a code
// of its own, before the keys, and the wait is woken for it.
TEST_F(MidiKeyWaitTest, QueuedNotesComeOutOfTheKeyWaitBeforeKeys) {
    midi::Decoder source;
    const uint8_t clock[] = {0xF8};
    midi::receive(source, clock, sizeof clock);
    EXPECT_EQ(platform.wakes.load(), 0) << "nothing to wake for";
    const uint8_t message[] = {0x90, 60, 100, 0xF8, 61, 90, 60, 0, 0xFE};
    midi::receive(source, message, sizeof message);
    EXPECT_EQ(platform.wakes.load(), 1) << "one wake for a message";
    platform.key(keys::esc);
    const keys::Key note = screen::waitKey();
    EXPECT_EQ(note.code, keys::midiNoteOn(60));
    EXPECT_FALSE(note.shift);
    EXPECT_EQ(note.pianoPosition, 0) << "a MIDI note lies on no key";
    EXPECT_EQ(screen::waitKey().code, keys::midiNoteOn(61));
    EXPECT_EQ(screen::waitKey().code, keys::midiNoteOff(60));
    EXPECT_EQ(screen::waitKey().code, keys::esc);
}

TEST_F(MidiKeyWaitTest, NotesPlayedWhileANameIsTypedAreDropped) {
    midi::Decoder source;
    const uint8_t notes[] = {0x90, 60, 100, 62, 100};
    midi::receive(source, notes, sizeof notes);
    platform.type("ab");
    platform.beforeKey = [&](int32_t index) {
        if (index == 1) midi::receive(source, notes, sizeof notes);
    };
    platform.key(keys::enter);
    platform.key(keys::esc);
    EXPECT_EQ(screen::lineInput(0, 49, 14, 12), "ab");
    EXPECT_EQ(screen::waitKey().code, keys::esc);
}

TEST_F(MidiKeyWaitTest, NotesPlayedWhileAFileDialogIsOpenAreDropped) {
    files::fileNameMode = 0;
    platform.dialogAnswers = {"/tmp/song.pis"};
    midi::Decoder source;
    const uint8_t notes[] = {0x90, 60, 100, 62, 100};
    midi::receive(source, notes, sizeof notes);  // as if played while the dialog was open
    std::string name;
    EXPECT_TRUE(files::askFileName(name, "Load from file"));
    files::fileNameMode = 1;
    platform.key(keys::esc);
    EXPECT_EQ(screen::waitKey().code, keys::esc);
}

// A burst far beyond the queue: the wait hands out at most a queue's worth,
// then the keys again.
TEST_F(MidiKeyWaitTest, ABurstOfAThousandNotesIsBoundedByTheQueue) {
    midi::Decoder source;
    std::thread sender([&] {
        for (int32_t i = 0; i < 1000; ++i) {
            const uint8_t message[] = {0x90, static_cast<uint8_t>(36 + i % 48), 100};
            midi::receive(source, message, sizeof message);
        }
    });
    sender.join();
    platform.key(keys::esc);
    int32_t notes = 0;
    for (int32_t key = screen::waitKey().code; key != keys::esc; key = screen::waitKey().code) {
        ASSERT_TRUE(keys::isMidiNoteOn(key));
        ++notes;
    }
    EXPECT_EQ(notes, static_cast<int32_t>(midi::EventQueue::capacity));
    EXPECT_EQ(midi::incoming().dropped(), 1000u - midi::EventQueue::capacity);
}

}  // namespace
