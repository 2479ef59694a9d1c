#pragma once

#include "platform/window/Win32.h"

#include <cstdint>

class InputState;

// The framework's application base: owns the objects every application needs and runs the
// part of each frame that is the same for all of them. A concrete application derives from
// it, calls the base setUp first in its own, and finishes each frame in renderFrame. The window
// host calls setUp once, runFrame whenever no window message is waiting, and destroys the
// application through this base when the loop has ended.
//
// Still to come, each at its marked place in the source: the render device, the camera
// controls, the frame timer, the texture library and the GUI set-up. Until then setUp keeps
// the window and input and runFrame does the Escape check.
class BaseApplication {
  public:
    BaseApplication() = default;
    BaseApplication(const BaseApplication&) = delete;
    BaseApplication& operator=(const BaseApplication&) = delete;
    // Virtual, so that the host's destruction runs the concrete teardown, then the base's.
    virtual ~BaseApplication();

    // Called once, before the first frame. instance is not kept.
    virtual void setUp(win::HINSTANCE instance, win::HWND window, std::int32_t clientWidth,
                       std::int32_t clientHeight, InputState* inputState, bool vsync,
                       bool fullScreen);
    // One frame step; false ends the program. Never calls renderFrame itself.
    virtual bool runFrame();
    // Drives the camera controls with the previous frame's duration.
    virtual void processInput(float frameSeconds);
    // Draws and presents the frame; false ends the program.
    virtual bool renderFrame() = 0;

  protected:
    win::HWND window = nullptr;       // the application window; owns set-up error boxes
    std::int32_t clientWidth = 0;     // client-area width in pixels, as given to setUp
    std::int32_t clientHeight = 0;    // client-area height in pixels, as given to setUp
    InputState* inputState = nullptr; // the window host's input state, not owned
    // Owned framework objects go here, in this order, once their classes exist:
    // renderDevice, cameraControl, frameTimer, textures.
    bool wireframeOn = false; // the GUI's wireframe switch, sent to the device each frame
};
