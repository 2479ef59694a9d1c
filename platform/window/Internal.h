#pragma once
// Shared state of the window layer: the class and window registries, the video subsystem and
// the cursor's show count. Not for use outside platform/window.
#include "platform/window/Win32.h"

#include <SDL.h>

#include <string>

namespace win {

// A live window. Handles are serial numbers that are never reused, so a handle kept after
// DestroyWindow names no window rather than some later one; records are reached only through
// detail::findWindow.
struct WindowRecord {
    SDL_Window* sdl = nullptr;
    Uint32 sdlId = 0;
    std::wstring className;
    WNDPROC procedure = nullptr;
    DWORD style = 0;
    // Outer position and size asked for, kept until the window system reports its decorations.
    int outerX = 0;
    int outerY = 0;
    int outerWidth = 0;
    int outerHeight = 0;
    bool bordersApplied = false; // the client area has been shrunk by the reported decorations
    bool destroying = false;     // WM_DESTROY is being sent
    bool altUsedAsModifier =
        false; // a key went down while Alt was held (Alt's release is WM_KEYUP)
};

namespace detail {
// Brings up SDL's video subsystem on first need; false when there is no display.
bool ensureVideo();
bool videoUp();
// The record behind a handle, or nullptr.
WindowRecord* findWindow(HWND window);
HWND findWindowBySdlId(Uint32 id);
// Turns a hang-up signal into a request to close, as SDL does for interrupt and termination
// (called when video comes up); takeHangup answers whether one came since it last answered.
void watchHangup();
bool takeHangup();
// Hands characters typed with Alt held to SDL's text input where the system reports them
// apart (called when video comes up).
void forwardSystemCharacters();
// Applies the cursor's show count to SDL (called when video comes up).
void applyCursorVisibility();
// The screen position of a window's client area, as the window system has it now.
void clientOrigin(SDL_Window* window, int* x, int* y);
// Reads the decorations the window system reports; false when it reports none.
bool bordersOf(SDL_Window* window, int* top, int* left, int* bottom, int* right);
} // namespace detail

} // namespace win
