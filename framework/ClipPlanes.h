#pragma once

// The distances from the eye to the near and the far clipping plane, each a type of its own
// that is made only by name. RenderDevice::create takes the far plane first and
// RenderTarget::create the near one; given these, a call with the two the wrong way round does
// not compile, where two plain floats would be taken silently.
struct NearPlane {
    constexpr explicit NearPlane(float fromEye) : distance(fromEye) {}
    float distance;
};

struct FarPlane {
    constexpr explicit FarPlane(float fromEye) : distance(fromEye) {}
    float distance;
};
