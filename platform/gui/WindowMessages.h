#pragma once
// Dear ImGui's platform side on our window layer: it feeds window messages into the GUI
// library's input and sets up each GUI frame's display size and time step. The renderer that
// draws the GUI lives beside it in platform/gui.
#include "platform/window/Win32.h"

#include <functional>

namespace gui {
// Sets up the current GUI context for the window: key map in virtual-key codes, the back-end
// name, the display size. False when there is no GUI context.
bool platformInit(win::HWND window);
// Releases what platformInit set up in the current context (call before destroying a context
// that is to go; the program's own context lives until the process ends).
void platformShutdown();
// Starts a GUI frame on the platform side: display size from the window's client area, the
// time since the previous frame, and every GUI window's title bar moved back inside the display
// where it had gone out of it. Does nothing before platformInit.
void platformNewFrame();
// The window procedure's hand-off: records the message in the GUI's input and answers nonzero
// when the GUI consumed it. Answers 0 ("not handled") while no GUI context exists, so messages
// sent during window creation, before the GUI is set up, pass straight on.
win::LRESULT handleWindowMessage(win::HWND window, win::UINT message, win::WPARAM wParam,
                                 win::LPARAM lParam);

namespace testing {
// Called after every handleWindowMessage with the message and the answer; empty to stop.
void setMessageObserver(std::function<void(win::UINT message, win::LRESULT answer)> observer);
} // namespace testing
} // namespace gui
