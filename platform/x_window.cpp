#include "platform/x_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace platform {

namespace {

// UTF-8 -> Latin-1; a character beyond it, or a broken sequence, gives '?'.
std::string latin1From(std::string_view utf8) {
    std::string text;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        size_t length = 1;
        char32_t code = lead;
        if (lead >= 0xF0) length = 4, code = lead & 0x07;
        else if (lead >= 0xE0) length = 3, code = lead & 0x0F;
        else if (lead >= 0xC0) length = 2, code = lead & 0x1F;
        else if (lead >= 0x80) code = 0xFFFD;  // a continuation byte without its lead
        bool broken = i + length > utf8.size();
        for (size_t k = 1; k < length && !broken; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) broken = true;
            code = code << 6 | (next & 0x3F);
        }
        if (broken) length = 1;
        text.push_back(!broken && code < 0x100 ? static_cast<char>(code) : '?');
        i += length;
    }
    return text;
}

void setText(Display* display, Window window, Atom property, Atom type, std::string_view text) {
    XChangeProperty(display, window, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

}  // namespace

void setTitleOnX(SDL_Window* window, std::string_view utf8) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return;
    Display* display = info.info.x11.display;
    const Window xWindow = info.info.x11.window;
    const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    setText(display, xWindow, XInternAtom(display, "_NET_WM_NAME", False), utf8String, utf8);
    setText(display, xWindow, XA_WM_NAME, XA_STRING, latin1From(utf8));
    XFlush(display);
}

void syncWithServer(void* connection) {
    if (connection != nullptr) XSync(static_cast<Display*>(connection), False);
}

}  // namespace platform
