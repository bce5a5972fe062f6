#pragma once
// What a player remembers between ticks: its play state, which one thread
// owns at a time, and the flags that both threads touch at the same time.
#include <array>
#include <cstdint>

#include <condition_variable>
#include <mutex>
#include <thread>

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
