#pragma once
// Song playback, 50 ticks a second: the tick itself (any player, live or
// offline) and the live player's thread (the editors' player).
#include <cstdint>

#include "sound/play_state.h"
#include "sound/voice.h"

namespace player {

// At the default tempo; tempo * 2 / 5 at any other.
constexpr int32_t ticksPerSecond = 50;
constexpr int32_t microsPerSecond = 1000000;

// One tick of `p`: a row tick every `speed` ticks, an effect tick otherwise.
// Its writes belong to `frame` of the target's stream.
void playerTick(Player& p, int64_t frame = sound::noFrame);
// How many ticks from the next one on only count: no row tick, no turn of
// the play clock's second, no slide, portamento or arpeggio running
// (effects start only at row ticks). They write nothing and raise no flag,
// so the thread sleeps through them and counts them when it wakes.
int64_t quietTicksAhead(const Player& p);
// Ticks the row being played lasts: its speed, longer by a pattern delay.
int32_t ticksOfRow(const Player& p);
// Whether the next tick reads a new row.
bool nextTickIsRowTick(const Player& p);
// The play clock back to 0:00.
void resetClock(Player& p);
// Position 0, row 0, speed 6, the song's tempo, and the edit buffer filled from those tracks.
void rewind(Player& p);
// What the play key does before the first tick: isPlaying set, no jump or
// break pending from an earlier play.
void prepareToPlay(Player& p);
// Play state and flags back to their start values.
void resetPlayState(Player& p);

// The chip library as a register target: timed writes at their frame, the
// editors' writes as soon as possible.
class LiveChip final : public sound::RegisterTarget {
public:
    void write(int32_t reg, int32_t value, int64_t frame) override;
};

// The live player's thread, on the chip library's clock. All of these are
// for the main thread only.
//
// Starts a new player thread whose first tick runs at once (after releasing
// the previous one, also one that ended by itself); does not touch isPlaying.
void startPlayer(Player& p);
// Asks the player thread to end and waits for it; does not touch isPlaying.
// Fine when no thread runs or it has already ended.
void stopPlayer(Player& p);

// Holds a playing song's thread stopped for a change of song data made of
// several steps: a player that moved to another position in the middle
// would write its edit buffer back over the tracks it leaves and undo or
// misplace the change. Pauses nest: only the outermost one stops and
// resumes the thread. Resuming keeps the tick grid, so a pause shorter than
// a tick costs no tick and adds none. Also collects a thread that ended
// itself (F00).
class PlayerPause {
public:
    explicit PlayerPause(Player& p);
    ~PlayerPause();
    PlayerPause(const PlayerPause&) = delete;
    PlayerPause& operator=(const PlayerPause&) = delete;

private:
    Player& p;
    bool outermost;
    bool resume = false;
};

// The play key of the pattern editor (which blanks the clock on screen
// first): resets the play clock, then starts playback from the cursor, or
// stops it and silences the chip.
void togglePlayback(Player& p);
// Stops a playing song for good, silences the chip and clears isPlaying
// (module load, end of program). Silences even when nothing plays, so the
// next note programs its instrument afresh.
void stopPlayback(Player& p);
// After the song was replaced: playback stopped, chip silent, position 0,
// row 0, speed 6, and the edit buffer filled from the new tracks.
void startFromTop(Player& p);

// Ends a running thread and puts all player and effect state back to its
// start value.
void resetPlayer(Player& p);

}  // namespace player
