#pragma once
// Platform-internal: the SDL window behind a window handle, for layers that render into it
// (the GPU swap chain creates its Vulkan surface from it). Windows are created with
// SDL_WINDOW_VULKAN whenever SDL can load a Vulkan loader.
#include "platform/window/Win32.h"

#include <SDL.h>

namespace win {
// nullptr for a handle that names no live window.
SDL_Window* sdlWindowOf(HWND window);
} // namespace win
