#include "editors/midi/midi_notes.h"
#include "editors/desk/desk.h"

#include <array>

#include "shell/song.h"
#include "sound/voice.h"

namespace midinotes {

namespace {
std::array<int32_t, song::channelCount>& soundingNote() { return desk::current().midi.note; }
}  // namespace

bool pitchOf(tables::KeyCode key, keys::Pitch& pitch) {
    return keys::isMidiNoteOn(key) && keys::pitchOfMidiNote(keys::midiNoteOf(key), pitch);
}

void play(int32_t channel, const keys::Pitch& pitch) {
    // A note key's note is no keyboard's: no note-off takes it away.
    if (channel >= 0 && channel < song::channelCount) soundingNote()[channel] = nothing;
    sound::keyOff(desk::player().voices, channel);
    sound::programSlotIfChanged(desk::player().voices, channel, desk::doc().editor.currentInstrument);
    sound::noteOn(desk::player().voices, channel, tables::fnumTable[pitch.note], pitch.octave);
}

void sounded(tables::KeyCode key, int32_t channel) {
    if (channel < 0 || channel >= song::channelCount) return;
    for (int32_t& note : soundingNote())
        if (note == keys::midiNoteOf(key)) note = nothing;  // now sounding elsewhere
    soundingNote()[channel] = keys::midiNoteOf(key);
}

void release(tables::KeyCode key) {
    for (int32_t channel = 0; channel < song::channelCount; ++channel) {
        if (soundingNote()[channel] != keys::midiNoteOf(key)) continue;
        sound::keyOff(desk::player().voices, channel);
        soundingNote()[channel] = nothing;
    }
}

}  // namespace midinotes
