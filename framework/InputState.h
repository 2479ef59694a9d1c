#pragma once

#include <array>
#include <cstdint>

// The polled keyboard and mouse state: what is held now and where the pointer last was.
// The window procedure writes it; the frame step and the camera controls read it. It also
// carries the mouse-look flag, which only the camera controls change.
//
// Keys are read once per frame step, so a tap shorter than a frame (common at software
// rendering's few frames per second) would vanish: a release that comes before any frame step
// has seen its press waits for the frame step after. A key is held from its press to its
// release, and every press is seen by at least one frame step.
class InputState {
  public:
    void pressKey(std::uint32_t key);
    void releaseKey(std::uint32_t key);
    // Codes outside 0 to 255 never reach the table: pressing or releasing them does nothing
    // and they never read as held.
    bool keyHeld(std::int32_t key) const;
    // Called by the window host after every frame step: the presses so far have been seen, and
    // releases that waited for that take effect.
    void frameStepDone();

    void setPointerX(std::int32_t x) { pointerX = x; }
    void setPointerY(std::int32_t y) { pointerY = y; }
    std::int32_t getPointerX() const { return pointerX; }
    std::int32_t getPointerY() const { return pointerY; }

    void setLeftButton(bool held) { leftButton = held; }
    void setRightButton(bool held) { rightButton = held; }
    bool leftButtonHeld() const { return leftButton; }
    bool rightButtonHeld() const { return rightButton; }

    void setMouseLook(bool on) { mouseLook = on; }
    bool mouseLookOn() const { return mouseLook; }

  private:
    std::array<bool, 256> keyStates{};      // held state per virtual-key code
    std::array<bool, 256> pressUnseen{};    // pressed since the last frame step
    std::array<bool, 256> releaseWaiting{}; // released before any frame step saw the press
    std::int32_t pointerX = 0;              // last pointer x in client pixels
    std::int32_t pointerY = 0;              // last pointer y in client pixels
    bool leftButton = false;                // left mouse button held
    bool rightButton = false;               // right mouse button held
    bool mouseLook = false;                 // mouse-look mode engaged (camera controls own it)
};
