// tracker (file dialog) and tracker_prompt (typed file name): one source,
// the file-name mode comes from the build.
#include "platform/sdl_platform.h"
#include "app/startup.h"
#if TRACKER_FILE_NAME_MODE == 0
#include "platform/file_dialog_gtk.h"
#endif

#ifndef TRACKER_FILE_NAME_MODE
#error "TRACKER_FILE_NAME_MODE must be 0 (file dialog) or 1 (typed name)"
#endif

int main() {
#if TRACKER_FILE_NAME_MODE == 0
    platform::SdlPlatform window(platform::chooseFileWithGtk);
#else
    platform::SdlPlatform window;
#endif
    platform::setCurrent(&window);
    const int status = app::runStartUp(TRACKER_FILE_NAME_MODE);
    platform::setCurrent(nullptr);
    return status;
}
