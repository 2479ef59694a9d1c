#pragma once

#include "platform/math/Matrix.h"

#include <cstdint>

// The viewer of the scene: an eye position and Euler angles in degrees, a view matrix rebuilt
// from them, and a fixed view for drawing screen-aligned quads with the orthographic
// projection. Moves and key turns are steps scaled by the frame time, one per frame while a
// control is held. Holds aligned matrices, so instances live on 16-byte-aligned storage.
class SceneCamera {
  public:
    static constexpr float moveSpeed = 5.0f;  // world units per second
    static constexpr float turnSpeed = 25.0f; // degrees per second, for key turns
    // Six digits, not the exact pi / 180: 360 degrees fall 3e-5 radians short of a full turn.
    static constexpr float degreesToRadians = 0.0174532f;
    static constexpr float pitchLimit = 90.0f; // key turns keep pitch within +-this
    static constexpr float fullTurn = 360.0f;  // key turns keep yaw within 0..this

    SceneCamera();

    void setPosition(float x, float y, float z);
    void setAngles(float x, float y, float z);
    math::Float3 getPosition() const { return position; }
    math::Float3 getAngles() const { return eulerAngles; }
    void setFrameSeconds(float seconds) { frameSeconds = seconds; }

    // Builds the view from the position and angles; call before the first getView.
    void rebuildView();
    math::Matrix getView() const { return view; }
    math::Matrix getScreenView() const { return screenView; }

    // Moves stay in the horizontal plane along the yaw (pitch and roll play no part), or go
    // straight along the world's y axis.
    void stepForward();
    void stepBackward();
    void stepLeft();
    void stepRight();
    void rise();
    void sink();

    // A growing yaw turns the view right, a growing pitch tilts it down.
    void yawLeft();
    void yawRight();
    void pitchUp();
    void pitchDown();

    // Turns by a pointer offset in pixels; not scaled by the frame time, and neither wrapped
    // nor limited.
    void mouseTurn(std::int32_t offsetX, std::int32_t offsetY);

  private:
    float moveStep() const { return frameSeconds * moveSpeed; }
    float turnStep() const { return frameSeconds * turnSpeed; }
    float yawRadians() const { return eulerAngles.y * degreesToRadians; }

    math::Float3 position;     // eye position in world units
    math::Float3 eulerAngles;  // pitch about x, yaw about y, roll about z, in degrees
    math::Matrix view;         // valid after the first rebuildView
    math::Matrix screenView;   // fixed view for screen-aligned drawing
    float frameSeconds = 0.0f; // scales every move and key turn
    float mouseDivisor = 4.0f; // pointer pixels per degree of mouse turn
};
