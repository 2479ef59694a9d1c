#pragma once
// Windows and message queues as window tests set them up and leave them: a shown window of a
// class of its own, and the thread's queue pumped or emptied.
#include "platform/window/Win32.h"

namespace testsupport {

// Dispatches every message waiting in this thread's queue.
void pumpMessages();
// Takes every message out of this thread's queue without dispatching it, the quit flag too: the
// quit flag outlives a loop, and a later test would otherwise find it set.
void drainMessages();

// A shown top-level window of a class registered for it alone, with the default window
// procedure. When it goes, the window is destroyed, its last messages dispatched and the class
// unregistered. handle() is null when the class or window could not be made.
class TestWindow {
  public:
    TestWindow(const wchar_t* className, const wchar_t* title, win::DWORD style, int x, int y,
               int width, int height);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    win::HWND handle() const { return window; }

  private:
    const wchar_t* className;
    win::HINSTANCE instance;
    win::HWND window = nullptr;
};

} // namespace testsupport
