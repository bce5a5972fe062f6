#pragma once
// What a player remembers between ticks: its play state, which one thread
// owns at a time, and the flags that both threads touch at the same time.
#include <array>
#include <cstdint>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "fmport/chip.h"
#include "shell/shared_int.h"
#include "shell/song.h"
#include "sound/voice.h"

namespace player {

// Volume last applied: the parameter of the last C, or EA/EB's result; 63
// means the instrument's own total levels are in force.
constexpr int32_t fullVolume = 63;
constexpr int32_t arpeggioSteps = 3;

struct ChannelState {
    int32_t channelVolume = fullVolume;
    // The channel's last note; octave and F-number follow slides and portamento.
    int32_t channelNote = 0;
    int32_t channelOctave = 0;
    int32_t channelFnum = 0;
    // Effect and parameter of the channel's previous row; lastParam is -1
    // while a row that triggers a note is being played, so an arpeggio
    // recomputes.
    int32_t lastEffect = 0;
    int32_t lastParam = 0;
    // The running effect: at most one of slideStep, portaSpeed and
    // arpeggioActive is non-zero at a time.
    int32_t slideStep = 0;
    int32_t portaSpeed = 0;
    int32_t portaTargetFnum = 0;
    int32_t portaTargetOctave = 0;
    int32_t portaDirection = 0;  // +1 up, anything else down
    int32_t arpeggioActive = 0;
    std::array<int32_t, arpeggioSteps> arpeggioFnum{};
    std::array<int32_t, arpeggioSteps> arpeggioOctave{};

    // The extended vocabulary's effects. Each row starts them afresh: a row
    // that does not name one ends it.
    // Keyed off by a key-off or a cut: pitch effects keep the key-on bit clear.
    bool released = false;
    // The last 3xx speed, which 5xy goes on with.
    int32_t portaMemory = 0;
    // Vibrato (4xy, 6xy) and tremolo (7xy): speed in 64ths of a cycle a
    // tick, depth in 16ths of a semitone or steps of the volume, phase 0..63.
    bool vibratoActive = false;
    int32_t vibratoSpeed = 0;
    int32_t vibratoDepth = 0;
    int32_t vibratoPhase = 0;
    bool tremoloActive = false;
    int32_t tremoloSpeed = 0;
    int32_t tremoloDepth = 0;
    int32_t tremoloPhase = 0;
    // Volume steps a tick (Axy, 5xy, 6xy), up positive.
    int32_t volumeSlide = 0;
    // E9x: ticks between retriggers, 0 = none. ECx, EDx: the tick of the
    // row the note is cut or starts at, -1 = none.
    int32_t retriggerTicks = 0;
    int32_t cutTick = -1;
    int32_t delayTick = -1;
    song::TrackRow delayedRow{};
};

// Cuts time into ticks at the tempo in force (tempo * 2 / 5 ticks a
// second) in whole units of a clock of `unitsPerSecond` (chip frames, a
// log's units). Each tick takes the whole units due and carries the rest,
// so no tempo drifts; at the default tempo a tick is units / 50 exactly.
struct TickClock {
    explicit TickClock(int64_t unitsPerSecond) : unitsPerSecond(unitsPerSecond) {}
    // The length of the next tick at `tempo`, and the clock past it.
    int64_t next(int32_t tempo);
    // The length of the next `ticks` ticks at the tempo of the last one,
    // the clock left where it is.
    int64_t ahead(int64_t ticks) const;

    int64_t unitsPerSecond;
    int32_t tempo = song::defaultTempo;
    int64_t carry = 0;  // in 1 / (2 * tempo) units
};

struct PlayState {
    std::array<ChannelState, song::channelCount> channels{};
    // Ticks since the last row tick; a row tick comes when it reaches speed.
    int32_t tickCounter = 0;
    // Where the song goes after the current row; -1 = nowhere special.
    int32_t jumpPosition = -1;
    int32_t breakRow = -1;
    // Set by F00 during a row tick; the row tick ends the song once the row
    // is finished and the position has advanced.
    int32_t songEnding = 0;
    // One for all channels.
    int32_t arpeggioStep = 0;
    int32_t loopActive = 0;
    int32_t loopStartRow = 0;
    int32_t loopCount = 0;
    int32_t loopJumpPending = 0;
    // EEx: the row lasts this many rows longer. 9xx: the tempo the next row
    // starts at, 0 = none.
    int32_t patternDelay = 0;
    int32_t pendingTempo = 0;
    // The frame the writes of the tick being played belong to (see
    // sound::RegisterTarget).
    int64_t frame = sound::noFrame;
    // Set by the row tick that ended the song (F00).
    bool endedBySong = false;
};

struct SharedFlags {
    SharedInt stopRequested{0};
    // Play time: ticks in the second (0..49), seconds (0..59), minutes.
    SharedInt playTicks{0};
    SharedInt playSeconds{0};
    SharedInt playMinutes{0};
    // Microseconds of the current second that passed before its first tick
    // (the last second's tick ran over): with playTicks, what turns the
    // second at any tempo.
    SharedInt playCarryMicros{0};
    // Raised by the player (then the key wait is woken), cleared by the key
    // wait once it has drawn. Pattern and order only while viewsVisible is 1.
    SharedInt redrawPatternFlag{0};
    SharedInt redrawOrderFlag{0};
    SharedInt redrawClockFlag{0};
    SharedInt viewsVisible{0};
};

// What a live player's thread needs besides the song: the main thread
// starts, stops and joins it.
struct LiveThread {
    std::thread handle;
    // Lets the main thread wake a thread that sleeps until its next tick slot.
    std::mutex wakeMutex;
    std::condition_variable wakeUp;
    // Frame of the next tick. Handed over with the thread: the thread owns it
    // while it runs, the main thread after joining it.
    int64_t nextTickFrame = 0;
    // Cuts the chip's frames into ticks at the tempo in force; handed over
    // as nextTickFrame is.
    TickClock frameClock{fmport::sampleRate};
    // Depth of nested PlayerPauses (main thread only).
    int32_t pauseDepth = 0;
};

// One song being played: the document it plays (whose position it moves),
// its play state, its voices and, through them, the register target its
// writes go to. The editors have one, with a thread; a renderer makes its
// own around its own document and ticks it itself.
struct Player {
    Player(song::Document& doc, sound::RegisterTarget& target) : doc(doc), voices(doc, target) {}
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    song::Document& doc;
    sound::Voices voices;
    // Belongs to the player thread while a song plays and to the main thread
    // while none does (starting and joining the thread hands it over).
    PlayState state;
    SharedFlags shared;
    LiveThread thread;
};

// Where the writes of the tick being played go.
inline sound::Port tickPort(Player& p) { return sound::Port(p.voices, p.state.frame); }

}  // namespace player
