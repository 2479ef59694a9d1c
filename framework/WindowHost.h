#pragma once

#include "framework/InputState.h"
#include "platform/window/Win32.h"

#include <memory>

class BaseApplication;

// Owns the one top-level window, the input state its window procedure fills, and the
// application. Construction creates and shows the window and sets the application up with the
// window's client size; runLoop takes one message per turn and runs a frame on every turn that
// finds the queue empty; destruction destroys the application, then the window and its class.
class WindowHost {
  public:
    WindowHost(std::unique_ptr<BaseApplication> application, int screenWidth, int screenHeight,
               bool vsync, bool fullScreen);
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;
    ~WindowHost();

    // Returns when a WM_QUIT is taken or a frame step answers false.
    void runLoop();
    // One frame step: the application's runFrame and its answer. Afterwards the input state
    // lets go of keys released before this step saw their press.
    bool stepApplication();
    win::LRESULT passToDefault(win::HWND window, win::UINT message, win::WPARAM wParam,
                               win::LPARAM lParam);

    win::HWND getWindow() const { return window; }
    const InputState& getInputState() const { return inputState; }

  private:
    friend win::LRESULT hostWindowProc(win::HWND, win::UINT, win::WPARAM, win::LPARAM);

    // Registers the class, switches the display in full-screen mode (replacing width and height
    // by the desktop size), creates and shows the window.
    void createWindow(int& width, int& height);
    // Undoes createWindow.
    void closeWindow();

    const wchar_t* className = nullptr;           // "Engine": window class and title
    win::HINSTANCE instance = nullptr;            // this program's module; cleared on close
    win::HWND window = nullptr;                   // the one application window
    std::unique_ptr<BaseApplication> application; // destroyed before the window
    InputState inputState;                        // filled by hostWindowProc
    bool fullScreen = false;                      // full-screen switch from construction
};

// The one host; the window procedure reaches the host only through it. Set before the window
// class is registered, so messages sent during window creation find it; cleared last on close.
extern WindowHost* currentHost;

// The window procedure registered with the class: records input, then hands every message but
// close and destroy to the GUI and, unless the GUI handled it, to the default procedure.
win::LRESULT hostWindowProc(win::HWND window, win::UINT message, win::WPARAM wParam,
                            win::LPARAM lParam);
