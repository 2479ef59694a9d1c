#pragma once

#include "framework/SceneCamera.h"
#include "platform/window/Win32.h"

#include <cstdint>

class InputState;

// The first-person camera: once per frame it reads the input state and moves and turns
// itself. Keys move and turn in steps scaled by the frame time; holding the right mouse button
// engages mouse look, which hides the pointer, pulls it back to the client centre every frame
// and turns the camera by its offset from there. Instances live on 16-byte-aligned storage.
class FreeLookController : public SceneCamera {
  public:
    // The input state and window are borrowed. The client size given here is the start; every
    // frame follows the window's current client area, so the pointer is always pulled back to
    // the centre of the window as it is now.
    FreeLookController(InputState* inputState, std::int32_t clientWidth, std::int32_t clientHeight,
                       win::HWND window);

    // One frame of camera control, ending with a rebuilt view matrix.
    void applyControls(float frameSeconds);

  private:
    // Takes the window's current client size.
    void followClientArea();
    // Moves the system cursor to the client centre, in screen coordinates as the window is now.
    void recentrePointer();

    InputState* inputState = nullptr; // the window host's input state, not owned
    std::int32_t clientWidth = 0;     // client-area width in pixels, as last seen
    std::int32_t clientHeight = 0;    // client-area height in pixels, as last seen
    std::int32_t offsetX = 0;         // last pointer offset from the centre, x
    std::int32_t offsetY = 0;         // last pointer offset from the centre, y
    win::POINT centre;                // client centre in screen coordinates, as last computed
    win::HWND window = nullptr;       // for the client-to-screen conversion
};
