#include "framework/SceneCamera.h"

#include <cmath>

// Position and angles start at zero and the mouse divisor at 4 (member initialisers); the view
// waits for the first rebuildView.
SceneCamera::SceneCamera() {
    // Ten units back from the origin and looking at it: the identity moved 10 along z, so quads
    // drawn at z = 0 with the orthographic projection land in pixels about the screen centre.
    screenView = math::lookAt({0.0f, 0.0f, -10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
}

void SceneCamera::setPosition(float x, float y, float z) {
    position = {x, y, z};
}

void SceneCamera::setAngles(float x, float y, float z) {
    eulerAngles = {x, y, z};
}

void SceneCamera::rebuildView() {
    math::Float3 up{0.0f, 1.0f, 0.0f};
    const math::Float3 eye = position;
    math::Float3 look{0.0f, 0.0f, 1.0f};
    const float pitch = eulerAngles.x * degreesToRadians;
    const float yaw = eulerAngles.y * degreesToRadians;
    const float roll = eulerAngles.z * degreesToRadians;
    const math::Matrix rotationMatrix = math::rotationPitchYawRoll(pitch, yaw, roll);
    look = math::transformPoint(look, rotationMatrix);
    // The up vector turns with the view, so no pitch makes the two parallel.
    up = math::transformPoint(up, rotationMatrix);
    look = eye + look;
    view = math::lookAt(eye, look, up);
}

void SceneCamera::stepForward() {
    const float step = moveStep();
    const float yaw = yawRadians();
    position.x += std::sin(yaw) * step;
    position.z += std::cos(yaw) * step;
}

void SceneCamera::stepBackward() {
    const float step = moveStep();
    const float yaw = yawRadians();
    position.x -= std::sin(yaw) * step;
    position.z -= std::cos(yaw) * step;
}

void SceneCamera::stepLeft() {
    const float step = moveStep();
    const float yaw = yawRadians();
    position.x -= std::cos(yaw) * step;
    position.z += std::sin(yaw) * step;
}

void SceneCamera::stepRight() {
    const float step = moveStep();
    const float yaw = yawRadians();
    position.x += std::cos(yaw) * step;
    position.z -= std::sin(yaw) * step;
}

void SceneCamera::rise() {
    position.y += moveStep();
}

void SceneCamera::sink() {
    position.y -= moveStep();
}

// Each wrap adds or takes 360 once, with strict tests: exactly 0 or 360 stays as it is, and a
// yaw far outside the range (left there by the mouse) comes back only one turn per step.
void SceneCamera::yawLeft() {
    eulerAngles.y -= turnStep();
    if (eulerAngles.y < 0.0f) {
        eulerAngles.y += fullTurn;
    }
}

void SceneCamera::yawRight() {
    eulerAngles.y += turnStep();
    if (eulerAngles.y > fullTurn) {
        eulerAngles.y -= fullTurn;
    }
}

void SceneCamera::pitchUp() {
    eulerAngles.x -= turnStep();
    if (eulerAngles.x < -pitchLimit) {
        eulerAngles.x = -pitchLimit;
    }
}

void SceneCamera::pitchDown() {
    eulerAngles.x += turnStep();
    if (eulerAngles.x > pitchLimit) {
        eulerAngles.x = pitchLimit;
    }
}

void SceneCamera::mouseTurn(std::int32_t offsetX, std::int32_t offsetY) {
    eulerAngles.y += static_cast<float>(offsetX) / mouseDivisor;
    eulerAngles.x += static_cast<float>(offsetY) / mouseDivisor;
}
