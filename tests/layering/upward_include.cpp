// Built only by the layering test, which expects this file not to compile:
// the song model lies below the player and cannot see its header.
#include "sound/player.h"

int layeringProbe() { return 0; }
