#pragma once
// Song playback on a thread of its own, 50 ticks a second.
#include <array>
#include <cstdint>

#include "shell/shared_int.h"

namespace player {

extern SharedInt stopRequested;
// Ticks since the last row tick; a row tick comes when it reaches speed.
extern SharedInt tickCounter;
// Where the song goes after the current row; -1 = nowhere special.
extern SharedInt jumpPosition;
extern SharedInt breakRow;
// Play time: ticks in the second (0..49), seconds (0..59), minutes.
extern SharedInt playTicks, playSeconds, playMinutes;
// Raised by the player (then the key wait is woken), cleared by the key wait
// once it has drawn. Pattern and order only while viewsVisible is 1.
extern SharedInt redrawPatternFlag, redrawOrderFlag, redrawClockFlag;
extern SharedInt viewsVisible;

// Starts a new player thread (after releasing the previous one, also one
// that ended by itself); does not touch isPlaying.
void startPlayer();
// Asks the player thread to end and waits for it; does not touch isPlaying.
// Fine when no thread runs or it has already ended. Main thread only.
void stopPlayer();
// One tick: a row tick every `speed` ticks, an effect tick otherwise.
void playerTick();

// The play key of the pattern editor (which blanks the clock on screen
// first): resets the play clock, then starts playback from the cursor, or
// stops it and silences the chip.
void togglePlayback();
// Stops a playing song for good, silences the chip and clears isPlaying
// (module load, end of program). Silences even when nothing plays, so the
// next note programs its instrument afresh.
void stopPlayback();

// Ends a running thread and puts all player and effect state back to its
// start value (start-up, tests).
void resetPlayer();

}  // namespace player
