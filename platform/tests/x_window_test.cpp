// The window title on X, on a private Xvfb (skipped where there is none):
// window managers read _NET_WM_NAME as UTF-8, whatever the locale.
// gtest and our headers before Xlib (also under SDL_syswm.h), whose macros
// (None, Bool, KeyPress) would break them.
#include <gtest/gtest.h>

#include "platform/sdl_platform.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/tests/x_server.h"

namespace {

// The text property `name` of the window, as its bytes and type.
struct Property {
    std::string text;
    std::string type;
};
Property readProperty(Display* display, Window window, Atom name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Property p;
    if (XGetWindowProperty(display, window, name, 0, 4096, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success)
        return p;
    if (data != nullptr) p.text.assign(reinterpret_cast<char*>(data), count);
    if (type != 0) {
        char* typeName = XGetAtomName(display, type);
        p.type = typeName;
        XFree(typeName);
    }
    XFree(data);
    return p;
}

TEST(XWindowTitle, NamesOutsideLatin1ReachTheWindowManagerAsUtf8) {
    if (testx::privateDisplay() < 0) GTEST_SKIP() << "no Xvfb to run on";
    const char* oldDriver = std::getenv("SDL_VIDEODRIVER");
    const std::optional<std::string> savedDriver = oldDriver ? std::optional<std::string>(oldDriver) : std::nullopt;
    const char* oldDisplay = std::getenv("DISPLAY");
    const std::optional<std::string> savedDisplay =
        oldDisplay ? std::optional<std::string>(oldDisplay) : std::nullopt;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("DISPLAY", (":" + std::to_string(testx::privateDisplay())).c_str(), 1);
    {
        platform::SdlPlatform window;
        window.setTitle("untitled - tracker_prompt");
        ASSERT_TRUE(window.openWindow()) << window.lastError();
        SDL_Window* sdlWindow = nullptr;
        for (uint32_t id = 1; id < 1000 && sdlWindow == nullptr; ++id) sdlWindow = SDL_GetWindowFromID(id);
        ASSERT_NE(sdlWindow, nullptr);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_EQ(SDL_GetWindowWMInfo(sdlWindow, &info), SDL_TRUE);
        ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
        Display* display = info.info.x11.display;
        const Window xWindow = info.info.x11.window;
        const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);

        struct Case {
            const char* title;
            const char* latin1;  // WM_NAME for window managers without _NET_WM_NAME
        };
        const Case cases[] = {
            {"*Mein Lied f\xC3\xBCr dich \xE2\x80\x93 3.pis - tracker_prompt",
             "*Mein Lied f\xFCr dich ? 3.pis - tracker_prompt"},
            {"Mein Lied f\xC3\xBCr dich \xE2\x80\x93 3.pis - tracker_prompt",
             "Mein Lied f\xFCr dich ? 3.pis - tracker_prompt"},
            {"\xE6\xAD\x8C.pis - tracker", "?.pis - tracker"},
            {"song.pis - tracker", "song.pis - tracker"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.title);
            window.setTitle(c.title);
            XSync(display, False);
            const Property utf8 = readProperty(display, xWindow, netName);
            EXPECT_EQ(utf8.text, c.title);
            EXPECT_EQ(utf8.type, "UTF8_STRING");
            const Property legacy = readProperty(display, xWindow, XA_WM_NAME);
            EXPECT_EQ(legacy.text, c.latin1);
            EXPECT_EQ(legacy.type, "STRING");
        }
    }
    if (savedDriver) setenv("SDL_VIDEODRIVER", savedDriver->c_str(), 1);
    else unsetenv("SDL_VIDEODRIVER");
    if (savedDisplay) setenv("DISPLAY", savedDisplay->c_str(), 1);
    else unsetenv("DISPLAY");
}

}  // namespace
