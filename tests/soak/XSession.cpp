/*
 * Drives and watches a demo window over a separate Xlib connection. The constructor attaches a
 * DAMAGE object to that window and records its starting geometry, to which restore() later returns
 * it. The state changes write window properties and move, map or unmap the window, then end in
 * sync(), so the server has processed the requests by the time they return. Damage events gather
 * in the connection's queue meanwhile, and the frame count rises only while pump() drains that
 * queue.
 */
#include "soak/XSession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

namespace soak {

namespace {
// A request on a window that went away (or is not viewable yet) must not end the soak: the
// program's own behaviour is what is judged, through its exit status and stderr.
int ignoreErrors(Display* display, XErrorEvent* error) {
    // Xlib calls this when it reads the error from the connection, often in a later call than the
    // one that caused it, and ignores the value returned.
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "soak: X error ignored: %s (request %d)\n", text, error->request_code);
    return 0;
}
} // namespace

struct XSession::Impl {
    Display* display = nullptr;
    Window demo = 0;
    Window thief = 0; // takes the focus away
    Damage damage = 0;
    // The first event number the server gave the extension; XDamageNotify is an offset from it.
    int damageEvent = 0;
    int x = 0, y = 0, width = 0, height = 0; // the demo window's first geometry

    Atom atom(const char* name) const { return XInternAtom(display, name, False); }
};

XSession::XSession(const std::string& window) : impl(new Impl) {
    impl->display = XOpenDisplay(nullptr);
    if (impl->display == nullptr) {
        delete impl;
        throw std::runtime_error("soak: no X display");
    }
    // Xlib keeps one handler for the whole process, and its default one prints the error and
    // exits.
    XSetErrorHandler(ignoreErrors);
    Display* d = impl->display;
    int damageError = 0;
    if (!XDamageQueryExtension(d, &impl->damageEvent, &damageError)) {
        XCloseDisplay(d);
        delete impl;
        throw std::runtime_error("soak: the X server has no DAMAGE extension");
    }
    impl->demo = static_cast<Window>(std::stoul(window));
    XWindowAttributes attributes{};
    XGetWindowAttributes(d, impl->demo, &attributes);
    Window child = 0;
    // Window attributes give a position relative to the parent, so the window's own origin (0, 0)
    // is translated to root coordinates instead.
    XTranslateCoordinates(d, impl->demo, DefaultRootWindow(d), 0, 0, &impl->x, &impl->y, &child);
    impl->width = attributes.width;
    impl->height = attributes.height;
    // Raw rectangles: one event per rectangle, the last of a batch has `more` false.
    impl->damage = XDamageCreate(d, impl->demo, XDamageReportRawRectangles);

    // A small window in the screen's bottom-right corner, clear of the demo's normal place.
    const int screen = DefaultScreen(d);
    // On a 1280 by 720 screen this puts the window at (1150, 650), with 10 pixels free to its
    // right and below it.
    impl->thief =
        XCreateSimpleWindow(d, DefaultRootWindow(d), DisplayWidth(d, screen) - 130,
                            DisplayHeight(d, screen) - 70, 120, 60, 0, 0, WhitePixel(d, screen));
    XStoreName(d, impl->thief, "soak focus");
    XMapWindow(d, impl->thief);
    sync();
}

XSession::~XSession() {
    // Both resources are released through the connection, so it is closed after them.
    XDamageDestroy(impl->display, impl->damage);
    XDestroyWindow(impl->display, impl->thief);
    XCloseDisplay(impl->display);
    delete impl;
}

void XSession::pump(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    // The body runs before the time is checked, so even a time of zero drains what is queued.
    do {
        while (XPending(impl->display) > 0) {
            XEvent event;
            XNextEvent(impl->display, &event);
            if (event.type == impl->damageEvent + XDamageNotify) {
                const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
                // A batch of three rectangles arrives with `more` true, true, false and adds 0 + 0
                // + 1 = 1 frame.
                frameCount += notify.more ? 0 : 1;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
}

void XSession::sync() {
    // False keeps the queued events, so damage that arrives during the wait is still counted by
    // the next pump().
    XSync(impl->display, False);
}

void XSession::setState(const char* a, const char* b) {
    Atom atoms[2];
    int n = 0;
    for (const char* name : {a, b}) {
        if (name != nullptr) {
            atoms[n++] = impl->atom(name);
        }
    }
    // Null names were skipped, so two nulls give n = 0 and an empty list of states. Xlib takes
    // format 32 data as an array of longs, which is the size of an Atom.
    XChangeProperty(impl->display, impl->demo, impl->atom("_NET_WM_STATE"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(atoms), n);
}

void XSession::resize(int width, int height) {
    XResizeWindow(impl->display, impl->demo, unsigned(width), unsigned(height));
    sync();
}

void XSession::maximise() {
    setState("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
    XMoveResizeWindow(impl->display, impl->demo, 0, 0, unsigned(screenWidth()),
                      unsigned(screenHeight()));
    sync();
}

void XSession::minimise() {
    setState("_NET_WM_STATE_HIDDEN", nullptr);
    const long iconic[2] = {IconicState, None};
    const Atom wmState = impl->atom("WM_STATE");
    XChangeProperty(impl->display, impl->demo, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(iconic), 2);
    // Unmapped last, so that the program can already read the hidden state when it learns of the
    // unmapping.
    XUnmapWindow(impl->display, impl->demo);
    sync();
}

void XSession::restore() {
    setState(nullptr, nullptr);
    const long normal[2] = {NormalState, None};
    const Atom wmState = impl->atom("WM_STATE");
    XChangeProperty(impl->display, impl->demo, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(normal), 2);
    // Placed before it is mapped, so the window appears at its first geometry and not at the
    // maximised one.
    XMoveResizeWindow(impl->display, impl->demo, impl->x, impl->y, unsigned(impl->width),
                      unsigned(impl->height));
    XMapRaised(impl->display, impl->demo);
    sync();
    // The server refuses focus to a window that is not viewable, so this has to follow the
    // mapping.
    focusDemo();
}

void XSession::focusDemo() {
    XSetInputFocus(impl->display, impl->demo, RevertToPointerRoot, CurrentTime);
    sync();
}

void XSession::focusElsewhere() {
    XSetInputFocus(impl->display, impl->thief, RevertToPointerRoot, CurrentTime);
    sync();
}

int XSession::screenWidth() const {
    return DisplayWidth(impl->display, DefaultScreen(impl->display));
}

int XSession::screenHeight() const {
    return DisplayHeight(impl->display, DefaultScreen(impl->display));
}

} // namespace soak
