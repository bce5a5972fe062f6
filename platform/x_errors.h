#pragma once
// Xlib ends the process on any X error nobody handles. SDL wakes a waiting
// event loop by sending a message to the program's window over a second X
// connection; when the window is destroyed at exit while such a message is
// still on its way, the server answers with BadWindow, which Xlib reads when
// SDL closes that connection: the program would end with status 1 after a
// clean exit.

namespace platform {

// Before the video starts (SDL keeps the handler it finds and puts it back
// before closing its connections): BadWindow answers to sent messages are
// ignored, every other error goes on to the handler that was there before.
// Once per process; harmless without X.
void ignoreMessagesToGoneWindows();

}  // namespace platform
