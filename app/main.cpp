// tracker (file dialog) and tracker_prompt (typed file name): one source,
// the file-name mode comes from the build.
#include "platform/sdl_platform.h"
#include "app/startup.h"

#ifndef TRACKER_FILE_NAME_MODE
#error "TRACKER_FILE_NAME_MODE must be 0 (file dialog) or 1 (typed name)"
#endif

int main() {
    platform::SdlPlatform window;
    platform::setCurrent(&window);
    const int status = app::runStartUp(TRACKER_FILE_NAME_MODE);
    platform::setCurrent(nullptr);
    return status;
}
