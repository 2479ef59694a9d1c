#pragma once
// Platform-internal: Windows virtual-key codes for SDL keys.
#include "platform/window/Win32.h"

#include <SDL.h>

namespace win::detail {
// The virtual-key code a key message carries for a key: letters follow the keyboard layout
// (SDL's key code), every other key its position (SDL's scan code). Modifiers give the
// side-less codes (VK_SHIFT, VK_CONTROL, VK_MENU) as Win32 key messages do. Keypad digits and
// the keypad point give VK_NUMPAD0..9 and VK_DECIMAL with Num Lock on, the navigation codes
// with it off. 0 for a key without a code.
UINT virtualKeyFor(SDL_Scancode scancode, SDL_Keycode keycode, bool numLock);
} // namespace win::detail
