#pragma once
// Turns song values into chip register writes. Every chip write of a
// player or an editor goes through writeRegister to the voices' target.
#include <cstdint>

#include <array>
#include <mutex>

#include "shell/song.h"
#include "shell/tables.h"

namespace sound {

constexpr int32_t noInstrument = -1;
// applyVolume bases: 64 with volume 64 restores the instrument's own levels;
// effect C uses 62, so volume 0 leaves the channel just short of silent.
constexpr int32_t ownLevelsBase = 64;
constexpr int32_t setVolumeBase = 62;

// Where a player's or an editor's register writes go: the live chip
// library (timed writes at the tick's frame), a renderer's own chip, or a
// register log. `frame` is the frame of the chip's stream the write belongs
// to: the player gives its tick's place on the grid, so a tick sounds
// exactly where it belongs however late the thread woke; noFrame (the
// editors) means as soon as possible. Called from the thread that writes.
constexpr int64_t noFrame = -1;
class RegisterTarget {
public:
    virtual ~RegisterTarget() = default;
    virtual void write(int32_t reg, int32_t value, int64_t frame) = 0;
};

// The nine channels as the chip has them: which bank instrument each holds,
// which are muted, and the level bytes meant for them. One for each song
// being played, with the target its writes go to and the document whose
// instruments it programs.
struct Voices {
    Voices(song::Document& doc, RegisterTarget& target) : doc(doc), target(target) {}
    Voices(const Voices&) = delete;
    Voices& operator=(const Voices&) = delete;

    song::Document& doc;
    RegisterTarget& target;
    // Guards the arrays below together with the eleven writes that program a
    // channel: the editor's note entry or live update and the player never
    // interleave their writes on one channel, nor record what they did not
    // program last.
    std::mutex mutex;
    std::array<int32_t, tables::channelCount> channelInstrument{noInstrument, noInstrument, noInstrument,
                                                                noInstrument, noInstrument, noInstrument,
                                                                noInstrument, noInstrument, noInstrument};
    std::array<bool, tables::channelCount> muted{};
    // A muted channel silenced since it last sounded: its level registers
    // hold full attenuation and `levels` what they should hold.
    std::array<bool, tables::channelCount> silencedByMute{};
    // Last level bytes (40 and 43 of each channel) the program meant to write.
    std::array<std::array<int32_t, 2>, tables::channelCount> levels{};
};

// The voices as one writer uses them: the player at its tick's frame, the
// editors (a plain Voices&) as soon as possible.
struct Port {
    Port(Voices& voices, int64_t frame = noFrame) : voices(voices), frame(frame) {}
    Voices& voices;
    int64_t frame;
};

void writeRegister(Port port, int32_t reg, int32_t value);

// Muting: nothing of a muted channel's notes reaches the chip (it stands
// keyed off at F-number 0, its operators fully attenuated), while everything
// else (instrument record, the player's state) goes on as before. Muting a sounding channel silences it at once;
// after unmuting, the channel sounds again from its next note. Any thread.
void setMuted(Port port, int32_t channel, bool muted);
bool isMuted(Voices& voices, int32_t channel);

// Which bank instrument each channel holds is recorded together with
// programming it: each call below checks, programs and records under one
// lock, so the record always names what the chip was last given.
//
// The bank instrument channel holds, or noInstrument.
int32_t heldInstrument(Voices& voices, int32_t channel);
// Programs bank slot `slot` (read whole under the bank lock) and records it.
void programSlot(Port port, int32_t channel, int32_t slot);
// programSlot, unless the channel holds that slot already; returns whether it programmed.
bool programSlotIfChanged(Port port, int32_t channel, int32_t slot);
// Programs `values` and records `recordAs` (a slot, or noInstrument).
// `evenIfMuted`: the instrument editor's test note sounds on a muted channel.
void programValues(Port port, int32_t channel, const tables::Instrument& values, int32_t recordAs,
                   bool evenIfMuted = false);
// Live update of an instrument being edited: every channel holding `slot`
// gets `values`.
void reprogramHolders(Port port, int32_t slot, const tables::Instrument& values);
// No channel holds a bank instrument any more: the next note on each
// programs its instrument afresh (after a song or instruments were replaced).
void forgetInstruments(Voices& voices);
// No instrument held, no channel muted (start-up and tests).
void resetVoices(Voices& voices);

// A note starts: F-number and block with the key-on bit.
void noteOn(Port port, int32_t channel, int32_t fnum, int32_t octave, bool evenIfMuted = false);
// The sounding note changes pitch (slides, portamento, arpeggio): the same
// writes as noteOn, but a channel silenced by muting stays silent until its
// next note.
void setPitch(Port port, int32_t channel, int32_t fnum, int32_t octave);
// The same for a released note: the pitch moves, the key stays off.
void setReleasedPitch(Port port, int32_t channel, int32_t fnum, int32_t octave);
// setPitch or setReleasedPitch.
inline void setPitch(Port port, int32_t channel, int32_t fnum, int32_t octave, bool keyOn) {
    if (keyOn) setPitch(port, channel, fnum, octave);
    else setReleasedPitch(port, channel, fnum, octave);
}
void keyOff(Port port, int32_t channel);
// Key-off that keeps the block and F-number, so the note's release sounds at
// its pitch. A channel silenced by muting stays as it is.
void releaseNote(Port port, int32_t channel, int32_t fnum, int32_t octave);
void applyVolume(Port port, int32_t channel, int32_t slot, int32_t volume, int32_t base);
// The level byte for an instrument level byte `stored` at `volume`: the
// attenuation bits scaled and kept within 0..63, the key scale bits kept.
int32_t levelFromVolume(int32_t stored, int32_t volume, int32_t base);
// Every channel keyed off and given the silent instrument; none holds a bank
// instrument afterwards.
void silenceAll(Port port);

}  // namespace sound
