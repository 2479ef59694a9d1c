/*
 * Runs a test window from class registration to removal, and works through the calling thread's
 * message queue. The constructor's steps are undone in reverse by the destructor, which pumps the
 * queue in between.
 */
#include "support/TestWindow.h"

namespace testsupport {

void pumpMessages() {
    win::MSG msg;
    // The null window filter takes messages for every window of this thread.
    while (win::PeekMessageW(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
        win::TranslateMessage(&msg);
        win::DispatchMessageW(&msg);
    }
}

void drainMessages() {
    win::MSG msg;
    while (win::PeekMessageW(&msg, nullptr, 0, 0, win::PM_REMOVE) != win::FALSE) {
    }
}

TestWindow::TestWindow(const wchar_t* className, const wchar_t* title, win::DWORD style, int x,
                       int y, int width, int height)
    : className(className), instance(win::GetModuleHandleW(nullptr)) {
    win::WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = win::DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className;
    if (win::RegisterClassExW(&windowClass) == 0) {
        // The window stays null, which the destructor checks before destroying it.
        return;
    }
    window = win::CreateWindowExW(0, className, title, style, x, y, width, height, nullptr, nullptr,
                                  instance, nullptr);
    if (window != nullptr) {
        win::ShowWindow(window, win::SW_SHOW);
    }
}

TestWindow::~TestWindow() {
    if (window != nullptr) {
        win::DestroyWindow(window);
    }
    // This comes after DestroyWindow, to deliver what the destruction left queued, and before the
    // class goes.
    pumpMessages();
    win::UnregisterClassW(className, instance);
}

} // namespace testsupport
