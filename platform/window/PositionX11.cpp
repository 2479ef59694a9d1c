// Where a window's client area is on the screen. Kept apart because the window system's
// headers define macros that the rest of the layer must not see.
#include "platform/window/Internal.h"

#include <SDL_syswm.h>

namespace win::detail {

void clientOrigin(SDL_Window* window, int* x, int* y) {
    // SDL learns of moves from the window system's reports and compares each with the last one,
    // which starts at the origin: a first move to the screen's corner (0, 0) is never reported
    // and SDL keeps the old place. The X server itself always knows.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        Display* display = info.info.x11.display;
        Window child = 0;
        if (XTranslateCoordinates(display, info.info.x11.window, DefaultRootWindow(display), 0, 0,
                                  x, y, &child) != 0) {
            return;
        }
    }
    SDL_GetWindowPosition(window, x, y);
}

} // namespace win::detail
