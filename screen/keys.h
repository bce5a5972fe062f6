#pragma once
// Key codes: the code page 437 character for a key that types one,
// 255 + 256 * extended code for the others.
#include <cstdint>

#include "platform/key_tables.h"
#include "platform/platform.h"
#include "shell/song.h"
#include "shell/tables.h"

namespace keys {

using tables::KeyCode;
using platform::notAPianoKey;

constexpr int32_t extended(int32_t e) { return 255 + 256 * e; }

// One key press as the key wait hands it to an editor: everything known
// about the key travels with it.
struct Key {
    KeyCode code = 0;
    bool shift = false;  // Shift was held as the key went down
    // Where the key lies on the piano: the KeyCode a German keyboard types
    // at its position (the piano was laid out on one), notAPianoKey for a
    // key that stands for no note, 0 where the position is not known.
    int32_t pianoPosition = 0;

    // The note keys' reading of this key: by position where it is known,
    // else by the character typed; 0 for a key that stands for no note.
    // Only note keys go by this; digits, names and commands go by `code`.
    constexpr KeyCode piano() const {
        if (pianoPosition == 0) return code;
        return pianoPosition == notAPianoKey ? 0 : pianoPosition;
    }
};

constexpr int32_t backspace = 8;
constexpr int32_t tab = 9;
constexpr int32_t enter = 13;
constexpr int32_t esc = 27;
constexpr int32_t space = 32;
constexpr int32_t star = 42;
constexpr int32_t plus = 43;
constexpr int32_t minus = 45;
constexpr int32_t slash = 47;
constexpr int32_t less = 60;
constexpr int32_t greater = 62;
constexpr int32_t oUmlaut = 148;
// Ctrl with a letter types its ASCII control code.
constexpr int32_t ctrlC = platform::ctrlC;
constexpr int32_t ctrlR = platform::ctrlR;
constexpr int32_t ctrlY = platform::ctrlY;
constexpr int32_t ctrlZ = platform::ctrlZ;

constexpr int32_t f1 = platform::fKey(1);
constexpr int32_t f2 = platform::fKey(2);
constexpr int32_t f3 = platform::fKey(3);
constexpr int32_t f4 = platform::fKey(4);
constexpr int32_t f5 = platform::fKey(5);
constexpr int32_t f6 = platform::fKey(6);
constexpr int32_t f7 = platform::fKey(7);
constexpr int32_t f8 = platform::fKey(8);
constexpr int32_t f9 = platform::fKey(9);
constexpr int32_t f10 = platform::fKey(10);
constexpr int32_t home = extended(71);
constexpr int32_t up = extended(72);
constexpr int32_t pgUp = extended(73);
constexpr int32_t left = extended(75);
constexpr int32_t right = extended(77);
constexpr int32_t end = extended(79);
constexpr int32_t down = extended(80);
constexpr int32_t pgDn = extended(81);
constexpr int32_t ins = extended(82);
constexpr int32_t del = extended(83);
constexpr int32_t shiftF1 = platform::shiftFKey(1);
constexpr int32_t shiftF2 = platform::shiftFKey(2);
constexpr int32_t shiftF5 = platform::shiftFKey(5);
constexpr int32_t shiftF6 = platform::shiftFKey(6);
constexpr int32_t shiftF7 = platform::shiftFKey(7);
constexpr int32_t shiftF8 = platform::shiftFKey(8);
constexpr int32_t ctrlF2 = platform::ctrlFKey(2);
constexpr int32_t ctrlF3 = platform::ctrlFKey(3);
constexpr int32_t ctrlF5 = platform::ctrlFKey(5);
constexpr int32_t ctrlF6 = platform::ctrlFKey(6);
constexpr int32_t ctrlF7 = platform::ctrlFKey(7);
constexpr int32_t ctrlF8 = platform::ctrlFKey(8);
constexpr int32_t windowClose = extended(107);
// A typed letter the screen's code page cannot show.
constexpr int32_t unshownLetter = extended(200);
// Alt with a letter: the extended code of the letter's key position.
constexpr int32_t altS = extended(31);
constexpr int32_t altM = extended(50);
constexpr int32_t ctrlLeft = extended(115);
constexpr int32_t ctrlRight = extended(116);

// Notes from a MIDI keyboard come through the key wait as codes of their
// own, above every code a key can give: note-on and note-off of MIDI note n.
constexpr int32_t midiNoteCount = 128;
constexpr int32_t midiNoteOnBase = extended(256);
constexpr int32_t midiNoteOffBase = midiNoteOnBase + midiNoteCount;
constexpr int32_t midiNoteOn(int32_t n) { return midiNoteOnBase + n; }
constexpr int32_t midiNoteOff(int32_t n) { return midiNoteOffBase + n; }
constexpr bool isMidiNoteOn(int32_t key) { return key >= midiNoteOnBase && key < midiNoteOffBase; }
constexpr bool isMidiNoteOff(int32_t key) { return key >= midiNoteOffBase && key < midiNoteOffBase + midiNoteCount; }
// The MIDI note of a note-on or note-off code.
constexpr int32_t midiNoteOf(int32_t key) { return (key - midiNoteOnBase) % midiNoteCount; }

struct Pitch {
    int32_t note = 0;    // 0..11, C to B
    int32_t octave = 0;  // 0..song::lastOctave
};
// MIDI note n is note n mod 12 of octave n / 12 - 1 (60, middle C, is C-4);
// false for the notes below octave 0 and above song::lastOctave.
constexpr bool pitchOfMidiNote(int32_t n, Pitch& pitch) {
    const int32_t octave = n / 12 - 1;
    if (n < 0 || octave < 0 || octave > song::lastOctave) return false;
    pitch = {n % 12, octave};
    return true;
}

static_assert(midiNoteOnBase > extended(255) && isMidiNoteOn(midiNoteOn(127)) && isMidiNoteOff(midiNoteOff(0)));
static_assert(f1 == 15359 && ctrlRight == 29951 && windowClose == 27647);

}  // namespace keys
