#pragma once
// Listening to some channels alone: mute the cursor channel, or solo it.
// Mute state belongs to the session, not to the song: nothing of it is saved.
#include <cstdint>

namespace channelmute {

// Alt+M: the channel's mute flips.
void toggleMute(int32_t channel);
// Alt+S: every other channel muted and this one heard; when it is already
// the only one heard, every channel is heard again.
void toggleSolo(int32_t channel);

}  // namespace channelmute
