#include "framework/BaseApplication.h"

#include "framework/InputState.h"

BaseApplication::~BaseApplication() {
    // Teardown, once the owned objects exist: frame timer, camera controller, render device,
    // texture library, each only if set and cleared right after, so a second run does nothing.
}

void BaseApplication::setUp(win::HINSTANCE /*instance*/, win::HWND appWindow, std::int32_t width,
                            std::int32_t height, InputState* input, bool /*vsync*/,
                            bool /*fullScreen*/) {
    inputState = input;
    window = appWindow;
    clientWidth = width;
    clientHeight = height;
    // To come here, in this order: the render device (clientWidth, clientHeight, vsync, window,
    // fullScreen, far plane 200.0, near plane 0.1; without one, the "Could not initialize
    // DirectX 11." box and exit status 1); the camera controls placed at (0, 0, -10) with their
    // view built; the frame timer; the texture library on the device; the GUI context with its
    // platform (gui::platformInit) and renderer back-ends.
    wireframeOn = false;
}

bool BaseApplication::runFrame() {
    if (inputState != nullptr && inputState->keyHeld(static_cast<std::int32_t>(win::VK_ESCAPE))) {
        return false;
    }
    // To come here, in this order: the frame timer's tick; processInput with its frame time;
    // the GUI frame (renderer back-end, gui::platformNewFrame, ImGui::NewFrame); wireframeOn
    // to the render device.
    return true;
}

void BaseApplication::processInput(float /*frameSeconds*/) {
    // To come: the camera controls' applyControls with frameSeconds.
}
