#pragma once
// Notes from MIDI sources, as pure code: the decoder of a source's bytes and
// the queue that carries the notes from the sources' threads to the key wait.
// The sources themselves (RtMidi) are in midi_input.cpp, linked only into the
// programs; tests feed bytes here as a source would.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace midi {

enum class Kind : uint8_t { noteOn, noteOff };

struct NoteEvent {
    Kind kind = Kind::noteOn;
    uint8_t note = 0;      // 0..127, 60 is middle C
    uint8_t velocity = 0;  // 1..127 for a note-on
    uint8_t channel = 0;   // 0..15
    bool operator==(const NoteEvent& o) const {
        return kind == o.kind && note == o.note && velocity == o.velocity && channel == o.channel;
    }
};

// The byte stream of one source. Running status is followed; system
// exclusive is skipped up to its end (or the next status byte); real-time
// bytes (clock, active sensing, ...) may come anywhere, even inside another
// message, and change nothing; system common messages end running status.
// A note-on with velocity 0 is a note-off. Everything but notes is dropped.
class Decoder {
public:
    std::optional<NoteEvent> feed(uint8_t byte);

private:
    uint8_t status = 0;  // channel message in effect, 0: none
    std::array<uint8_t, 2> data{};
    int32_t count = 0;
    bool inSysex = false;
};

// Bounded and lock-free: any number of source threads push, the main thread
// pops. A full queue drops the note rather than wait; nothing allocates.
class EventQueue {
public:
    static constexpr uint32_t capacity = 256;
    static_assert((capacity & (capacity - 1)) == 0, "the index wraps by mask");

    EventQueue();
    // Any thread. False when the queue was full (the note is dropped).
    bool push(const NoteEvent& event);
    // Main thread only.
    std::optional<NoteEvent> pop();
    // Main thread only, with no source pushing: empty and no drops counted.
    void clear();
    uint32_t dropped() const { return droppedCount.load(std::memory_order_relaxed); }

private:
    struct Slot {
        // Which turn of the ring the slot is ready for: equal to a push
        // position when free for it, one more once filled.
        std::atomic<uint32_t> turn{0};
        NoteEvent event;
    };
    std::array<Slot, capacity> slots;
    alignas(64) std::atomic<uint32_t> pushPosition{0};
    alignas(64) uint32_t popPosition = 0;
    std::atomic<uint32_t> droppedCount{0};
};

// The program's queue: the sources push, the key wait pops.
EventQueue& incoming();
// Main thread: throws away the notes waiting in incoming(), played while
// nobody could take them (a file name being asked for).
void dropWaiting();

// What a source's callback does with one message: decodes it, queues its
// notes and wakes the key wait. Allocates nothing and takes no lock.
void receive(Decoder& decoder, const uint8_t* bytes, size_t size);
// Data bytes after a channel message's status byte (0x80..0xEF): 1 for a
// program change or channel pressure, else 2.
int32_t dataBytesOf(uint8_t status);

}  // namespace midi
