#pragma once
// The main screen: the fixed frame and the views that follow the song.
namespace mainscreen {

void drawMainScreen();
void drawPatternView();
void drawOrderView();
void drawChannelNumbers();
void drawPlayClock();
// Clears the window and draws the frame, the order view and the pattern view.
void redrawAll();

}  // namespace mainscreen
