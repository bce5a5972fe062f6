#pragma once
// What the editors share in handling the note-on and note-off codes the key
// wait hands out for a MIDI keyboard: the pitch of a note, sounding it on a
// channel as a note key does, and the note-off that keys it off again.
#include <cstdint>

#include "screen/keys.h"

namespace midinotes {

// The pitch of a note-on code; false for a note outside the octaves a row
// holds, which the editors ignore.
bool pitchOf(tables::KeyCode key, keys::Pitch& pitch);
// Keys the channel off, programs the current instrument into it if it holds
// another, and keys the note on: what a note key sounds.
void play(int32_t channel, const keys::Pitch& pitch);
// A note-on of `key` sounded on `channel`: its note-off keys the channel off,
// unless another note has been sounded there since.
void sounded(tables::KeyCode key, int32_t channel);
// A note-off code: keys off the channel its note sounds on, if any.
void release(tables::KeyCode key);

}  // namespace midinotes
