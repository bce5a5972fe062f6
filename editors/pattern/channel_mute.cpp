/*
 * Flips or solos channels by rewriting the player's mute flags, then redraws the channel numbers,
 * which show them. No solo flag is kept: whether a channel is soloed is worked out from the mute
 * flags on each call.
 */
#include "editors/pattern/channel_mute.h"
#include "editors/desk/desk.h"

#include "editors/pattern/main_screen.h"
#include "shell/song.h"
#include "sound/voice.h"

namespace channelmute {

namespace {
bool soloed(int32_t channel) {
    for (int32_t c = 0; c < song::channelCount; ++c)
        if (sound::isMuted(desk::player().voices, c) != (c != channel)) return false;
    return true;
}
}  // namespace

void toggleMute(int32_t channel) {
    if (channel < 0 || channel >= song::channelCount) return;
    sound::setMuted(desk::player().voices, channel, !sound::isMuted(desk::player().voices, channel));
    mainscreen::drawChannelNumbers();
}

void toggleSolo(int32_t channel) {
    if (channel < 0 || channel >= song::channelCount) return;
    // Read before the loop below overwrites the flags it depends on.
    const bool unmuteAll = soloed(channel);
    for (int32_t c = 0; c < song::channelCount; ++c) sound::setMuted(desk::player().voices, c, !unmuteAll && c != channel);
    mainscreen::drawChannelNumbers();
}

}  // namespace channelmute
