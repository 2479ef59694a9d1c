#pragma once
// Platform-internal: the message queue and the translation of SDL events into messages.
#include "platform/window/Win32.h"

#include <SDL.h>

#include <vector>

namespace win::detail {
// Appends a message to the queue (no check of the window).
void postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Removes every queued message for a window that is going away.
void dropMessagesFor(HWND window);
// Every live window, oldest first.
std::vector<HWND> liveWindows();
// Focus bookkeeping shared with SetFocus: posts WM_SETFOCUS / WM_KILLFOCUS on a change.
void noteFocus(HWND window, bool gained);

// A client position as a mouse message's lParam: x in the low word, y in the high word, each
// cut to 16 bits, so a position left of or above the window reads as 65536 minus the distance.
constexpr LPARAM packPoint(int x, int y) {
    return MAKELPARAM(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
}

// The messages one SDL event becomes (none for events the layer ignores).
std::vector<MSG> translateEvent(const SDL_Event& event);
} // namespace win::detail
