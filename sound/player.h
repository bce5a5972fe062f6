#pragma once
// Song playback on a thread of its own, 50 ticks a second.
#include <cstdint>

#include "sound/play_state.h"

namespace player {

constexpr int32_t ticksPerSecond = 50;

// Starts a new player thread whose first tick runs at once (after releasing
// the previous one, also one that ended by itself); does not touch isPlaying.
void startPlayer();
// Asks the player thread to end and waits for it; does not touch isPlaying.
// Fine when no thread runs or it has already ended. Main thread only.
void stopPlayer();
// One tick: a row tick every `speed` ticks, an effect tick otherwise.
void playerTick();
// How many ticks from the next one on only count: no row tick, no turn of
// the play clock's second, no slide, portamento or arpeggio running
// (effects start only at row ticks). They write nothing and raise no flag,
// so the thread sleeps through them and counts them when it wakes.
int64_t quietTicksAhead();

// Holds a playing song's thread stopped for a change of song data made of
// several steps: a player that moved to another position in the middle
// would write its edit buffer back over the tracks it leaves and undo or
// misplace the change. Pauses nest: only the outermost one stops and
// resumes the thread. Resuming keeps the tick grid, so a pause shorter than
// a tick costs no tick and adds none. Also collects a thread that ended
// itself (F00). Main thread only.
class PlayerPause {
public:
    PlayerPause();
    ~PlayerPause();
    PlayerPause(const PlayerPause&) = delete;
    PlayerPause& operator=(const PlayerPause&) = delete;

private:
    bool outermost;
    bool resume = false;
};

// The play key of the pattern editor (which blanks the clock on screen
// first): resets the play clock, then starts playback from the cursor, or
// stops it and silences the chip.
void togglePlayback();
// Stops a playing song for good, silences the chip and clears isPlaying
// (module load, end of program). Silences even when nothing plays, so the
// next note programs its instrument afresh.
void stopPlayback();
// After the song was replaced: playback stopped, chip silent, position 0,
// row 0, speed 6, and the edit buffer filled from the new tracks.
void startFromTop();

// Ends a running thread and puts all player and effect state back to its
// start value (start-up, tests).
void resetPlayer();

}  // namespace player
