// Cursor visibility and position, screen metrics and display-mode switching.
//
// The show count works with or without a display: it is kept here and applied to SDL whenever
// the video subsystem is up. Position calls need the window system and answer FALSE without it.
// SDL cannot switch the display mode without a full-screen SDL window, so a switch succeeds
// only when the requested mode is the desktop mode (nothing to change, as for the program's
// own request) and fails otherwise; restoring is then always a no-op success.
#include "platform/window/Internal.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace win {
namespace {
int cursorCount = 0;
bool displaySwitched = false; // a switch was accepted and not yet restored
} // namespace

namespace detail {
bool videoUp() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

bool ensureVideo() {
    if (videoUp()) {
        return true;
    }
    // Closing the last window is the window procedure's business (WM_CLOSE), not a second,
    // program-wide quit request; SDL_QUIT then comes only from signals and the session.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Without a window system SDL falls back to a video driver that shows nothing; only one
    // the user asked for by name (SDL_VIDEODRIVER) is taken then.
    const auto noDisplay = [](const char* why) {
        static bool told = false; // said once: later calls fail the same way
        if (!told) {
            std::fprintf(stderr, "isles window: no display to open a window on (%s)\n", why);
            told = true;
        }
        return false;
    };
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return noDisplay(SDL_GetError());
    }
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    if ((driver == "offscreen" || driver == "dummy") && std::getenv("SDL_VIDEODRIVER") == nullptr) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return noDisplay("no X11 or Wayland server could be reached");
    }
    watchHangup();
    forwardSystemCharacters();
    applyCursorVisibility();
    return true;
}

void applyCursorVisibility() {
    if (videoUp()) {
        SDL_ShowCursor(cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    }
}
} // namespace detail

int ShowCursor(BOOL show) {
    cursorCount += show != FALSE ? 1 : -1;
    detail::applyCursorVisibility();
    return cursorCount;
}

BOOL SetCursorPos(int x, int y) {
    if (!detail::videoUp()) {
        return FALSE;
    }
    return SDL_WarpMouseGlobal(x, y) == 0 ? TRUE : FALSE;
}

BOOL GetCursorPos(POINT* point) {
    if (point == nullptr || !detail::videoUp()) {
        return FALSE;
    }
    int x = 0;
    int y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    point->x = x;
    point->y = y;
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    WindowRecord* record = detail::findWindow(window);
    if (record == nullptr || point == nullptr) {
        return FALSE;
    }
    int x = 0;
    int y = 0;
    detail::clientOrigin(record->sdl, &x, &y);
    point->x += x;
    point->y += y;
    return TRUE;
}

int GetSystemMetrics(int index) {
    if (index != SM_CXSCREEN && index != SM_CYSCREEN) {
        return 0;
    }
    SDL_DisplayMode mode{};
    if (!detail::ensureVideo() || SDL_GetCurrentDisplayMode(0, &mode) != 0) {
        return 0;
    }
    return index == SM_CXSCREEN ? mode.w : mode.h;
}

LONG ChangeDisplaySettingsW(DEVMODEW* mode, DWORD /*flags*/) {
    if (mode == nullptr) {
        displaySwitched = false;
        return DISP_CHANGE_SUCCESSFUL;
    }
    SDL_DisplayMode desktop{};
    if (!detail::ensureVideo() || SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
        return DISP_CHANGE_FAILED;
    }
    const bool widthOk =
        (mode->dmFields & DM_PELSWIDTH) == 0 || static_cast<int>(mode->dmPelsWidth) == desktop.w;
    const bool heightOk =
        (mode->dmFields & DM_PELSHEIGHT) == 0 || static_cast<int>(mode->dmPelsHeight) == desktop.h;
    // A 24-bit X screen stores its pixels in 32 bits, which is what a request for 32 means.
    const int bits = static_cast<int>(SDL_BITSPERPIXEL(desktop.format));
    const int requested = static_cast<int>(mode->dmBitsPerPel);
    const bool bitsOk = (mode->dmFields & DM_BITSPERPEL) == 0 || requested == bits ||
                        (requested == 32 && bits == 24);
    if (!widthOk || !heightOk || !bitsOk) {
        return DISP_CHANGE_FAILED;
    }
    displaySwitched = true;
    return DISP_CHANGE_SUCCESSFUL;
}

namespace testing {
bool displayModeSwitched() {
    return displaySwitched;
}
} // namespace testing

} // namespace win
