// Placeholder until the player lands: keeps the program linking.
#include "sound/player.h"

namespace player {

SharedInt stopRequested{0};
SharedInt tickCounter{0};
SharedInt jumpPosition{0};
SharedInt breakRow{0};
SharedInt playTicks{0}, playSeconds{0}, playMinutes{0};
SharedInt redrawPatternFlag{0}, redrawOrderFlag{0}, redrawClockFlag{0};
SharedInt viewsVisible{0};

void startPlayer() {}
void stopPlayer() {}
void playerTick() {}
void togglePlayback() {}
void stopPlayback() {}
void resetPlayer() {}

}  // namespace player
