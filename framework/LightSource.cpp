#include "framework/LightSource.h"

void LightSource::buildViewMatrix() {
    const math::Float3 d = direction;
    if (d == math::Float3{}) {
        return;
    }
    // Pick an up vector that is not parallel to the direction: world y, except for lights
    // pointing straight up or down.
    math::Float3 up{0.0f, 1.0f, 0.0f};
    if (d.y == 1.0f || (d.x == 0.0f && d.z == 0.0f)) {
        up = {0.0f, 0.0f, 1.0f};
    } else if (d.y == -1.0f) {
        up = {0.0f, 0.0f, -1.0f};
    }
    const math::Float3 right = math::cross(d, up);
    up = math::cross(right, d);
    const math::Float3 eye{position.x, position.y, position.z};
    viewMatrix = math::lookAt(eye, eye + d, up);
}

void LightSource::buildProjectionMatrix(float nearPlane, float farPlane) {
    constexpr float fieldOfView = 1.5707964f; // pi / 2
    constexpr float aspect = 1.0f;
    projectionMatrix = math::perspective(fieldOfView, aspect, nearPlane, farPlane);
}

void LightSource::buildOrthoMatrix(float width, float height, float nearPlane, float farPlane) {
    orthoMatrix = math::orthographic(width, height, nearPlane, farPlane);
}
