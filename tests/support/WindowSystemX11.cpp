/*
 * Drives test windows through Xlib, with the display and window id that SDL reports for them.
 * x11Info is the way from a window handle to these, and its failure becomes an empty id or false
 * in the callers. Only the request by X window id opens a display connection of its own.
 */
#include "support/WindowSystem.h"

#include "platform/window/SdlWindow.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>

#include <csignal>
#include <cstdlib>

namespace testsupport {
namespace {
bool x11Info(win::HWND window, SDL_SysWMinfo* info) {
    SDL_Window* sdl = win::sdlWindowOf(window);
    if (sdl == nullptr) {
        return false;
    }
    // SDL reads the version to learn which layout of the struct the caller has, so it must be set
    // before the query.
    SDL_VERSION(&info->version);
    return SDL_GetWindowWMInfo(sdl, info) == SDL_TRUE && info->subsystem == SDL_SYSWM_X11;
}
} // namespace

std::string xWindowId(win::HWND window) {
    SDL_SysWMinfo info;
    return x11Info(window, &info) ? std::to_string(info.info.x11.window) : std::string();
}

namespace {
bool sendDeleteWindow(Display* display, Window target) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 makes the data be read as longs: the protocol atom first, then the time.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, target, False, NoEventMask, &event);
    // Xlib only queues the event; the flush sends it, which matters for a caller that does not
    // touch the display again.
    XFlush(display);
    return sent != 0;
}
} // namespace

bool requestClose(win::HWND window) {
    SDL_SysWMinfo info;
    if (!x11Info(window, &info)) {
        return false;
    }
    return sendDeleteWindow(info.info.x11.display, info.info.x11.window);
}

bool requestClose(unsigned long xWindow) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    const bool sent = sendDeleteWindow(display, static_cast<Window>(xWindow));
    XCloseDisplay(display);
    return sent;
}

bool setFrameExtents(win::HWND window, long left, long right, long top, long bottom) {
    SDL_SysWMinfo info;
    if (!x11Info(window, &info)) {
        return false;
    }
    Display* display = info.info.x11.display;
    // Xlib takes format 32 properties as an array of long, even where a long has 64 bits. The
    // order left, right, top, bottom is the property's own.
    const long extents[4] = {left, right, top, bottom};
    XChangeProperty(display, info.info.x11.window,
                    XInternAtom(display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(extents), 4);
    // Waits until the server has handled the change, so the property is in place on return.
    XSync(display, False);
    return true;
}

bool xWindowIsTheClientArea() {
    return true;
}

bool canSetFrameExtents() {
    return true;
}

bool xdotool(const std::string& arguments) {
    const std::string command = "xdotool " + arguments;
    return std::system(command.c_str()) == 0;
}

std::vector<int> sessionEndSignals() {
    return {SIGINT, SIGTERM, SIGHUP};
}
} // namespace testsupport
