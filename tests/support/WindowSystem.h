#pragma once
// Test helpers that talk to the X server behind a window, as a user's tools would.
#include "platform/window/Win32.h"

#include <string>
#include <vector>

namespace testsupport {
// The X window id of a window, as xdotool takes it; empty for no window.
std::string xWindowId(win::HWND window);
// Asks the window to close the way a window manager does when the user clicks its close box:
// a WM_DELETE_WINDOW client message. (xdotool's windowclose destroys the X window under the
// program instead, which no user action does.)
bool requestClose(win::HWND window);
// The same for a window of another process, by its X window id.
bool requestClose(unsigned long xWindow);
// Sets the decorations a window manager would report around the window (_NET_FRAME_EXTENTS),
// for an X server that has no window manager.
bool setFrameExtents(win::HWND window, long left, long right, long top, long bottom);
// Whether xWindowId's window is exactly the client area, so that moving and sizing it with
// xdotool places the client area: false under Wine, whose X window also holds the frame it
// draws itself.
bool xWindowIsTheClientArea();
// Whether setFrameExtents can work here: false where the window system draws its own frames.
bool canSetFrameExtents();
// Runs xdotool with the arguments; true when it succeeded.
bool xdotool(const std::string& arguments);
// The signals that end a session on this system (interrupt, termination, and hang-up where it
// exists).
std::vector<int> sessionEndSignals();
} // namespace testsupport
