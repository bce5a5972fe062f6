#pragma once
// Song playback on a thread of its own, 50 ticks a second.
#include <array>
#include <cstdint>

#include "shell/shared_int.h"

namespace player {

extern SharedInt stopRequested;
extern SharedInt tickCounter;
extern SharedInt jumpPosition;
extern SharedInt breakRow;
extern SharedInt playTicks, playSeconds, playMinutes;
extern SharedInt redrawPatternFlag, redrawOrderFlag, redrawClockFlag;
extern SharedInt viewsVisible;

// Starts a new player thread; does not touch isPlaying.
void startPlayer();
// Asks the player thread to end and waits for it; does not touch isPlaying.
void stopPlayer();
// One tick: a row tick every `speed` ticks, an effect tick otherwise.
void playerTick();

// The play key of the pattern editor (which blanks the clock on screen
// first): resets the play clock, then starts playback from the cursor, or
// stops it and silences the chip.
void togglePlayback();
// Stops a playing song for good and silences the chip (module load, end
// of program); does nothing when no song plays.
void stopPlayback();

// Puts all player and effect state back to its start value (tests).
void resetPlayer();

}  // namespace player
