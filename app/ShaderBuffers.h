#pragma once
// The constant-buffer records the demo's shader classes fill, byte for byte as the programs in
// shaders/Buffers.hlsli read them (Direct3D packing: no member crosses a 16-byte boundary). The
// matrix record and the steps every class repeats are the framework's.

#include "framework/ShaderBuffers.h"

// The size of the image a post-processing pass reads, in pixels.
struct ScreenBufferData {
    float screenWidth;
    float screenHeight;
    float padding[2];
};
static_assert(sizeof(ScreenBufferData) == 16);
static_assert(offsetof(ScreenBufferData, screenHeight) == 4);
static_assert(offsetof(ScreenBufferData, padding) == 8);

// The terrain's running time and which way its surface is lifted (1 top, -2 underside).
struct TimerBufferData {
    float time;
    float drawFactor;
    float padding[2];
};
static_assert(sizeof(TimerBufferData) == 16);
static_assert(offsetof(TimerBufferData, drawFactor) == 4);
static_assert(offsetof(TimerBufferData, padding) == 8);

struct DirectionalLightData {
    math::Float4 diffuse;
    math::Float3 direction; // the way the light shines, as given
    float padding;
};
static_assert(sizeof(DirectionalLightData) == 32);
static_assert(offsetof(DirectionalLightData, direction) == 16);
static_assert(offsetof(DirectionalLightData, padding) == 28);

struct PointLightData {
    math::Float4 diffuse;
    math::Float3 position;
    float specularExponent;
};
static_assert(sizeof(PointLightData) == 32);
static_assert(offsetof(PointLightData, position) == 16);
static_assert(offsetof(PointLightData, specularExponent) == 28);

inline constexpr int kMaxPointLights = 10;

struct LightBufferData {
    math::Float3 ambient;
    float pointLightCount; // entries of pointLights that hold a light; the rest are zero
    DirectionalLightData directionalLights[3];
    PointLightData pointLights[kMaxPointLights];
};
static_assert(sizeof(LightBufferData) == 432);
static_assert(offsetof(LightBufferData, pointLightCount) == 12);
static_assert(offsetof(LightBufferData, directionalLights) == 16);
static_assert(offsetof(LightBufferData, pointLights) == 112);
