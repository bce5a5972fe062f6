#pragma once
// What SDL leaves undone on X for our window.
#include <string_view>

struct SDL_Window;

namespace platform {

// The title as X window managers read it: _NET_WM_NAME in UTF-8, and
// WM_NAME in Latin-1 ('?' for what it cannot hold) for the old ones. SDL
// converts the title through the C library's locale, which the programs
// leave at "C": a name outside Latin-1 made it give up and change neither.
// Nothing happens for a window that is not on X.
void setTitleOnX(SDL_Window* window, std::string_view utf8);

// Waits until the X server has handled every request sent and has sent
// every event it had for us (a round trip); nothing when not on X.
void syncWithServer(void* connection);

}  // namespace platform
