// The constant-buffer records the C++ shader classes fill, byte for byte, under the same names
// (Direct3D packing: no member straddles a 16-byte boundary and every array element starts on
// one). Registers are the ones the classes bind. A program only carries the buffers it reads:
// unreferenced ones are dropped from its byte code.
//
// Matrices arrive transposed from row-major storage, so `mul(rowVector, M)` applies them the way
// the C++ side composes them (world, then view, then projection).

#ifndef ISLES_BUFFERS_HLSLI
#define ISLES_BUFFERS_HLSLI

struct MatrixBufferData // 192 bytes
{
    matrix world;      // 0
    matrix view;       // 64
    matrix projection; // 128
};

struct TimerBufferData // 16 bytes
{
    float time;       // 0: seconds since the shader finished loading
    float drawFactor; // 4: 1 for a top surface, -2 for an underside
    float2 padding;   // 8
};

struct ScreenBufferData // 16 bytes
{
    float screenWidth;  // 0: pixels
    float screenHeight; // 4: pixels
    float2 padding;     // 8
};

static const int kMaxPointLights = 10;

struct DirectionalLightData // 32 bytes
{
    float4 diffuse;   // 0
    float3 direction; // 16: the way the light shines, not normalised
    float padding;    // 28
};

struct PointLightData // 32 bytes
{
    float4 diffuse;         // 0
    float3 position;        // 16: world space
    float specularExponent; // 28
};

struct LightBufferData // 432 bytes
{
    float3 ambient;                              // 0
    float pointLightCount;                       // 12: filled entries of pointLights
    DirectionalLightData directionalLights[3];   // 16
    PointLightData pointLights[kMaxPointLights]; // 112
};

// Vertex b0 of every program, domain b0 of the terrain.
cbuffer MatrixBuffer : register(b0)
{
    MatrixBufferData matrices;
};

// Domain b1 of the terrain.
cbuffer TimerBuffer : register(b1)
{
    TimerBufferData timer;
};

// Pixel b0 of the edge and bloom passes.
cbuffer ScreenBuffer : register(b0)
{
    ScreenBufferData screen;
};

// Pixel b0 of the terrain.
cbuffer LightBuffer : register(b0)
{
    LightBufferData lights;
};

#endif
