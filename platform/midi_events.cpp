/*
 * Turns a stream of MIDI bytes into note events and passes them through a fixed ring of slots.
 * receive() feeds each byte to the caller's Decoder, which keeps a half-read message between
 * calls, and pushes finished notes into one shared queue. Several threads may push at once, but
 * pop() claims its slot without a compare-exchange, so only one thread at a time may pop, clear or
 * drop.
 */
#include "platform/midi_events.h"

#include "platform/platform.h"

namespace midi {

namespace {

constexpr uint8_t statusBit = 0x80;
constexpr uint8_t sysexStart = 0xF0;
constexpr uint8_t firstRealTime = 0xF8;
constexpr uint8_t noteOffStatus = 0x80;
constexpr uint8_t noteOnStatus = 0x90;
constexpr uint8_t programChangeStatus = 0xC0;
constexpr uint8_t channelPressureStatus = 0xD0;


}  // namespace

std::optional<NoteEvent> Decoder::feed(uint8_t byte) {
    // Real-time bytes may arrive inside another message, so they leave count and status untouched.
    if (byte >= firstRealTime) return std::nullopt;
    if (byte & statusBit) {
        count = 0;
        inSysex = byte == sysexStart;
        // System common bytes (F1..F7) cancel running status; their data is dropped.
        status = byte < sysexStart ? byte : 0;
        return std::nullopt;
    }
    if (inSysex || status == 0) return std::nullopt;
    data[count++] = byte;
    // Other channel messages are collected too, so that their data bytes are not taken for notes.
    if (count < dataBytesOf(status)) return std::nullopt;
    count = 0;  // running status: the next data bytes make another message of this status
    const uint8_t type = status & 0xF0;
    if (type != noteOnStatus && type != noteOffStatus) return std::nullopt;
    NoteEvent event;
    event.note = data[0];
    event.velocity = data[1];
    event.channel = status & 0x0F;
    // A note-on with velocity 0 is a note-off: 90 3C 00 releases note 60 on channel 0.
    event.kind = type == noteOnStatus && data[1] > 0 ? Kind::noteOn : Kind::noteOff;
    return event;
}

// A slot's turn equals the position that may fill it next, and that position + 1 once filled.
EventQueue::EventQueue() {
    for (uint32_t i = 0; i < capacity; ++i) slots[i].turn.store(i, std::memory_order_relaxed);
}

bool EventQueue::push(const NoteEvent& event) {
    uint32_t position = pushPosition.load(std::memory_order_relaxed);
    for (;;) {
        Slot& slot = slots[position & (capacity - 1)];
        const uint32_t turn = slot.turn.load(std::memory_order_acquire);
        // The signed difference stays right when the 32-bit positions wrap.
        const int32_t lag = static_cast<int32_t>(turn - position);
        if (lag == 0) {
            // Free for this position: claim it; another pusher may have been first.
            if (pushPosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                slot.event = event;
                // Release makes the event visible before the turn that announces it.
                slot.turn.store(position + 1, std::memory_order_release);
                return true;
            }
        } else if (lag < 0) {
            // The slot still holds the note of the previous turn: full.
            droppedCount.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            position = pushPosition.load(std::memory_order_relaxed);
        }
    }
}

std::optional<NoteEvent> EventQueue::pop() {
    Slot& slot = slots[popPosition & (capacity - 1)];
    if (slot.turn.load(std::memory_order_acquire) != popPosition + 1) return std::nullopt;
    const NoteEvent event = slot.event;
    // Frees the slot for the push one lap later.
    slot.turn.store(popPosition + capacity, std::memory_order_release);
    ++popPosition;
    return event;
}

void EventQueue::clear() {
    while (pop()) {
    }
    droppedCount.store(0, std::memory_order_relaxed);
}

namespace {
EventQueue incomingQueue;
}  // namespace

EventQueue& incoming() { return incomingQueue; }

// Unlike clear(), keeps the dropped count.
void dropWaiting() {
    while (incomingQueue.pop()) {
    }
}

void receive(Decoder& decoder, const uint8_t* bytes, size_t size) {
    bool queued = false;
    for (size_t i = 0; i < size; ++i) {
        // push() stands first so that || cannot skip it.
        if (const auto event = decoder.feed(bytes[i])) queued = incoming().push(*event) || queued;
    }
    if (queued) platform::wakeCurrent();
}

int32_t dataBytesOf(uint8_t status) {
    const uint8_t type = status & 0xF0;
    return type == programChangeStatus || type == channelPressureStatus ? 1 : 2;
}

}  // namespace midi
