// Where a window's client area is on the screen, from the window system itself. Kept apart
// because the window system's headers define macros that the rest of the layer must not see.
#include "platform/window/Internal.h"

#include <SDL_syswm.h>

namespace win::detail {

void clientOrigin(SDL_Window* window, int* x, int* y) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WINDOWS) {
        ::POINT origin{0, 0};
        if (::ClientToScreen(info.info.win.window, &origin) != 0) {
            *x = origin.x;
            *y = origin.y;
            return;
        }
    }
    SDL_GetWindowPosition(window, x, y);
}

} // namespace win::detail
